// A student's walk through the real program on a laptop's screen: under a
// private X server of 1280 by 720 or 1366 by 768 (once at 125 % scaling),
// against velora-server on loopback, the driver (road_driver.cpp, script
// "laptop", in laptop_road.cpp) sends the pointer and the keys through the
// window: the library's tour, the study screen, a quiz answered, the same
// material as cards and as a mind map, a math page explained and checked
// from a page, a page written by hand reviewed and typed on, three
// questions to the notes, the editor's keyboard tool and Escape, the profile's focus,
// the daily review by keys and the file dialogs of an import and a copy.
// Here: what it found in view and what the screens said.
#include "road/road_program.h"
#include "runner/x_server.h"
#include "server/study_fixtures.h"
#include "support/study_server.h"
#include "support/test_env.h"

#include "controller.h"
#include "storage.h"
#include "build_paths.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("long-password-1");

struct Look {
    const char *name;   // in the screenshots' names
    const char *screen; // the X server's size
    const char *scale;  // QT_SCALE_FACTOR, "" for none
    const char *appearance;
    const char *language;
    const char *lang; // the system's locale
};

class LaptopRoad : public ::testing::TestWithParam<Look> {};

// The student's library: a notebook of four pages of cell biology, one with a
// long title, a math notebook whose page is read but not explained, and a
// page written by hand.
void writeLibrary(const QString &folder, const Look &look)
{
    Library library = Library::empty();
    library.setupDone = true;
    library.appAppearance = QString::fromLatin1(look.appearance);
    library.appLanguage = QString::fromLatin1(look.language);
    library.seenReleaseNotes = QStringLiteral("0.9.2");
    library.pendingTours = {QStringLiteral("library")};
    const QStringList paragraphs =
        study_fixtures::course(QStringLiteral("biologia_celular.txt")).text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    NotebookPtr biology = Notebook::fresh(QStringLiteral("Biología celular"), 0xFF4A6A9B, std::nullopt);
    biology->id = QStringLiteral("biologia");
    biology->pages.clear();
    for (int i = 0; i + 1 < paragraphs.size() && biology->pages.size() < 4; i += 2) {
        NotePagePtr page = NotePage::fresh(int(biology->pages.size()) + 1);
        page->recognizedText = paragraphs[i].trimmed() + u'\n' + paragraphs[i + 1].trimmed();
        biology->pages.push_back(page);
    }
    biology->lastPageId = biology->pages.front()->id;
    library.notebooks.push_back(biology);
    NotebookPtr photosynthesis = Notebook::fresh(QStringLiteral("Fotosíntesis y respiración celular"), 0xFF6C7A44, std::nullopt);
    photosynthesis->id = QStringLiteral("fotosintesis");
    photosynthesis->pages.clear();
    NotePagePtr leaf = NotePage::fresh(1);
    leaf->recognizedText = paragraphs.value(5).trimmed();
    photosynthesis->pages.push_back(leaf);
    library.notebooks.push_back(photosynthesis);
    NotebookPtr math = Notebook::fresh(QStringLiteral("Cálculo"), 0xFF7B689B, std::nullopt);
    math->id = QStringLiteral("calculo");
    math->pages.clear();
    math->kind = NotebookKind::math;
    NotePagePtr equations = NotePage::fresh(1);
    equations->title = QStringLiteral("Ecuaciones");
    const QString markdown = QStringLiteral("Resuelve $2x + 3 = 11$.\n$2x + 3 = 11$\n$2x = 8$\n$x = 4$");
    equations->math = json::Object{
        {"transcript", json::Object{{"markdown", json::str(markdown)},
                                    {"uncertainties", json::Array()},
                                    {"inkRevision", 0},
                                    {"edited", true},
                                    {"at", "2026-01-01T10:00:00"}}}};
    math->pages.push_back(equations);
    math->lastPageId = equations->id;
    library.notebooks.push_back(math);
    // A page written by hand in its upper part, never converted.
    NotebookPtr byHand = Notebook::fresh(QStringLiteral("Apuntes a mano"), 0xFF3F7F6B, std::nullopt);
    byHand->id = QStringLiteral("a-mano");
    byHand->pages.clear();
    NotePagePtr written = NotePage::fresh(1);
    for (int line = 0; line < 5; ++line) {
        auto stroke = std::make_shared<InkStroke>();
        for (int x = 60; x <= 600; x += 12)
            stroke->points.push_back(QPointF(x, 80 + line * 40 + (x / 12 % 3) * 6));
        written->strokes.push_back(stroke);
    }
    written->inkRevision = 1;
    byHand->pages.push_back(written);
    byHand->lastPageId = written->id;
    library.notebooks.push_back(byHand);
    NotesController controller(FileLibraryStore::at(folder), std::move(library));
    controller.changed();
    awaitTask(controller.flush());
    ASSERT_FALSE(controller.saveError());
}

// A PDF of A4 pages, each holding one text in lines across the page.
QString writePdf(const QString &path, const QStringList &texts)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(14);
    painter.setFont(font);
    for (int i = 0; i < texts.size(); ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(QRectF(56, 56, 483, 700), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, texts[i].trimmed());
    }
    painter.end();
    return path;
}

void PrintTo(const Look &look, std::ostream *out) { *out << look.name; }

} // namespace

TEST_P(LaptopRoad, whatComesNextIsInViewAndTheWordsFollowWhatHappened)
{
    const Look look = GetParam();
    const bool english = QLatin1String(look.language) == QLatin1String("en");
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it): no X server to run the program on";
    XServer display(QString::fromLatin1(look.screen) + QStringLiteral("x24"));
    ASSERT_TRUE(display.ok());
    StudyServer server;
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString certificate = dir.filePath(QStringLiteral("server.pem"));
    ASSERT_TRUE(road_program::openLuciasAccount(server, kPassword, certificate));
    writeLibrary(home + QStringLiteral("/library"), look);
    const QStringList paragraphs =
        study_fixtures::course(QStringLiteral("biologia_celular.txt")).text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    // The person's own folders: documents, and a folder of course material in it.
    const QString personal = dir.filePath(QStringLiteral("lucia"));
    const QString documents = personal + QStringLiteral("/Documents");
    const QString material = documents + QStringLiteral("/material");
    ASSERT_TRUE(QDir().mkpath(material));
    const QString pdf = writePdf(material + QStringLiteral("/celula.pdf"), {paragraphs.value(2), paragraphs.value(4)});

    const QString reportFile = dir.filePath(QStringLiteral("report.txt"));
    QMap<QString, QString> settings{
        {QStringLiteral("VELORA_HOME"), home},
        {QStringLiteral("VELORA_SERVER_URL"), server.baseUrl()},
        {QStringLiteral("VELORA_SERVER_CERTIFICATE"), certificate},
        {QStringLiteral("VELORA_ROAD_SCRIPT"), QStringLiteral("laptop")},
        {QStringLiteral("VELORA_ROAD_USER"), QStringLiteral("lucia:") + kPassword},
        {QStringLiteral("VELORA_ROAD_SHOTS"), QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/screenshots")},
        {QStringLiteral("VELORA_ROAD_LOOK"), QString::fromLatin1(look.name)},
        {QStringLiteral("VELORA_ROAD_PDF"), pdf},
        {QStringLiteral("HOME"), personal},
        {QStringLiteral("XDG_CONFIG_HOME"), personal + QStringLiteral("/.config")},
        {QStringLiteral("LANG"), QString::fromLatin1(look.lang)},
    };
    if (*look.scale)
        settings.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(look.scale));
    const road_program::Run run = road_program::run(QString::fromUtf8(VELORA_BUILD_DIR) + QStringLiteral("/velora"),
                                                    QString::fromUtf8(VELORA_ROAD_DRIVER), reportFile, settings);
    ASSERT_TRUE(run.ended) << run.context;
    const auto said = [&run](const char *key) { return run.report.value(QLatin1String(key)); };
    ASSERT_TRUE(run.report.contains(QStringLiteral("done"))) << said("failed").toStdString() << run.context;
    // The window filled the screen, in the program's scaled pixels.
    const QStringList screen = QString::fromLatin1(look.screen).split(u'x');
    const double scale = *look.scale ? QString::fromLatin1(look.scale).toDouble() : 1.0;
    EXPECT_EQ(said("window"), QStringLiteral("%1x%2").arg(qRound(screen.value(0).toInt() / scale)).arg(qRound(screen.value(1).toInt() / scale)));
    for (const char *part :
         {"tour", "study-screen", "quiz", "formats", "math", "page-review", "typing", "ask", "editor", "focus", "review", "dialog"})
        EXPECT_EQ(said((std::string("part-") + part).c_str()), QStringLiteral("done")) << part << "\n" << run.context;

    // On every screen the road looks at, the top of the scrolling view (under
    // the top bar) and its sides run between words and controls, never
    // through one: each is seen whole or not at all.
    int edgeChecks = 0;
    for (auto it = run.report.cbegin(); it != run.report.cend(); ++it)
        if (it.key().startsWith(QLatin1String("cut-"))) {
            ++edgeChecks;
            EXPECT_EQ(it.value(), QString()) << it.key().toStdString();
        }
    EXPECT_GE(edgeChecks, 15);
    // The tour's buttons stay where they were: a second click on "Siguiente"
    // goes on to the third step.
    EXPECT_EQ(said("tour-skip-kept"), QStringLiteral("1")) << said("tour-second-spot").toStdString();
    EXPECT_EQ(said("tour-third-step"), QStringLiteral("1")) << said("tour-second-spot").toStdString();
    // The study screen: every notebook named whole, the pages of the chosen one in view.
    EXPECT_EQ(said("covers-cut"), QString());
    EXPECT_EQ(said("study-pages-in-view"), QStringLiteral("1"));
    EXPECT_EQ(said("study-first-page-in-view"), QStringLiteral("1"));
    // The quiz: after a wrong answer, the feedback and "Siguiente" in view;
    // the feedback says the answer in a sentence and where it comes from.
    EXPECT_EQ(said("quiz-feedback-in-view"), QStringLiteral("1"));
    EXPECT_EQ(said("quiz-next-in-view"), QStringLiteral("1"));
    EXPECT_EQ(said("quiz-next-pressed"), QStringLiteral("1"));
    // The screen's title whole above it, not half under the bar.
    EXPECT_EQ(said("quiz-title-whole"), QStringLiteral("1"));
    // The right answer's grown tile whole, its corners not cut by the grid.
    EXPECT_EQ(said("quiz-right-tile-whole"), QStringLiteral("1"));
    const QStringList feedback = said("quiz-feedback-texts").split(u'|');
    const QString rightAnswer = english ? QStringLiteral("The right answer is “%1”.") : QStringLiteral("La respuesta correcta es «%1».");
    EXPECT_TRUE(feedback.contains(rightAnswer.arg(said("quiz-right")))) << said("quiz-feedback-texts").toStdString();
    const QString from = english ? QStringLiteral("From Biología celular › ") : QStringLiteral("Sale de Biología celular › ");
    EXPECT_TRUE(std::any_of(feedback.begin(), feedback.end(), [&from](const QString &t) { return t.startsWith(from); }))
        << said("quiz-feedback-texts").toStdString();
    // The same material as cards and as a mind map, in view as each opens.
    EXPECT_EQ(said("cards-in-view"), QStringLiteral("1"));
    EXPECT_EQ(said("cards-rating-in-view"), QStringLiteral("1"));
    EXPECT_EQ(said("mind-map-in-view"), QStringLiteral("1"));
    EXPECT_EQ(said("mind-map-title-whole"), QStringLiteral("1"));
    // The explanation in view, its labels only with content, the statement's
    // equation not taken for a simplification.
    EXPECT_EQ(said("explanation-in-view"), QStringLiteral("1"));
    const QStringList exercise = said("exercise-texts").split(u'|');
    EXPECT_FALSE(exercise.contains(english ? QStringLiteral("Given:") : QStringLiteral("Datos:"))) << said("exercise-texts").toStdString();
    EXPECT_FALSE(exercise.contains(english ? QStringLiteral("Simplify.") : QStringLiteral("Se simplifica.")))
        << said("exercise-texts").toStdString();
    EXPECT_EQ(said("check-pages"), QStringLiteral("Cálculo › Ecuaciones"));
    // The review before a quiz: the empty text of a page written by hand says
    // why and offers its conversion, and using it keeps the page.
    EXPECT_FALSE(said("page-review-note").isEmpty());
    EXPECT_EQ(said("page-review-offers-conversion"), QStringLiteral("1"));
    EXPECT_EQ(said("page-review-kept"), QStringLiteral("1"));
    // Typing on that page: the text on the line pressed, under the ink, at a
    // size that reads.
    EXPECT_EQ(said("typing-press-on-page"), QStringLiteral("1"));
    EXPECT_EQ(said("typing-typed"), QStringLiteral("1"));
    EXPECT_EQ(said("typing-line"), said("typing-pressed-line")) << said("typing-pressed-y").toStdString() << " caret "
                                                                << said("typing-caret-line").toStdString();
    EXPECT_GT(said("typing-line").toInt(), said("typing-ink-last-line").toInt());
    EXPECT_GE(said("typing-pixels").toInt(), 16);
    // Asking: only the question that refers to the one before takes it as context.
    EXPECT_EQ(said("ask-follow-ups"), QStringLiteral("1")) << said("ask-consulted").toStdString();
    // The editor: icons named, no two tools alike, Escape ends the typing
    // first; the math reading by its name.
    EXPECT_EQ(said("unnamed-editor"), QString());
    EXPECT_EQ(said("unnamed-math-editor"), QString());
    EXPECT_EQ(said("toolbar-alike"), QString());
    EXPECT_EQ(said("esc-ends-typing"), QStringLiteral("1"));
    EXPECT_EQ(said("esc-then-leaves"), QStringLiteral("1"));
    EXPECT_EQ(said("math-reading-in-menu"), QStringLiteral("1"));
    EXPECT_EQ(said("math-reading-opened"), QStringLiteral("1"));
    // Focus on the screen shown.
    EXPECT_EQ(said("focus-follows"), QStringLiteral("1")) << said("focus-on").toStdString();
    EXPECT_EQ(said("unnamed-profile"), QString());
    // The daily review by keys.
    EXPECT_EQ(said("review-space-shows"), QStringLiteral("1"));
    EXPECT_EQ(said("review-counter-moves"), QStringLiteral("1")) << said("review-positions").toStdString();
    // The file dialogs: in the app's language and in the person's folders.
    EXPECT_EQ(said("dialog-folder"), documents);
    const QStringList folderRow = said("dialog-folder-row").split(u'|');
    EXPECT_EQ(folderRow.value(0), english ? QStringLiteral("Folder") : QStringLiteral("Carpeta")) << said("dialog-folder-row").toStdString();
    EXPECT_EQ(folderRow.value(1), said("dialog-date-expected")) << said("dialog-folder-row").toStdString();
    EXPECT_EQ(said("second-dialog-folder"), material);
    // After the import: the continue card speaks of the first page of a PDF
    // never opened, and once material is made of it, the library no longer
    // asks to review its text first.
    EXPECT_EQ(said("import-message-before"), english ? QStringLiteral("PDF prepared. Review the text before analyzing it.")
                                                     : QStringLiteral("PDF preparado. Revisa el texto antes de analizarlo."));
    EXPECT_NE(said("import-message-after"), said("import-message-before"));
    EXPECT_EQ(said("continue-line").section(QStringLiteral(" · "), 0, 0),
              english ? QStringLiteral("Page 1 of 2") : QStringLiteral("Página 1 de 2"));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, LaptopRoad,
    ::testing::Values(Look{"1280x720-light-es", "1280x720", "", "light", "es", "C.UTF-8"},
                      Look{"1280x720-dark-en", "1280x720", "", "dark", "en", "es_ES.UTF-8"},
                      Look{"1366x768-light-es", "1366x768", "", "light", "es", "es_ES.UTF-8"},
                      Look{"1366x768-dark-en", "1366x768", "", "dark", "en", "C.UTF-8"},
                      Look{"1280x720-125-light-es", "1280x720", "1.25", "light", "es", "es_ES.UTF-8"}),
    [](const ::testing::TestParamInfo<Look> &info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });
