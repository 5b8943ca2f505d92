#include "import/import_files.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Makes a folder holding one page image, as an import leaves it.
void makeImportFolder(const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(path));
    QFile page(path + QStringLiteral("/page-0.png"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("png");
}

TEST(ImportFilesDiscard, deletesTheFolderOfAValidIdWithEverythingInIt)
{
    struct Case {
        const char *label;
        QString id;
    };
    const Case cases[] = {
        {"microseconds and random number", QStringLiteral("1717171717171717-123456789")},
        {"36 lower-case hex digits and hyphens", QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")},
    };
    test_env::freshDir(QStringLiteral("pdf-imports"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = ImportFiles::root() + QLatin1Char('/') + c.id;
        makeImportFolder(folder + QStringLiteral("/nested"));
        makeImportFolder(folder);
        QCoro::waitFor(ImportFiles::instance().discard(c.id));
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}

TEST(ImportFilesDiscard, touchesNothingForAnIdOutsideBothForms)
{
    const QString root = test_env::freshDir(QStringLiteral("pdf-imports"));
    // Each id names a folder that exists, so a missing check would delete it.
    struct Case {
        QString id;
        QString existing; // the folder the id would reach
    };
    const Case cases[] = {
        {QStringLiteral("../x"), test_env::home() + QStringLiteral("/x")},
        {QStringLiteral(".."), test_env::home()},
        {QStringLiteral("1-2/../../x"), test_env::home() + QStringLiteral("/x")},
        {QStringLiteral(""), root},
        {QStringLiteral("1-2\n"), root + QStringLiteral("/1-2\n")},
        {QStringLiteral("1-2 "), root + QStringLiteral("/1-2 ")},
        {QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), root + QStringLiteral("/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")},
        {QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f"), root + QStringLiteral("/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        makeImportFolder(c.existing);
        QCoro::waitFor(ImportFiles::instance().discard(c.id));
        EXPECT_TRUE(QFileInfo::exists(c.existing + QStringLiteral("/page-0.png")));
    }
}

TEST(ImportFilesDiscard, ignoresAMissingFolderAndRemovesOnlyALinkNotItsTarget)
{
    const QString root = test_env::freshDir(QStringLiteral("pdf-imports"));
    QCoro::waitFor(ImportFiles::instance().discard(QStringLiteral("1-1")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/1-1")));

    const QString outside = test_env::freshDir(QStringLiteral("elsewhere"));
    makeImportFolder(outside);
    const QString link = root + QStringLiteral("/2-2");
    ASSERT_TRUE(QFile::link(outside, link));
    QCoro::waitFor(ImportFiles::instance().discard(QStringLiteral("2-2")));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/page-0.png")));
}

} // namespace
