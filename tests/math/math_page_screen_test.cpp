// The math page screen and its exercise view, driven as a person would on a
// real store: the states of the reading and the explanation, the actions and
// their failures; and screenshots of each state under
// <build>/screenshots/math-page/.
#include "math/math_page_screen.h"
#include "ui/components/elided_label.h"

#include "screens/editor/editor_screen.h"

#include "app_language.h"
#include "controller.h"
#include "core/errors.h"
#include "hash/stable_hash.h"
#include "math/latex_editor.h"
#include "math/math_text.h"
#include "storage.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/inline_message.h"
#include "ui/components/toggle_switch.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/widget_fixture.h"

#include "support/test_env.h"
#include "support/wait_task.h"
#include "build_paths.h"

#include <QCoroTimer>
#include <cmath>
#include <QFile>
#include <QDir>
#include <QTimer>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace {

// Callers pass lookups straight in, so a missing widget arrives here as null and is reported as a
// failure instead of crashing. The assertion returns from this helper only; the test that called
// it goes on.
void tap(QWidget *w)
{
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// For JSON written by hand in the tests. Malformed text throws and so ends the test, and an empty
// string is malformed too, which is why callers with no data build an empty object themselves.
json::Object obj(const QString &text) { return json::parse(text.toStdString()).as_object(); }

// Its second line reads $2x = 8$, which the first step of the explanation below contradicts on
// purpose. Tests compare the text shown with this string as a whole, single line breaks included.
const QString kMarkdown = QStringLiteral("Resuelve $2x + 3 = 11$.\n$2x = 8$\n$x = 4$");

// An explanation of kMarkdown as the server gives it.
QString explanationOf(const QString &markdown, bool general, const QString &notice = {})
{
    // The text stops after the formulas with the outer brace still open, so that a notice can be
    // added before the object is closed. Step 0 comes from the notes and has an issue; step 1
    // comes from the AI and has none, so one exercise covers both kinds of mark. The doubled
    // backslash is JSON's own escape and gives \frac.
    QString result = QStringLiteral(
        R"({"exercises":[{"title":"Ecuación","statement":"Resuelve $2x + 3 = 11$.","givens":[],"unknown":"$x$",)"
        R"("steps":[{"latex":"2x = 9","explanation":"Se resta $3$ en ambos lados.","origin":"notes"},)"
        R"({"latex":"x = 4","explanation":"Se divide entre $2$.","origin":"ai"}],"result":"$x = 4$",)"
        R"("unitsCheck":"Sin unidades.","issues":[{"step":0,"problem":"Debería ser $2x = 8$."}]}],)"
        R"("formulas":[{"name":"Velocidad media","latex":"v = \\frac{d}{t}","meaning":"Distancia entre tiempo.","origin":"ai"}])");
    // The notice goes in without JSON escaping, so it must hold no double quote or backslash.
    if (!notice.isEmpty())
        result += QStringLiteral(R"(,"notice":"%1")").arg(notice);
    result += u'}';
    // The source is the fingerprint of the markdown explained, which ties the explanation to that
    // exact text. All three values go in with one call to arg, so a percent sign inside the result
    // is not taken for a place marker.
    return QStringLiteral(R"({"source":"%1","general":%2,"result":%3,"at":"2026-01-01T10:00:00"})")
        .arg(stable_hash::fingerprint(markdown), general ? QStringLiteral("true") : QStringLiteral("false"), result);
}

QString transcriptOf(const QString &markdown, int revision, bool edited, const QString &uncertainties = QStringLiteral("[]"))
{
    // The markdown is written as a JSON string, quotes and escapes included, so its line breaks
    // survive parsing. The uncertainties go in as raw JSON, which lets a test put something other
    // than strings in the list. The later arg calls fill the lowest marker left, so neither text
    // may hold a percent sign followed by a digit.
    return QStringLiteral(R"({"markdown":%1,"uncertainties":%2,"inkRevision":%3,"edited":%4,"at":"2026-01-01T10:00:00"})")
        .arg(QString::fromStdString(json::write(json::val(markdown))), uncertainties)
        .arg(revision)
        .arg(edited ? QStringLiteral("true") : QStringLiteral("false"));
}

// Gives each test one math notebook with one page in a store of its own. A test fills page->math
// or the page's strokes first and calls open() afterwards, since the screen is built from what the
// page holds then. Tests may replace the global page image function; the fixture puts it back.
class MathPageScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        store = FileLibraryStore::at(test_env::freshDir(QStringLiteral("math-page-screen")) + QStringLiteral("/library"));
        controller = std::make_unique<NotesController>(store, wait_task::wait(store->load()));
        controller->addNotebook(QStringLiteral("Álgebra"), 0xFF336699, std::nullopt);
        notebook = controller->library().notebooks.front();
        notebook->kind = NotebookKind::math;
        // The tests work on the page that the new notebook already has; none is added here.
        page = notebook->pages.front();
        page->title = QStringLiteral("Página 1");
        // The revision that the transcripts are measured against: a reading made at 3 is current,
        // one made at 2 is stale unless it was corrected by hand.
        page->inkRevision = 3;
        savedImage = math_data::mathPageImage();
    }
    void TearDown() override
    {
        // Restored first, because a test may have left a function here that refers to its own
        // local variables, and those are gone by now.
        math_data::mathPageImage() = savedImage;
        // The screens keep using the controller, so they must go while it still exists.
        navigator.reset();
        // The editor saves as it closes: that save ends here, not in the next test's folder.
        wait_task::wait(controller->flush());
        UiTest::TearDown();
    }

    // Opens the screen over a home view, as the editor does.
    MathPageScreen *open(QSize size = QSize(900, 1400))
    {
        // Opening again replaces the whole navigator, so a test can change page->math and call
        // this once more to see the new state on a newly built screen. The size is used for both
        // the window and the navigator, so screenshots of the window show the screen in full.
        window->resize(size);
        navigator.reset(place(new core::Navigator(new QWidget), QRect(QPoint(), size)));
        (void)math_page_screen::openMathPage(navigator.get(), *controller, notebook, page);
        settle();
        // Null if no screen was opened. The lookups below accept that and find nothing, so tests
        // that use the screen directly assert it first.
        screen = navigator->findChild<MathPageScreen *>();
        return screen;
    }

    // Looks a widget up by object name and type within the open screen; a child of the right name
    // but another type is not found. Pages pushed on top of the screen are outside its reach and
    // are searched for through the navigator.
    template<class W = QWidget>
    W *find(const QString &name) const
    {
        return screen ? screen->findChild<W *>(name) : nullptr;
    }
    bool shows(const QString &name) const
    {
        QWidget *w = find(name);
        // Asks whether the widget would be visible if the screen were, so the answer depends only
        // on what the screen itself hides. A widget that does not exist counts as not shown.
        return w && w->isVisibleTo(screen);
    }
    QString buttonLabel(const QString &name) const
    {
        auto *b = find<AppButton>(name);
        // A missing button gives an empty label, which fails a comparison with a real label
        // without a crash.
        return b ? b->fields().label : QString();
    }

    // Writes the marked set's page of lines number `index` on the page with the pen, lowered by `dy`.
    void writeMarkedPage(std::size_t index, double dy = 0)
    {
        // The strokes are added straight to the page, without the canvas, and the page's ink
        // revision stays as it was.
        QFile file(QString::fromUtf8(MATH_TEST_DATA) + QStringLiteral("/ink_lines.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const json::Value doc = boost::json::parse(file.readAll().toStdString());
        for (const json::Value &s : doc.at("pages").at(index).at("strokes").as_array()) {
            auto stroke = std::make_shared<InkStroke>();
            const auto &n = s.as_array();
            // A stroke is a flat list of x, y and time, taken three numbers at a time; a last
            // group that is not complete is left out. With 7 numbers, i takes 0 and 3 and stops at
            // 6, since 8 < 7 is false: two points.
            for (std::size_t i = 0; i + 2 < n.size(); i += 3) {
                stroke->points.push_back(QPointF(n[i].to_number<double>(), n[i + 1].to_number<double>() + dy));
                // Times in the file are offsets within a page. The pages start 100,000 ms apart,
                // so page 0 starts at 1700000000000 and page 2 at 1700000200000. Points and times
                // are pushed together and keep equal lengths.
                stroke->times.push_back(1700000000000 + qint64(index) * 100'000 + n[i + 2].to_number<qint64>());
            }
            page->strokes.push_back(stroke);
        }
    }

    std::shared_ptr<FileLibraryStore> store;
    std::unique_ptr<NotesController> controller;
    NotebookPtr notebook;
    NotePagePtr page;
    // Owns the screens opened on it. Both open() and TearDown() replace or clear it, which
    // destroys them.
    std::unique_ptr<core::Navigator> navigator;
    // Becomes null by itself when the navigator that holds the screen is destroyed, so a lookup
    // after that finds nothing instead of reading freed memory.
    QPointer<MathPageScreen> screen;
    math_data::PageImage savedImage;
};

} // namespace

TEST_F(MathPageScreenTest, theReadingCardShowsEachStateOfTheTranscript)
{
    // The page's ink is at revision 3. A reading at 3 is current and one at 2 is stale, but
    // "corrected" has revision 1 and is not stale, because a text edited by hand does not age with
    // the ink. A transcript that is blank or of the wrong JSON type counts as none. In "uncertain"
    // the number 7 is dropped from the list and the two strings stay. "read here" adds a flag to
    // the JSON text, which changes the heading of the message.
    const struct {
        const char *name;
        QString math; // the page's math data, "" for none
        bool unread;
        bool stale;
        const char *uncertain; // the message shown, nullptr none
    } cases[] = {
        {"no transcript", QString(), true, false, nullptr},
        {"empty reading", QStringLiteral(R"({"transcript":%1})").arg(transcriptOf(QString(), 3, false)), true, false, nullptr},
        {"blank reading", QStringLiteral(R"({"transcript":%1})").arg(transcriptOf(QStringLiteral(" \n "), 3, false)), true,
         false, nullptr},
        {"current", QStringLiteral(R"({"transcript":%1})").arg(transcriptOf(kMarkdown, 3, false)), false, false, nullptr},
        {"stale", QStringLiteral(R"({"transcript":%1})").arg(transcriptOf(kMarkdown, 2, false)), false, true, nullptr},
        {"corrected", QStringLiteral(R"({"transcript":%1})").arg(transcriptOf(kMarkdown, 1, true)), false, false, nullptr},
        {"uncertain", QStringLiteral(R"({"transcript":%1})").arg(transcriptOf(kMarkdown, 3, false, QStringLiteral(R"(["exponente", 7, "raíz"])"))),
         false, false, "Revisa lo que la IA no leyó con seguridad:\nexponente\nraíz"},
        {"read here", QStringLiteral(R"({"transcript":%1})")
                          .arg(transcriptOf(kMarkdown, 3, false, QStringLiteral(R"(["Línea 2: ¿«a» o «d»?"])"))
                                   .replace(QStringLiteral(R"("edited":false)"), QStringLiteral(R"("edited":false,"readHere":true)"))),
         false, false, "Se leyó en este equipo. Revisa lo que no se leyó con seguridad:\nLínea 2: ¿«a» o «d»?"},
        {"not an object", QStringLiteral(R"({"transcript":"texto","explanation":5,"review":[]})"), true, false, nullptr},
    };
    for (const auto &c : cases) {
        // No data means an empty object here, since an empty text would not parse.
        page->math = c.math.isEmpty() ? json::Object() : obj(c.math);
        open();
        ASSERT_TRUE(screen) << c.name;
        EXPECT_EQ(shows(QStringLiteral("math-read")), c.unread) << c.name;
        EXPECT_EQ(shows(QStringLiteral("math-type-latex")), c.unread) << c.name;
        EXPECT_EQ(shows(QStringLiteral("math-read-first")), c.unread) << c.name;
        EXPECT_EQ(shows(QStringLiteral("math-explain")), !c.unread) << c.name;
        EXPECT_EQ(shows(QStringLiteral("math-transcript")), !c.unread) << c.name;
        EXPECT_EQ(shows(QStringLiteral("math-stale")), c.stale) << c.name;
        // Reading again is offered by this button only while the transcript is current; when it is
        // stale, the stale notice stands in its place.
        EXPECT_EQ(shows(QStringLiteral("math-reread")), !c.unread && !c.stale) << c.name;
        EXPECT_EQ(shows(QStringLiteral("math-correct")), !c.unread) << c.name;
        EXPECT_FALSE(shows(QStringLiteral("math-error"))) << c.name;
        // Checked by existence, not visibility: with no doubts the message must not be built at
        // all.
        auto *uncertain = find<InlineMessage>(QStringLiteral("math-uncertain"));
        EXPECT_EQ(uncertain != nullptr, c.uncertain != nullptr) << c.name;
        if (uncertain && c.uncertain)
            EXPECT_EQ(uncertain->messageText()->shownText(), QString::fromUtf8(c.uncertain));
        // With nothing read there is no transcript widget to ask for its text.
        if (!c.unread)
            EXPECT_EQ(find<MathMarkdown>(QStringLiteral("math-transcript"))->text(), kMarkdown);
        EXPECT_EQ(screen->findChild<AppTopBar *>()->title(), QStringLiteral("Página 1 · Matemáticas"));
    }
}

TEST_F(MathPageScreenTest, theExplanationItsSwitchAndACorrectionThatHidesIt)
{
    // Set to agree with the explanation below, which was made with general knowledge. While the
    // two agree, the screen has no difference to mention.
    controller->libraryForTests().mathGeneral = true;
    page->math = obj(QStringLiteral(R"({"transcript":%1,"explanation":%2})")
                         .arg(transcriptOf(kMarkdown, 3, false), explanationOf(kMarkdown, true, QStringLiteral("Se dejó «x»."))));
    open();
    // With an explanation present, explaining again becomes a secondary action: another label and
    // the ghost variant.
    EXPECT_EQ(buttonLabel(QStringLiteral("math-explain")), QStringLiteral("Volver a explicar"));
    EXPECT_EQ(find<AppButton>(QStringLiteral("math-explain"))->fields().variant, AppButtonVariant::ghost);
    EXPECT_FALSE(shows(QStringLiteral("math-general-info")));
    EXPECT_EQ(find<InlineMessage>(QStringLiteral("math-notice"))->messageText()->shownText(), QStringLiteral("Se dejó «x»."));
    EXPECT_TRUE(shows(QStringLiteral("math-formula-0")));
    EXPECT_TRUE(find(QStringLiteral("math-formula-0"))->findChild<QWidget *>(QStringLiteral("math-formula-ai")));
    EXPECT_TRUE(shows(QStringLiteral("math-exercise-card-0")));
    // The step with a problem, the AI's step, the result and the units.
    QWidget *first = find(QStringLiteral("math-step-0"));
    // The issue in the JSON names step 0, counted from zero, so the first step has the problem
    // mark and the second does not. The AI mark follows the step's origin and falls the other way
    // round.
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->property("problem").toBool());
    EXPECT_TRUE(first->findChild<QWidget *>(QStringLiteral("math-step-problem")));
    EXPECT_FALSE(find(QStringLiteral("math-step-1"))->property("problem").toBool());
    EXPECT_TRUE(find(QStringLiteral("math-step-1"))->findChild<QWidget *>(QStringLiteral("math-step-ai")));
    EXPECT_FALSE(first->findChild<QWidget *>(QStringLiteral("math-step-ai")));
    EXPECT_TRUE(shows(QStringLiteral("math-result")));
    EXPECT_TRUE(shows(QStringLiteral("math-units")));

    // The switch: its second line, and the explanation's own setting when they differ.
    auto *line = find<AppText>(QStringLiteral("math-general-line"));
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("La IA explica reglas")));
    // Turning the setting off makes it differ from the explanation on the page, which was made
    // with it on. The explanation stays, and a message says how it was made.
    tap(find<ToggleSwitch>(QStringLiteral("math-general-switch")));
    settle();
    EXPECT_FALSE(controller->library().mathGeneral);
    // Looked up again after the tap, because a rebuild of the screen would leave the earlier
    // pointer dangling.
    EXPECT_TRUE(find<AppText>(QStringLiteral("math-general-line"))->text().startsWith(QStringLiteral("Solo reorganiza")));
    EXPECT_EQ(find<InlineMessage>(QStringLiteral("math-general-info"))->messageText()->text(),
              QStringLiteral("Esta explicación usa conocimiento general."));
    tap(find<ToggleSwitch>(QStringLiteral("math-general-switch")));
    settle();
    EXPECT_FALSE(shows(QStringLiteral("math-general-info")));

    // A correction that changes the text: formulas and exercises go, "Explicar con IA" is back.
    math_data::saveMathTranscript(*controller, *page, kMarkdown + QStringLiteral("\n$x + 1 = 5$"));
    // The explanation was made for kMarkdown alone. With a line added the text is a different one,
    // so everything drawn from the explanation goes, the notice included, and the main button
    // returns to its first label and variant.
    settle();
    EXPECT_FALSE(shows(QStringLiteral("math-formula-0")));
    EXPECT_FALSE(shows(QStringLiteral("math-exercise-card-0")));
    EXPECT_FALSE(shows(QStringLiteral("math-notice")));
    EXPECT_EQ(buttonLabel(QStringLiteral("math-explain")), QStringLiteral("Explicar con IA"));
    EXPECT_EQ(find<AppButton>(QStringLiteral("math-explain"))->fields().variant, AppButtonVariant::primary);
}

TEST_F(MathPageScreenTest, exerciseViewShowsTheFirstStepsAndTheResultOnlyWithAll)
{
    // Three steps, of which only the middle one holds a "$". That is enough to test both the count
    // of steps shown and the two ways of drawing a step.
    const MathExercise exercise = MathExercise::fromJson(obj(QStringLiteral(
        R"({"title":"T","statement":"S","givens":["$a = 1$"],"unknown":"$x$","steps":[{"latex":"x = 1"},{"latex":"Se ve que $x$"},)"
        R"({"latex":"x = 2"}],"result":"$x = 2$","unitsCheck":"m"})")));
    // No number means all steps. Other numbers are held between 0 and the 3 steps there are: 9
    // shows 3 and -2 shows none. The result and the units appear only when all steps are shown, so
    // 2 hides them while 3 and 9 show them.
    const struct {
        std::optional<int> shown;
        int steps;
        bool result;
    } cases[] = {{std::nullopt, 3, true}, {0, 0, false}, {2, 2, false}, {3, 3, true}, {9, 3, true}, {-2, 0, false}};
    for (const auto &c : cases) {
        auto *view = place(new ExerciseView(exercise, c.shown), QRect(0, 0, 600, 800));
        settle();
        EXPECT_EQ(view->shownSteps(), c.steps);
        // The pattern takes one digit after the prefix and nothing more, so parts inside a step,
        // such as math-step-latex, are not counted as steps.
        EXPECT_EQ(view->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^math-step-\\d$"))).size(), c.steps);
        EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("math-result")) != nullptr, c.result);
        EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("math-units")) != nullptr, c.result);
        // What is given and what is asked stay visible even with no steps shown.
        EXPECT_TRUE(view->findChild<QWidget *>(QStringLiteral("math-givens")));
        delete view;
    }
    // A step with a "$" is math text; without, a display formula.
    auto *view = place(new ExerciseView(exercise), QRect(0, 0, 600, 800));
    settle();
    // The labels "Datos:", "Incógnita:" and "Resultado:" keep their width beside the chips and the result.
    for (const char *row : {"math-givens", "math-result"}) {
        // Direct children only, since these are the items the row lays out; widgets nested inside
        // them would overlap their parents.
        const QList<QWidget *> items = view->findChild<QWidget *>(QLatin1String(row))->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        ASSERT_GE(items.size(), 2) << row;
        for (qsizetype a = 0; a < items.size(); ++a) {
            // An item must get the width it asks for, up to 500 of the view's 600. One that asks
            // for 80 needs 80, while one that asks for 700 passes with 500, as it could not fit
            // whole.
            EXPECT_GE(items[a]->width(), std::min(items[a]->sizeHint().width(), 500)) << row << " " << a;
            for (qsizetype b = a + 1; b < items.size(); ++b)
                EXPECT_FALSE(items[a]->geometry().intersects(items[b]->geometry())) << row << " " << a << " " << b;
            // One line, centred vertically.
            EXPECT_NEAR(items[a]->geometry().center().y(), items[0]->geometry().center().y(), 1) << row << " " << a;
        }
    }
    // The casts test the class of the widget, not just its presence: both kinds share the object
    // name, and a cast to the wrong class gives null.
    EXPECT_TRUE(qobject_cast<Formula *>(view->findChild<QWidget *>(QStringLiteral("math-step-0"))->findChild<QWidget *>(
        QStringLiteral("math-step-latex"))));
    EXPECT_TRUE(qobject_cast<MathMarkdown *>(view->findChild<QWidget *>(QStringLiteral("math-step-1"))->findChild<QWidget *>(
        QStringLiteral("math-step-latex"))));
    delete view;
    // Without steps: the result at once.
    auto *bare = place(new ExerciseView(MathExercise::fromJson(obj(QStringLiteral(R"({"result":"$5$"})")))),
                       QRect(0, 0, 600, 400));
    // With no steps there is nothing left to hold back, so the result shows. The row of givens is
    // missing because this exercise has neither givens nor an unknown.
    EXPECT_TRUE(bare->findChild<QWidget *>(QStringLiteral("math-result")));
    EXPECT_FALSE(bare->findChild<QWidget *>(QStringLiteral("math-givens")));
    delete bare;
    // The unknown alone: its label, and no "Datos:" heading nothing.
    auto *unknownOnly = place(new ExerciseView(MathExercise::fromJson(obj(QStringLiteral(R"({"statement":"S","unknown":"$x$"})")))),
                              QRect(0, 0, 600, 400));
    QStringList labels;
    for (ElidedLabel *label : unknownOnly->findChild<QWidget *>(QStringLiteral("math-givens"))->findChildren<ElidedLabel *>())
        labels << label->text();
    // The whole list is compared, so an extra heading would fail the test as well as a missing
    // one.
    EXPECT_EQ(labels, QStringList{QStringLiteral("Incógnita:")});
    delete unknownOnly;
}

TEST_F(MathPageScreenTest, oneActionAtATimeAndItsFailureShowsAsTheErrorText)
{
    page->math = obj(QStringLiteral(R"({"transcript":%1})").arg(transcriptOf(kMarkdown, 3, false)));
    open();
    // A page image that takes a while, then fails with a format error.
    bool release = false;
    // The wait yields to the event loop every 5 ms, so the test can look at the screen while the
    // action is still running. It ends when the test sets the flag, which is captured by reference
    // and must outlive the coroutine.
    math_data::mathPageImage() = [&release](NotePagePtr) -> QCoro::Task<QString> {
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        throw FormatError(QStringLiteral("La página es demasiado grande para leerla."));
    };
    // The page's data as text, compared after the failure: a reading that fails must leave the
    // stored transcript as it was.
    const std::string before = json::write(page->math);
    tap(find<AppButton>(QStringLiteral("math-reread")));
    settle();
    // Holds the name of the action under way and is empty when there is none. The button of that
    // action shows as busy, and the other actions are inactive until it ends.
    EXPECT_EQ(screen->_running, QStringLiteral("read"));
    EXPECT_TRUE(shows(QStringLiteral("math-progress")));
    EXPECT_TRUE(find<AppButton>(QStringLiteral("math-reread"))->isBusy());
    EXPECT_FALSE(find<AppButton>(QStringLiteral("math-explain"))->isActive());
    EXPECT_FALSE(find<AppButton>(QStringLiteral("math-correct"))->isActive());
    // The switch stays usable.
    const bool general = controller->library().mathGeneral;
    // Changing the setting in the middle of an action must neither be refused nor disturb the
    // action, so both the setting and the running name are checked afterwards.
    tap(find<ToggleSwitch>(QStringLiteral("math-general-switch")));
    settle();
    EXPECT_NE(controller->library().mathGeneral, general);
    EXPECT_EQ(screen->_running, QStringLiteral("read"));
    release = true;
    // The failure arrives through the event loop, so the end of the action is waited for before
    // the error is looked up.
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_running.has_value(); }));
    settle();
    // A FormatError carries a sentence meant for the user and is shown word for word. The plain
    // exception below says "socket", which must not reach the screen, so the general sentence
    // takes its place.
    EXPECT_EQ(find<InlineMessage>(QStringLiteral("math-error"))->messageText()->text(),
              QStringLiteral("La página es demasiado grande para leerla."));
    EXPECT_EQ(json::write(page->math), before);

    // Any other failure: the general sentence; the next action clears the error.
    (void)screen->_run(QStringLiteral("explain"), []() -> QCoro::Task<void> {
        // The co_return after it is not reached, but it makes the lambda a coroutine. Without it
        // the exception would be thrown by the call itself, not carried by the task that _run
        // waits for.
        throw std::runtime_error("socket");
        co_return;
    });
    settle();
    EXPECT_EQ(find<InlineMessage>(QStringLiteral("math-error"))->messageText()->text(),
              QStringLiteral("No se pudo completar. Revisa la conexión y reintenta."));
    (void)screen->_run(QStringLiteral("explain"), []() -> QCoro::Task<void> { co_return; });
    // An action that ends well leaves no trace of the error of the one before.
    settle();
    EXPECT_FALSE(shows(QStringLiteral("math-error")));
}

// A page written with the pen, read from the screen's main button: the lines
// come back as LaTeX from this computer, with no page image made.
TEST_F(MathPageScreenTest, aPenWrittenPageIsReadIntoLinesOfLatex)
{
    // "2x+3=11", "2x=8", "x=4", as written in the marked lines.
    writeMarkedPage(0);
    bool imaged = false;
    // Notes any request for a page image. It returns an empty text, so nothing useful could come
    // from this path even if it were taken.
    math_data::mathPageImage() = [&imaged](NotePagePtr) -> QCoro::Task<QString> {
        imaged = true;
        co_return QString();
    };
    open();
    tap(find<AppButton>(QStringLiteral("math-read")));
    ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_running.has_value(); }));
    settle();
    EXPECT_FALSE(imaged);
    EXPECT_FALSE(shows(QStringLiteral("math-error")));
    EXPECT_TRUE(shows(QStringLiteral("math-transcript")));
    EXPECT_TRUE(shows(QStringLiteral("math-explain")));
    // Each written line becomes a formula between "$" signs, and a blank line separates them.
    EXPECT_EQ(math_data::mathMarkdownOf(*page), QStringLiteral("$2x+3=11$\n\n$2x=8$\n\n$x=4$"));
}

TEST_F(MathPageScreenTest, aHandCorrectionIsStoredAsReturned)
{
    // Made at revision 2 while the ink is at 3, and with one doubt listed, so the test can see
    // what a correction does to both.
    page->math = obj(QStringLiteral(R"({"transcript":%1})").arg(transcriptOf(kMarkdown, 2, false, QStringLiteral(R"(["u"])"))));
    open();
    EXPECT_TRUE(shows(QStringLiteral("math-stale")));
    tap(find<AppButton>(QStringLiteral("math-correct")));
    settle();
    // The LaTeX editor is pushed with the present markdown.
    auto *field = navigator->findChild<AppTextField *>(QStringLiteral("latex-editor-field"));
    // Searched from the navigator, because the editor is a page of its own on top of the math
    // screen.
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), kMarkdown);
    field->setText(QStringLiteral("$2x = 8$"));
    settle();
    QTest::mouseClick(navigator->findChild<QWidget *>(QStringLiteral("latex-editor-save")), Qt::LeftButton);
    settle();
    // Saving reaches the page through the event loop. The old transcript is there from the start,
    // so the lookups find a value while the wait goes on.
    ASSERT_TRUE(test_env::waitUntil([&] { return page->math.at("transcript").at("markdown") == json::Value("$2x = 8$"); }));
    settle();
    const json::Object t = page->math.at("transcript").as_object();
    EXPECT_EQ(t.at("markdown"), json::Value("$2x = 8$"));
    // The edited mark is what ends the stale state: the text now comes from a person, not from an
    // older reading of the ink. The list of doubts is kept as it was.
    EXPECT_EQ(t.at("edited"), json::Value(true));
    EXPECT_EQ(t.at("uncertainties").get_array().size(), 1u);
    EXPECT_FALSE(shows(QStringLiteral("math-stale")));
    EXPECT_EQ(find<MathMarkdown>(QStringLiteral("math-transcript"))->text(), QStringLiteral("$2x = 8$"));
}

TEST_F(MathPageScreenTest, theEditorOpensItOnThePageShownOfAMathNotebookOnly)
{
    const QString dir = QString::fromLocal8Bit(qgetenv("VELORA_TEST_BIN")) + QStringLiteral("/screenshots/math");
    QDir().mkpath(dir);
    const auto shoot = [&](const QString &name) {
        QImage img(window->size(), QImage::Format_ARGB32_Premultiplied);
        // A new image holds undefined pixels, so it is cleared before the window is drawn on it.
        img.fill(Qt::transparent);
        window->render(&img);
        ASSERT_TRUE(img.save(dir + u'/' + name + QStringLiteral(".png")));
    };
    page->math = obj(QStringLiteral(R"({"transcript":%1,"explanation":%2})")
                         .arg(transcriptOf(kMarkdown, 3, false), explanationOf(kMarkdown, true)));
    for (const bool dark : {false, true}) {
        // Theme and language are set before the widgets are built, so that these take their
        // colours and texts from them.
        theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
        for (const char *language : {"es", "en"}) {
            app_language::appLanguage().setValue(QString::fromLatin1(language));
            const QString suffix = (dark ? QStringLiteral("_dark_") : QStringLiteral("_light_")) + QLatin1String(language);
            window->resize(1200, 900);
            // Built here and not with open(), because the math page must be reached from the
            // editor's own button. The fixture's screen pointer is therefore not set, and the page
            // is taken from the top of the navigator.
            navigator.reset(place(new core::Navigator(new QWidget), QRect(0, 0, 1200, 900)));
            (void)navigator->push(new EditorScreen(*controller, notebook, page));
            settle();
            QWidget *action = navigator->findChild<QWidget *>(QStringLiteral("editor-math-page"));
            ASSERT_TRUE(action);
            shoot(QStringLiteral("editor_action") + suffix);
            tap(action);
            ASSERT_TRUE(test_env::waitUntil([&] { return qobject_cast<MathPageScreen *>(navigator->top()) != nullptr; }));
            auto *opened = qobject_cast<MathPageScreen *>(navigator->top());
            // The screen must receive the very same page and notebook objects, so that what it
            // stores lands in the library the editor shows.
            EXPECT_EQ(opened->page(), page);
            EXPECT_EQ(opened->notebook(), notebook);
            settle();
            shoot(QStringLiteral("page_from_editor") + suffix);
        }
    }
    // Theme and language belong to the whole process, so the loop's last values, dark and English,
    // would stay in force for what comes next.
    theme::install(theme::buildLightTheme(), false);
    app_language::appLanguage().setValue(QStringLiteral("es"));

    // A notebook that is not a math notebook has no such action.
    NotebookPtr plain = controller->addNotebook(QStringLiteral("Historia"), 0xFF336699, std::nullopt);
    // Opened without naming a page, since the action depends on the kind of notebook alone.
    auto *editor = place(new EditorScreen(*controller, plain), QRect(0, 0, 900, 1000));
    settle();
    EXPECT_FALSE(editor->findChild<QWidget *>(QStringLiteral("editor-math-page")));
    delete editor;
}

TEST_F(MathPageScreenTest, screenshots)
{
    const QString dir = QString::fromLocal8Bit(qgetenv("VELORA_TEST_BIN")) + QStringLiteral("/screenshots/math-page");
    QDir().mkpath(dir);
    const QString explained = QStringLiteral(R"({"transcript":%1,"explanation":%2})")
                                  .arg(transcriptOf(kMarkdown, 3, false), explanationOf(kMarkdown, true, QStringLiteral("Se dejó «x» como está.")));
    // Most states follow from the page's data. Being busy and having failed are kept by the
    // screen, not the page, so those two are set by a function once the screen is open.
    const struct {
        const char *name;
        QString math;
        std::function<void(MathPageScreen &)> after;
    } states[] = {
        {"unread", QString(), {}},
        {"read_warnings", QStringLiteral(R"({"transcript":%1})").arg(transcriptOf(kMarkdown, 2, false,
            QStringLiteral(R"(["Leído con OCR: revisa exponentes, raíces, fracciones y símbolos."])"))), {}},
        {"explained", explained, {}},
        {"busy", QStringLiteral(R"({"transcript":%1})").arg(transcriptOf(kMarkdown, 3, false)),
         [](MathPageScreen &s) {
             // No action is started, so the state holds still for the picture. Setting the field
             // changes nothing on screen by itself; the rebuild draws it.
             s._running = QStringLiteral("explain");
             s.rebuild();
         }},
        {"error", QString(), [](MathPageScreen &s) {
             s._error = QStringLiteral("Sin el servicio de lectura de fórmulas no se puede leer escritura a mano. Escribe la "
                                       "página en LaTeX con «Escribirla yo en LaTeX».");
             s.rebuild();
         }},
    };
    int written = 0;
    for (const bool dark : {false, true}) {
        theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
        for (const char *language : {"es", "en"}) {
            app_language::appLanguage().setValue(QString::fromLatin1(language));
            for (const auto &state : states) {
                // A wide and a narrow layout. The narrow one is taller, as the same content wraps
                // to more lines; the file name tells them apart at a width of 600.
                for (const auto &[width, height] : {std::pair{1200, 1500}, std::pair{480, 1900}}) {
                    page->math = state.math.isEmpty() ? json::Object() : obj(state.math);
                    open(QSize(width, height));
                    ASSERT_TRUE(screen);
                    if (state.after)
                        state.after(*screen);
                    settle();
                    QImage img(window->size(), QImage::Format_ARGB32_Premultiplied);
                    img.fill(Qt::transparent);
                    window->render(&img);
                    const QString file = QStringLiteral("%1/%2_%3_%4_%5.png")
                                             .arg(dir, QLatin1String(state.name), width > 600 ? QStringLiteral("wide") : QStringLiteral("narrow"),
                                                  dark ? QStringLiteral("dark") : QStringLiteral("light"), QLatin1String(language));
                    ASSERT_TRUE(img.save(file)) << file.toStdString();
                    ++written;
                    // In the busy state no action exists that would clear this, so it is cleared
                    // by hand before the next round replaces the screen.
                    screen->_running.reset();
                }
            }
        }
    }
    // Five states, two sizes, two themes and two languages: 5 × 2 × 2 × 2 = 40.
    EXPECT_EQ(written, 40);
}

// The reading of a pen page as the student sees it after the main button:
// each line typeset, and what the reader was unsure of listed for checking.
TEST_F(MathPageScreenTest, aPenPageReadingScreenshots)
{
    const QString dir = QString::fromLocal8Bit(qgetenv("VELORA_TEST_BIN")) + QStringLiteral("/screenshots/math-page");
    QDir().mkpath(dir);
    // "2x+3=11", "2x=8", "x=4", then a scribble the reader cannot make out.
    writeMarkedPage(0);
    // Three strokes of 12 points each, all within 15 units of (85, 385) along both axes, so they
    // lie over one another as a single tangle. The first point of the first stroke is (85, 400),
    // as sin 0 is 0 and cos 0 is 1. The formula has no random part, so the doubt is the same in
    // every run.
    for (int k = 0; k < 3; ++k) {
        auto scribble = std::make_shared<InkStroke>();
        for (int i = 0; i < 12; ++i) {
            scribble->points.push_back(QPointF(70 + 15 + 15 * std::sin(i * 2.9 + k), 370 + 15 + 15 * std::cos(i * 4.1 + 2 * k)));
            // A stroke lasts 110 ms and the next one starts 400 ms after it began, which leaves a
            // pause of 290 ms. The base is later than the times of the page's other strokes, so
            // the scribble counts as written last.
            scribble->times.push_back(1'700'001'000'000 + k * 400 + i * 10);
        }
        page->strokes.push_back(scribble);
    }
    int written = 0;
    for (const bool dark : {false, true}) {
        theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
        for (const char *language : {"es", "en"}) {
            SCOPED_TRACE(std::string(dark ? "dark " : "light ") + language);
            app_language::appLanguage().setValue(QString::fromLatin1(language));
            // The reading of the round before is dropped, or the main reading button would not be
            // there to tap.
            page->math = json::Object();
            open(QSize(1000, 1300));
            ASSERT_TRUE(screen);
            tap(find<AppButton>(QStringLiteral("math-read")));
            ASSERT_TRUE(test_env::waitUntil([&] { return !screen->_running.has_value(); }));
            settle();
            const QString markdown = math_data::mathMarkdownOf(*page).value_or(QString());
            // The first three lines must be exact. Of the fourth only the opening "$" is required,
            // since what the reader makes of a scribble is not fixed.
            EXPECT_TRUE(markdown.startsWith(QStringLiteral("$2x+3=11$\n\n$2x=8$\n\n$x=4$\n\n$"))) << markdown.toStdString();
            EXPECT_EQ(find<MathMarkdown>(QStringLiteral("math-transcript"))->text(), markdown);
            ASSERT_TRUE(shows(QStringLiteral("math-uncertain")));
            // Read on this computer, said so; the doubt names the fourth line
            // in the UI language, in signs as written, not LaTeX names.
            const bool english = language == std::string_view("en");
            const QString doubts = find<InlineMessage>(QStringLiteral("math-uncertain"))->messageText()->text();
            // One doubt a line, each on a line of its own.
            EXPECT_TRUE(doubts.startsWith(english ? QStringLiteral("Read on this computer. Check what could not be read "
                                                                   "with confidence:\nLine 4: ")
                                                  : QStringLiteral("Se leyó en este equipo. Revisa lo que no se leyó con "
                                                                   "seguridad:\nLínea 4: ")))
                << doubts.toStdString();
            EXPECT_EQ(doubts.contains(QStringLiteral("Línea")), !english) << doubts.toStdString();
            // No AI took part in this reading, so the message must not name it in either language.
            EXPECT_FALSE(doubts.contains(QStringLiteral("IA")) || doubts.contains(QStringLiteral("AI"))) << doubts.toStdString();
            // A backslash would mean that a LaTeX command name had slipped into a sentence meant
            // for the student.
            EXPECT_FALSE(doubts.contains(u'\\')) << doubts.toStdString();
            QImage img(window->size(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            window->render(&img);
            const QString file = QStringLiteral("%1/pen_reading_%2_%3.png")
                                     .arg(dir, dark ? QStringLiteral("dark") : QStringLiteral("light"), QLatin1String(language));
            ASSERT_TRUE(img.save(file)) << file.toStdString();
            ++written;
        }
    }
    EXPECT_EQ(written, 4);
}
