// The client's side of practice and the check of one's own work: a keystroke
// in the work field of "Mi error" (15 steps typed) until its frame; the
// practice screen rebuilt after a reply, with 30 stored exercises; and the
// verdict of a 15-step check built and painted.
#include "controller.h"
#include "math/math_study.h"
#include "storage.h"
#include "ui/app_motion.h"
#include "ui/components/app_text_field.h"
#include "ui/components/text_controller.h"
#include "build_paths.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The lambda runs while the program's globals are initialised, before main, so the variable is set
// before any benchmark builds a widget. The bool only gives the lambda something to initialise.
const bool assetsFound = [] {
    // A folder already set in the environment is kept; the build's own path is only the fallback.
    if (qEnvironmentVariableIsEmpty("VELORA_ASSET_DIR"))
        qputenv("VELORA_ASSET_DIR", VELORA_BENCH_ASSET_DIR);
    return true;
}();

void settle()
{
    // Handling one event can post others, such as a layout request followed by a paint, hence
    // several rounds. Deferred deletions are sent explicitly because processEvents() called
    // outside a running event loop leaves them waiting.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The numbers are chosen so that the solution is always x = n: for n = 2 the equation is 3x + 2 =
// 8, the first step 3x = 6 and the result x = 2.
QString exerciseJson(int n)
{
    return QStringLiteral(R"({"title":"Práctica %1","statement":"Resuelve $3x + %1 = %2$.","givens":[],"unknown":"$x$",)"
                          R"("steps":[{"latex":"3x = %3","explanation":"Se resta $%1$.","origin":"ai"},)"
                          R"({"latex":"x = %1","explanation":"Se divide entre $3$.","origin":"ai"}],"result":"$x = %1$",)"
                          R"("unitsCheck":"Sin unidades."})")
        .arg(n)
        .arg(4 * n)
        .arg(3 * n);
}

struct Fixture {
    // Declared first and so destroyed last: the folder is removed only after the controller that
    // stores its library there is gone.
    QTemporaryDir folder;
    std::unique_ptr<NotesController> controller;
    MathItem item;

    Fixture()
    {
        AppMotion::setAnimationsDisabled(true);
        controller = std::make_unique<NotesController>(FileLibraryStore::at(folder.path()), Library());
        NotebookPtr book = controller->addNotebook(QStringLiteral("Cálculo"), 0xFF336699, std::nullopt);
        book->kind = NotebookKind::math;
        // The item ties the exercise to the notebook's first page, where BM_PracticeAfterReply
        // later puts the stored practice.
        item = MathItem{book, MathExercise::fromJson(json::parse(exerciseJson(1).toStdString()).as_object()), book->pages.front()};
    }
};

void BM_CheckWorkKeystroke(benchmark::State &state)
{
    Fixture f;
    QWidget window;
    window.resize(1200, 1400);
    auto *screen = new MistakeScreen(*f.controller, f.item, &window);
    screen->setGeometry(window.rect());
    QStringList steps;
    for (int i = 0; i < 15; ++i)
        steps << QStringLiteral("3x + %1 = \\frac{%2}{3}").arg(i).arg(3 * i);
    // The 15 lines are put in before the window is shown and settled, so their first layout is not
    // part of any keystroke.
    screen->checkWork()->state().work->setText(steps.join(u'\n'));
    window.show();
    settle();
    auto *field = screen->findChild<AppTextField *>(QStringLiteral("math-check-work"));
    auto *edit = qobject_cast<QPlainTextEdit *>(field->editor());
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    settle();
    bool typed = false;
    for (auto _ : state) {
        // X and Backspace alternate, so the text is back to its 15 lines after every second round
        // and does not grow with the number of iterations.
        QTest::keyClick(edit, typed ? Qt::Key_Backspace : Qt::Key_X);
        typed = !typed;
        window.repaint();
        settle();
    }
}
BENCHMARK(BM_CheckWorkKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PracticeAfterReply(benchmark::State &state)
{
    Fixture f;
    QStringList list;
    // These are exercises 2 to 31, none equal to the fixture's own exercise 1.
    for (int i = 0; i < 30; ++i)
        list << exerciseJson(i + 2);
    json::Object practice;
    // The list is filed under the key computed from the fixture's exercise, and is on the page
    // before the screen is built.
    practice[math_data::practiceKey(f.item.exercise, false).toStdString()] =
        json::parse((u'[' + list.join(u',') + u']').toStdString());
    f.item.page->math["practice"] = std::move(practice);
    QWidget window;
    window.resize(1200, 1400);
    auto *screen = new PracticeScreen(*f.controller, f.item, &window);
    screen->setGeometry(window.rect());
    window.show();
    settle();
    for (auto _ : state) {
        // Clearing _busy and calling rebuild() directly puts the screen in its state after a
        // reply, with no request made.
        screen->_busy = false;
        screen->rebuild();
        window.repaint();
        settle();
    }
}
BENCHMARK(BM_PracticeAfterReply)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CheckVerdictOf15Steps(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QStringList steps;
    // Step 7, counting from 0, is the only one marked wrong, which agrees with firstError in the
    // result below. The doubled backslash stays doubled in the raw string, and the JSON parser
    // turns it into the single one LaTeX needs.
    for (int i = 0; i < 15; ++i)
        steps << QStringLiteral(R"({"ok":%1,"latex":"3x + %2 = \\frac{%3}{3}","comment":"Se resta $%2$ en ambos lados."})")
                     .arg(i == 7 ? QStringLiteral("false") : QStringLiteral("true"))
                     .arg(i)
                     .arg(3 * i);
    const json::Object result =
        json::parse(QStringLiteral(R"({"verdict":"partial","steps":[%1],"firstError":7,"correction":"Resta $7$: $3x = 14$."})")
                        .arg(steps.join(u','))
                        .toStdString())
            .as_object();
    QWidget window;
    window.resize(900, 2000);
    window.show();
    settle();
    for (auto _ : state) {
        // Each round builds a new card and deletes it, so cards do not pile up in the window.
        // Building, painting and deleting are all timed.
        auto *card = new _CheckResult(result, &window);
        card->setGeometry(0, 0, 680, 1900);
        card->show();
        window.repaint();
        settle();
        delete card;
    }
}
BENCHMARK(BM_CheckVerdictOf15Steps)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
