// A student's road through her notebook in the real program, under a private
// X server of a laptop's size, against velora-server on loopback: the driver
// (road_driver.cpp, script "study" of road_study.cpp) types on a page written
// by hand, asks her notes two questions on different subjects, reviews the
// notebook's pages before studying it, reads its mind map in both looks and
// both languages, and switches the program to English. The pointer and the
// keys go to the program's window.
#include "road/road_program.h"
#include "runner/x_server.h"
#include "support/study_server.h"
#include "support/test_env.h"

#include "controller.h"
#include "storage.h"
#include "build_paths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("long-password-1");

class StudyProgramRoad : public ::testing::TestWithParam<const char *> {};

} // namespace

TEST_P(StudyProgramRoad, typingAskingReviewingTheMindMapAndTheLanguage)
{
    const QString screen = QString::fromLatin1(GetParam());
    XServer display(screen + QStringLiteral("x24"));
    ASSERT_TRUE(display.ok());
    StudyServer server;
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString libraryDir = home + QStringLiteral("/library");
    const QString certificate = dir.filePath(QStringLiteral("server.pem"));
    ASSERT_TRUE(road_program::openLuciasAccount(server, kPassword, certificate));

    // Biología: three pages of course text, a page of one concept, and a page
    // written by hand in its upper part, where the notebook opens; Historia:
    // a page of another subject.
    QFile course(QString::fromUtf8(STUDY_TEST_DATA) + QStringLiteral("/biologia_celular.txt"));
    ASSERT_TRUE(course.open(QIODevice::ReadOnly));
    const QStringList paragraphs = QString::fromUtf8(course.readAll()).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    ASSERT_GE(paragraphs.size(), 7);
    QString handwritten;
    {
        Library library = Library::empty();
        library.setupDone = true;
        library.appAppearance = QStringLiteral("light");
        library.appLanguage = QStringLiteral("es");
        library.seenReleaseNotes = QStringLiteral("0.9.2");
        library.pendingTours.clear();
        auto biology = std::make_shared<Notebook>();
        biology->id = QStringLiteral("bio");
        biology->title = QStringLiteral("Biología");
        for (int i = 0; i < 3; ++i) {
            NotePagePtr page = NotePage::fresh(i + 1);
            page->recognizedText = paragraphs.mid(1 + 2 * i, 2).join(u'\n');
            biology->pages.push_back(page);
        }
        NotePagePtr osmosis = NotePage::fresh(4);
        osmosis->recognizedText = QStringLiteral("La ósmosis.");
        biology->pages.push_back(osmosis);
        NotePagePtr byHand = NotePage::fresh(5);
        for (int line = 0; line < 6; ++line) {
            auto stroke = std::make_shared<InkStroke>();
            for (int x = 60; x <= 600; x += 12)
                stroke->points.push_back(QPointF(x, 80 + line * 40 + (x / 12 % 3) * 6));
            byHand->strokes.push_back(stroke);
        }
        byHand->inkRevision = 1;
        biology->pages.push_back(byHand);
        biology->lastPageId = byHand->id;
        handwritten = byHand->id;
        auto history = std::make_shared<Notebook>();
        history->id = QStringLiteral("his");
        history->title = QStringLiteral("Historia");
        NotePagePtr revolution = NotePage::fresh(1);
        revolution->recognizedText = QStringLiteral(
            "La Revolución Industrial comenzó en Inglaterra a finales del siglo XVIII. La máquina de vapor cambió "
            "la producción textil y el transporte.");
        history->pages.push_back(revolution);
        library.notebooks = {biology, history};
        NotesController controller(FileLibraryStore::at(libraryDir), std::move(library));
        controller.changed();
        awaitTask(controller.flush());
        ASSERT_FALSE(controller.saveError());
    }

    const road_program::Run run = road_program::run(
        QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/velora"), QString::fromUtf8(VELORA_ROAD_DRIVER),
        dir.filePath(QStringLiteral("report.txt")),
        {{QStringLiteral("VELORA_HOME"), home},
         {QStringLiteral("VELORA_SERVER_URL"), server.baseUrl()},
         {QStringLiteral("VELORA_SERVER_CERTIFICATE"), certificate},
         {QStringLiteral("VELORA_ROAD_SCRIPT"), QStringLiteral("study")},
         {QStringLiteral("VELORA_ROAD_USER"), QStringLiteral("lucia:") + kPassword},
         {QStringLiteral("VELORA_ROAD_SHOTS"),
          QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/screenshots/study_road/") + screen}});
    const QMap<QString, QString> &report = run.report;
    const std::string &context = run.context;
    ASSERT_TRUE(run.ended) << context;
    ASSERT_TRUE(report.contains(QStringLiteral("done"))) << report.value(QStringLiteral("failed")).toStdString() << context;
    const auto number = [&report](const char *key) { return report.value(QLatin1String(key)).toInt(); };

    // Typed text starts on the line pressed, under the ink, in a size to read.
    EXPECT_EQ(report.value(QStringLiteral("typing-page")), handwritten);
    EXPECT_EQ(number("typing-typed"), 1) << context;
    EXPECT_EQ(number("typing-click-shown"), 1) << context;
    EXPECT_EQ(number("typing-lines-before"), number("typing-click-line")) << context;
    EXPECT_GT(number("typing-lines-before"), number("typing-ink-line")) << context;
    EXPECT_GE(number("typing-font-px"), 16) << context;

    // The question on another subject went without the first as context.
    EXPECT_TRUE(report.value(QStringLiteral("ask-consulted")).contains(QStringLiteral("Historia"))) << context;
    EXPECT_EQ(number("ask-with-context"), 0) << context;

    // The page written by hand says why its text is empty, offers its
    // conversion, and stays in the selection when its empty text is "used".
    EXPECT_EQ(report.value(QStringLiteral("review-page")), handwritten);
    EXPECT_FALSE(report.value(QStringLiteral("review-empty-note")).isEmpty()) << context;
    EXPECT_EQ(number("review-offers-conversion"), 1) << context;
    EXPECT_EQ(number("review-kept"), 1) << context;

    // The mind map by concept: no page nodes, each concept once, and the
    // page of one concept on it.
    EXPECT_EQ(number("map-page-nodes"), 0) << report.value(QStringLiteral("map-labels")).toStdString();
    EXPECT_EQ(number("map-repeated-concepts"), 0) << report.value(QStringLiteral("map-labels")).toStdString();
    EXPECT_EQ(number("map-osmosis"), 1) << report.value(QStringLiteral("map-labels")).toStdString();

    // English from the profile wrote the settings and no page.
    EXPECT_GE(number("language-files-written"), 1) << context;
    EXPECT_EQ(number("language-page-files-written"), 0) << context;
    const Library stored = awaitTask(FileLibraryStore::at(libraryDir)->load());
    EXPECT_EQ(stored.appLanguage, QStringLiteral("en"));
    EXPECT_EQ(stored.notebooks.at(0)->pages.at(0)->title, QStringLiteral("Página 1"));
}

INSTANTIATE_TEST_SUITE_P(Screens, StudyProgramRoad, ::testing::Values("1280x720", "1366x768"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string("at_") + info.param;
                         });
