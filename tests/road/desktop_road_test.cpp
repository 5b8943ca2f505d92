// A student's road through the real program on the semester library, under a
// private X server of the given size, against velora-server on loopback: the
// driver (road_driver.cpp, script "desktop") looks at the library, resizes the
// window and back, opens a notebook, turns on "Trazo a texto", goes to the
// next page, exports it as a PDF, takes a stroke back with Ctrl+Z, leaves with
// Esc, right-clicks a card and signs in with a wrong password in the profile
// and in the dialog of the study tab, the pointer and the keys going through
// the X server. Here the PDF's page is compared with the page's ink drawn alone.
#include "road/road_program.h"
#include "runner/x_server.h"
#include "support/semester_library.h"
#include "support/study_server.h"
#include "support/test_env.h"

#include "account_service.h"
#include "controller.h"
#include "note_render.h"
#include "storage.h"
#include "build_paths.h"

#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("long-password-1");

struct Look {
    const char *screen; // the X server's size, where the window opens
    const char *resize; // a smaller size the window is given for a while
    const char *appearance;
    const char *language;
};

class DesktopRoad : public ::testing::TestWithParam<Look> {};

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) <= 24;
}

// Of the pixels the ink-only picture draws on (ink and the paper's guides) in
// the area: how many there are, and how many the exported page shows as bare
// paper or white, covered.
std::pair<int, int> drawnAndCovered(const QImage &exported, const QImage &inkOnly, QRgb paper, QRect area)
{
    area &= inkOnly.rect();
    int drawn = 0, covered = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(inkOnly.pixel(x, y), paper))
                continue;
            ++drawn;
            const QRgb shown = exported.pixel(x, y);
            covered += near(shown, paper) || near(shown, qRgb(255, 255, 255));
        }
    return {drawn, covered};
}

} // namespace

TEST_P(DesktopRoad, theLibraryANotebookWithTrazoATextoItsPdfDesktopKeysAndAWrongPassword)
{
    const Look look = GetParam();
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it): no X server to run the program on";
    XServer display(QString::fromLatin1(look.screen) + QStringLiteral("x24"));
    ASSERT_TRUE(display.ok());
    StudyServer server;
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString libraryDir = home + QStringLiteral("/library");
    const QString certificate = dir.filePath(QStringLiteral("server.pem"));
    ASSERT_TRUE(road_program::openLuciasAccount(server, kPassword, certificate));
    // The semester library in small: handwritten pages only (the imported
    // pictures are not on disk here), no text boxes yet.
    {
        semester::Options options;
        options.notebooks = 12;
        options.pagesPerNotebook = 3;
        options.pointsPerStroke = 24;
        options.textBoxesPerPage = 0;
        options.studySets = 4;
        Library library = semester::makeLibrary(options);
        for (const NotebookPtr &book : library.notebooks) {
            for (const NotePagePtr &page : book->pages) {
                page->pdfId.reset();
                page->pdfImage.reset();
                page->pdfText.clear();
            }
            book->lastPageId = book->pages.front()->id;
        }
        library.setupDone = true;
        library.appAppearance = QString::fromLatin1(look.appearance);
        library.appLanguage = QString::fromLatin1(look.language);
        library.seenReleaseNotes = QStringLiteral("0.9.2");
        library.pendingTours.clear();
        NotesController controller(FileLibraryStore::at(libraryDir), std::move(library));
        controller.changed();
        awaitTask(controller.flush());
        ASSERT_FALSE(controller.saveError());
    }

    const QString reportFile = dir.filePath(QStringLiteral("report.txt"));
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    const QString shots = (QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/screenshots/desktop_road/")) + QString::fromLatin1(look.screen)
                          + u'-' + QString::fromLatin1(look.appearance) + u'-' + QString::fromLatin1(look.language);
    const road_program::Run run = road_program::run(
        (QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/velora")), QString::fromUtf8(VELORA_ROAD_DRIVER), reportFile,
        {{QStringLiteral("VELORA_HOME"), home},
         {QStringLiteral("VELORA_SERVER_URL"), server.baseUrl()},
         {QStringLiteral("VELORA_SERVER_CERTIFICATE"), certificate},
         {QStringLiteral("VELORA_ROAD_SCRIPT"), QStringLiteral("desktop")},
         {QStringLiteral("VELORA_ROAD_USER"), QStringLiteral("lucia:") + kPassword},
         {QStringLiteral("VELORA_ROAD_SHOTS"), shots},
         {QStringLiteral("VELORA_ROAD_RESIZE"), QString::fromLatin1(look.resize)},
         {QStringLiteral("VELORA_ROAD_PDF"), pdf}});
    const QMap<QString, QString> &report = run.report;
    const std::string &context = run.context;
    ASSERT_TRUE(run.ended) << context;
    ASSERT_TRUE(report.contains(QStringLiteral("done"))) << report.value(QStringLiteral("failed")).toStdString() << context;
    // What the person saw.
    for (const char *seen : {"first-card-whole", "resized-first-card-whole", "restored-first-card-whole",
                             "last-card-whole", "box-empty", "drawn", "undone", "esc-closed", "menu", "menu-esc",
                             "profile-error-whole", "dialog-error-whole", "dialog-esc"})
        EXPECT_EQ(report.value(QLatin1String(seen)), QStringLiteral("1")) << seen << "\n" << context;
    EXPECT_EQ(report.value(QStringLiteral("box-over-ink")), QStringLiteral("0"));

    // The exported page shows all of its ink: nothing drawn over it.
    const Library stored = awaitTask(FileLibraryStore::at(libraryDir)->load());
    NotePagePtr page;
    for (const NotebookPtr &book : stored.notebooks)
        for (const NotePagePtr &p : book->pages)
            if (p->id == report.value(QStringLiteral("pdf-page")))
                page = p;
    ASSERT_TRUE(page);
    ASSERT_FALSE(page->textBoxes.empty()) << "the box made by Trazo a texto is kept";
    QPdfDocument document;
    ASSERT_EQ(document.load(pdf), QPdfDocument::Error::None);
    ASSERT_EQ(document.pageCount(), 1);
    auto inkOnly = std::make_shared<NotePage>(*page);
    inkOnly->textBoxes.clear();
    const QImage ink = note_render::renderNotePage(*inkOnly, 2).convertToFormat(QImage::Format_RGB32);
    QImage exported(ink.size(), QImage::Format_RGB32);
    exported.fill(Qt::white); // the renderer leaves the page transparent
    {
        QPainter p(&exported);
        p.drawImage(0, 0, document.render(0, ink.size()));
    }
    ink.save(shots + QStringLiteral("/pdf-ink-only.png"));
    exported.save(shots + QStringLiteral("/pdf-page.png"));
    const QRgb paper = QColor::fromRgba(page->paperColor).rgb();
    const auto [drawn, covered] = drawnAndCovered(exported, ink, paper, ink.rect());
    ASSERT_GT(drawn, 1000);
    EXPECT_LT(covered, drawn / 50) << "of " << drawn;
    // Where the empty box lies the paper's dots show: no white box is drawn
    // (on light paper only the guides would tell one from the paper).
    const InkTextBox &box = *page->textBoxes.back();
    const QRect boxPixels = QRectF(box.x * 2, box.y * 2, box.width * 2, box.height * 2).toAlignedRect();
    const auto [guides, hidden] = drawnAndCovered(exported, ink, paper, boxPixels);
    ASSERT_GT(guides, 50) << "the paper has no guides under the box to tell";
    EXPECT_LT(hidden, guides / 50) << "of " << guides;
}

INSTANTIATE_TEST_SUITE_P(Looks, DesktopRoad,
                         ::testing::Values(Look{"1280x720", "800x600", "light", "es"},
                                           Look{"800x600", "560x540", "dark", "en"}),
                         [](const ::testing::TestParamInfo<Look> &info) {
                             return std::string(info.param.appearance) + "_" + info.param.language;
                         });
