#include "import/import_files.h"

#include "support/test_env.h"
#include "support/wait_task.h"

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

TEST(ImportFiles, TitlesAndPageFiles)
{
    const struct {
        QString path, title;
    } titles[] = {
        {QStringLiteral("C:\\Users\\ana\\Tema.1.docx"), QStringLiteral("Tema.1")},
        {QStringLiteral("/home/ana/.pdf"), QStringLiteral(".pdf")},
        {QStringLiteral("   .docx"), QStringLiteral("Importado")},
        {QString(151, QLatin1Char('x')), QString(150, QLatin1Char('x'))},
        {QStringLiteral("notas"), QStringLiteral("notas")},
    };
    for (const auto &t : titles)
        EXPECT_EQ(import_files::importTitle(t.path), t.title) << t.path.toStdString();

    const auto [id, folder] = wait_task::wait(ImportFiles::instance().create());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(folder, ImportFiles::root() + QLatin1Char('/') + id);
    QFile stale(folder + QStringLiteral("/page-3.tmp"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("left by a crash");
    stale.close();
    const QString path = wait_task::wait(ImportFiles::instance().writePage(folder, 3, QByteArray("png bytes")));
    EXPECT_EQ(path, folder + QStringLiteral("/page-3.png"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"page-3.png"});
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("png bytes"));
    wait_task::wait(ImportFiles::instance().discard(id));
}
