/*
 * Checks how import folders under ImportFiles::root() are made, filled and removed, and how
 * titles, picture proportions and picked files are worked out. Most tests prepare a fresh folder
 * through test_env, run a coroutine to its end on the spot and then look at the disk, so a result
 * that only claims success would not pass. The page tests build on one folder step by step:
 * create, write, fail to rewrite, rewrite, discard. The picking test swaps the file dialog for a
 * function of its own and has to take it out again.
 */
#include "import/import_files.h"
#include "core/errors.h"

#include "file_dialogs.h"
#include "support/test_env.h"
#include "support/wait_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Makes a folder holding one page image, as an import leaves it.
void makeImportFolder(const QString &path)
{
    // A failed ASSERT returns from this helper only, not from the test that called it; gtest
    // allows it here because the function returns void.
    ASSERT_TRUE(QDir().mkpath(path));
    QFile page(path + QStringLiteral("/page-0.png"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // Three bytes are enough, as discarding does not depend on a readable picture. The file is
    // closed when `page` goes out of scope, before the caller discards the folder.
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
        // The nested folder puts files at two levels, so removing only the top files, or only an
        // empty folder, would leave something behind.
        makeImportFolder(folder + QStringLiteral("/nested"));
        makeImportFolder(folder);
        QCoro::waitFor(ImportFiles::instance().discard(c.id));
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
}

TEST(ImportFilesDiscard, touchesNothingForAnIdOutsideBothForms)
{
    // The folders are made under this path while discard works under ImportFiles::root(); the
    // cases prove something only while both are the same folder.
    const QString root = test_env::freshDir(QStringLiteral("pdf-imports"));
    // Each id names a folder that exists, so a missing check would delete it.
    struct Case {
        QString id;
        QString existing; // the folder the id would reach
    };
    // From the root, "1-2/../../x" enters 1-2, returns to the root and climbs to the home folder,
    // so it reaches x there although it starts like a valid id. The id ending in a newline catches
    // a pattern whose end anchor also matches before a final line break. The last two differ from
    // the valid form by upper-case digits and by one digit too few (35 characters).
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
        // Looks at the file inside, so a discard that emptied the folder but left it standing is
        // caught too.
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
    // The link's name has the valid form, so discard accepts it and reaches the removal; following
    // the link there would delete the page outside.
    ASSERT_TRUE(QFile::link(outside, link));
    QCoro::waitFor(ImportFiles::instance().discard(QStringLiteral("2-2")));
    // isSymLink looks at the link itself, whereas exists would follow it and answer for the
    // target.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/page-0.png")));
}

} // namespace

TEST(ImportFiles, TitlesAndPageFiles)
{
    // Backslashes separate folders too, only the last extension goes ("Tema.1.docx" gives
    // "Tema.1"), and a name that is all extension stays whole. A title left blank becomes
    // "Importado", and 151 characters are cut to 150.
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
    // Same page number as the write below, so the leftover has to be replaced or removed for the
    // folder to end with the PNG alone.
    QFile stale(folder + QStringLiteral("/page-3.tmp"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("left by a crash");
    stale.close();
    const QString path = wait_task::wait(ImportFiles::instance().writePage(folder, 3, QByteArray("png bytes")));
    EXPECT_EQ(path, folder + QStringLiteral("/page-3.png"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"page-3.png"});
    // This object is opened again after each write and closed in between, because opening a QFile
    // that is already open fails.
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("png bytes"));
    written.close();

    // A page drawn into its file: a drawing that fails leaves the page that
    // was there and no temporary file.
    const auto failing = [](QIODevice &out) { return out.write("half a page") < 0; };
    // The write returns 11, and 11 < 0 is false, so the drawing reports failure after bytes have
    // already gone out.
    EXPECT_THROW(ImportFiles::writePageDrawn(folder, 3, failing), IoError);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"page-3.png"});
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("png bytes"));
    written.close();
    EXPECT_EQ(ImportFiles::writePageDrawn(folder, 3, [](QIODevice &out) { return out.write("drawn") == 5; }), path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("drawn"));
    wait_task::wait(ImportFiles::instance().discard(id));
}

TEST(ImportFiles, TitlesAreCutWithoutSplittingACharacter)
{
    // Outside the basic plane, so it takes two QChars. With 149 letters before it the cut at 150
    // would fall between its halves, and the whole character goes; with 148 it ends exactly at 150
    // and stays.
    const QString emoji = QStringLiteral("\U0001F600");
    EXPECT_EQ(import_files::importTitle(QString(149, QLatin1Char('a')) + emoji + QStringLiteral(".pdf")),
              QString(149, QLatin1Char('a')));
    EXPECT_EQ(import_files::importTitle(QString(148, QLatin1Char('a')) + emoji + QStringLiteral("b.pdf")),
              QString(148, QLatin1Char('a')) + emoji);
}

TEST(ImportFiles, ImageAspectFromPngAndJpegHeaders)
{
    const auto png = [](quint32 width, quint32 height, int length) {
        // The explicit length keeps the zero bytes inside the literal: 8 of signature, 4 of chunk
        // length, 4 of chunk name. Width and height follow as big-endian numbers at offsets 16 and
        // 20.
        QByteArray b("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        for (quint32 v : {width, height})
            for (int shift : {24, 16, 8, 0})
                b.append(char((v >> shift) & 0xFF));
        b.append(QByteArray(8, '\0'));
        return b.left(length);
    };
    // Start of image, an APP0 segment of length 16, then the given segment.
    const auto jpeg = [](const QByteArray &segment) {
        // The segment length 0x0010 counts its own two bytes, hence 14 bytes of filler; the next
        // marker starts at offset 20.
        return QByteArray("\xFF\xD8\xFF\xE0\x00\x10", 6) + QByteArray(14, 'j') + segment;
    };
    // Height comes before width in a frame: 0x0258 is 600 and 0x0320 is 800.
    const QByteArray sof0("\xFF\xC0\x00\x11\x08\x02\x58\x03\x20\x03\x01\x22\x00", 13);  // 800 × 600
    const QByteArray sof2("\xFF\xC2\x00\x11\x08\x00\x64\x00\xC8\x03\x01\x22\x00", 13);  // 200 × 100
    // The marker C4 lies among the frame markers' numbers, so a reader that took that whole range
    // as frames would stop here.
    const QByteArray dht("\xFF\xC4\x00\x04\x00\x00", 6);                                // a table, not a frame
    const QByteArray sofZero("\xFF\xC0\x00\x11\x08\x00\x00\x03\x20\x03\x01\x22\x00", 13); // height 0
    // The cut-off cases sit at the edge: both PNG dimensions end at byte 24, yet 24 bytes give no
    // aspect and 25 do. Likewise the first 9 bytes of the JPEG frame hold height and width, and
    // still give none.
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<double> aspect;
    } cases[] = {
        {"PNG of 800 × 1132 in 25 bytes", png(800, 1132, 25), 800.0 / 1132.0},
        {"PNG header of 24 bytes", png(800, 1132, 24), std::nullopt},
        {"PNG of width 0", png(0, 1132, 33), std::nullopt},
        {"PNG of height 0", png(800, 0, 33), std::nullopt},
        {"JPEG frame after APP0", jpeg(sof0), 800.0 / 600.0},
        {"JPEG progressive frame after a table", jpeg(dht + sof2), 2.0},
        {"JPEG frame of height 0", jpeg(sofZero), std::nullopt},
        {"JPEG ending before its frame", jpeg(sof0.left(9)), std::nullopt},
        {"JPEG segment without its marker", jpeg(QByteArray("\x00\xC0", 2) + sof0.mid(2)), std::nullopt},
        {"neither", QByteArray("GIF89a and some more bytes for the header"), std::nullopt},
        {"nothing", QByteArray(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<double> aspect = import_files::imageAspectOf(c.bytes);
        // Has to stop the case on a mismatch, since the expected value is dereferenced below.
        ASSERT_EQ(aspect.has_value(), c.aspect.has_value());
        if (aspect) {
            EXPECT_DOUBLE_EQ(*aspect, *c.aspect);
        }
    }
    EXPECT_NEAR(*import_files::imageAspectOf(png(800, 1132, 25)), 0.7067, 1e-4);

    const QString dir = test_env::freshDir(QStringLiteral("aspect"));
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(dir + QStringLiteral("/a.jpg")));
    EXPECT_DOUBLE_EQ(wait_task::wait(import_files::imageAspect(dir + QStringLiteral("/a.jpg"))).value_or(0), 1.5);
    EXPECT_FALSE(wait_task::wait(import_files::imageAspect(dir + QStringLiteral("/missing.png"))));
}

TEST(ImportFiles, PickOffersEachKindItsFilesAndKeepsFiftyPhotos)
{
    // The replacement dialog refers to these locals, so it must be removed before the test
    // returns.
    std::vector<file_dialogs::Request> asked;
    QStringList answer;
    file_dialogs::setForTests([&](const file_dialogs::Request &r) {
        asked.push_back(r);
        return answer;
    });
    ImportFiles &files = ImportFiles::instance();

    EXPECT_TRUE(wait_task::wait(files.pick(ImportKind::pdf)).empty());
    EXPECT_TRUE(asked.empty()) << "PDFs are picked by the PDF service";

    answer = {QStringLiteral("/home/ana/Tema 2.docx")};
    const std::vector<PickedFile> word = wait_task::wait(files.pick(ImportKind::document));
    ASSERT_EQ(word.size(), 1u);
    EXPECT_EQ(word[0].name, QStringLiteral("Tema 2.docx"));
    EXPECT_EQ(word[0].path, answer[0]);
    // The answer still names the Word file; only the recorded request matters for slides.
    wait_task::wait(files.pick(ImportKind::slides));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].kind, file_dialogs::Request::Kind::openOne);
    EXPECT_EQ(asked[0].groups.front().label, QStringLiteral("Word"));
    EXPECT_EQ(asked[0].groups.front().extensions, QStringList{"docx"});
    EXPECT_EQ(asked[1].groups.front().label, QStringLiteral("PowerPoint"));
    EXPECT_EQ(asked[1].groups.front().extensions, QStringList{"pptx"});

    answer.clear();
    for (int i = 0; i < 60; ++i)
        answer << QStringLiteral("/fotos/f%1.jpg").arg(i);
    // The first 50 of the 60 are kept in order, f0 to f49.
    const std::vector<PickedFile> photos = wait_task::wait(files.pick(ImportKind::images));
    EXPECT_EQ(asked.back().kind, file_dialogs::Request::Kind::openMany);
    EXPECT_EQ(asked.back().groups.front().label, QStringLiteral("Imágenes"));
    // The outer parentheses keep the preprocessor from splitting the list at its commas.
    EXPECT_EQ(asked.back().groups.front().extensions, (QStringList{"jpg", "jpeg", "png", "webp", "bmp", "gif"}));
    ASSERT_EQ(photos.size(), 50u);
    EXPECT_EQ(photos.back().name, QStringLiteral("f49.jpg"));

    answer.clear();
    EXPECT_TRUE(wait_task::wait(files.pick(ImportKind::images)).empty());
    file_dialogs::setForTests({});
}

TEST(ImportFiles, AnAdoptedPdfGetsAFolderOfItsOwn)
{
    const PdfImportSource source = wait_task::wait(ImportFiles::instance().adoptPdf("%PDF-1.4 made here", 3, "Fotos"));
    EXPECT_EQ(source.title, QStringLiteral("Fotos"));
    EXPECT_EQ(source.pages, 3);
    const QString folder = ImportFiles::root() + QLatin1Char('/') + source.id;
    // Adopting stores the PDF alone; no page image exists yet.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"original.pdf"});
    QFile pdf(folder + QStringLiteral("/original.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.readAll(), QByteArray("%PDF-1.4 made here"));
    wait_task::wait(ImportFiles::instance().discard(source.id));
    EXPECT_FALSE(QFileInfo::exists(folder));
}
