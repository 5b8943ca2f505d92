#include "package_files.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

void makeImagesFolder(const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(path));
    QFile image(path + QStringLiteral("/image-0.png"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write("png");
}

TEST(PackageFilesDiscardImages, deletesOnlyTheFolderOfAValidId)
{
    const QString root = test_env::freshDir(QStringLiteral("received"));
    const QString folder = root + QStringLiteral("/1717171717171717-77");
    const QString other = root + QStringLiteral("/1717171717171717-78");
    makeImagesFolder(folder);
    makeImagesFolder(other);
    QCoro::waitFor(PackageFiles::instance().discardImages(QStringLiteral("1717171717171717-77")));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/image-0.png")));
    // Gone already: nothing to do, no error.
    QCoro::waitFor(PackageFiles::instance().discardImages(QStringLiteral("1717171717171717-77")));
}

TEST(PackageFilesDiscardImages, touchesNothingForAnIdOutsideItsForm)
{
    const QString root = test_env::freshDir(QStringLiteral("received"));
    struct Case {
        QString id;
        QString existing;
    };
    const Case cases[] = {
        {QStringLiteral("../x"), test_env::home() + QStringLiteral("/x")},
        {QStringLiteral(".."), test_env::home()},
        {QStringLiteral(""), root},
        {QStringLiteral("1-2\n"), root + QStringLiteral("/1-2\n")},
        // The other import id form is not a received-package id.
        {QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"), root + QStringLiteral("/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        makeImagesFolder(c.existing);
        QCoro::waitFor(PackageFiles::instance().discardImages(c.id));
        EXPECT_TRUE(QFileInfo::exists(c.existing + QStringLiteral("/image-0.png")));
    }
}

} // namespace
