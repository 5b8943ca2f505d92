// The math study screen over 12 math notebooks of 25 explained pages (600
// exercises, 900 formulas) until its first frame; a formula rated until the
// next formula's frame; and the page screen of a page with 10 exercises of 8
// steps until its first frame.
#include "controller.h"
#include "math/math_page_screen.h"
#include "math/math_study.h"
#include "storage.h"
#include "hash/stable_hash.h"
#include "ui/app_motion.h"
#include "build_paths.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const bool assetsFound = [] {
    // Only an unset or empty variable is filled in, so a folder chosen by whoever starts the
    // program wins. It happens before main, ahead of every benchmark.
    if (qEnvironmentVariableIsEmpty("VELORA_ASSET_DIR"))
        qputenv("VELORA_ASSET_DIR", VELORA_BENCH_ASSET_DIR);
    return true;
}();

void settle()
{
    // The benchmarks below rely on this to lay out new widgets, and to finish work left by deleted
    // ones before the next round. Three rounds let events posted by other events run too.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// n numbers the exercise and the unknown in its steps: n = 4 with s = 2 gives the step x_{4} = 2.
// The one issue points at step 0, so steps should be at least 1; the callers pass 4 and 8.
QString exerciseJson(int n, int steps)
{
    QStringList list;
    for (int s = 0; s < steps; ++s)
        list << QStringLiteral(R"({"latex":"x_{%1} = %2","explanation":"Se resta $%2$ en ambos lados.","origin":"notes"})").arg(n).arg(s);
    return QStringLiteral(R"({"title":"Ejercicio %1","statement":"Resuelve $2x + %1 = 11$.","givens":["$a = %1$"],"unknown":"$x$",)"
                          R"("steps":[%2],"result":"$x = %1$","unitsCheck":"Sin unidades.","issues":[{"step":0,"problem":"Revisa el signo."}]})")
        .arg(n)
        .arg(list.join(u','));
}

// A page's math data: a current explanation with the exercises and formulas given.
json::Object explainedPage(const QString &markdown, const QStringList &exercises, const QStringList &formulas)
{
    // The four-argument arg() fills all places in one pass, so a %1 inside the markdown or the
    // formulas would not be replaced again. The markdown is written by the JSON writer, which adds
    // the quotes and escapes, so %1 stands without quotes. The source is the fingerprint of that
    // same markdown, tying the explanation to the transcript.
    const QString text = QStringLiteral(R"({"transcript":{"markdown":%1,"uncertainties":[],"inkRevision":0,"edited":true,"at":"x"},)"
                                        R"("explanation":{"source":"%2","general":true,"result":{"exercises":[%3],"formulas":[%4]},"at":"x"}})")
                             .arg(QString::fromStdString(json::write(json::val(markdown))), stable_hash::fingerprint(markdown),
                                  exercises.join(u','), formulas.join(u','));
    return json::parse(text.toStdString()).as_object();
}

std::unique_ptr<NotesController> mathLibrary(const QString &folder)
{
    auto controller = std::make_unique<NotesController>(FileLibraryStore::at(folder), Library());
    // Counts on across all notebooks, from 0 to 899 (12 × 25 × 3), so no two formulas share a name
    // or LaTeX.
    int formula = 0;
    for (int b = 0; b < 12; ++b) {
        NotebookPtr book = controller->addNotebook(QStringLiteral("Cálculo %1").arg(b + 1), 0xFF336699, std::nullopt);
        book->kind = NotebookKind::math;
        // Tops up the pages a new notebook already has, so the index p below is valid up to 24.
        while (book->pages.size() < 25)
            controller->addPage(*book);
        for (int p = 0; p < 25; ++p) {
            QStringList formulas;
            for (int f = 0; f < 3; ++f, ++formula)
                formulas << QStringLiteral(R"({"name":"Fórmula %1","latex":"y_{%1} = m x + b","meaning":"Una recta.","origin":"notes"})").arg(formula);
            // The markdown is unique to each page: b = 2 and p = 3 give $p_{53}$. The exercise
            // numbers repeat in each notebook: page 3 holds 6 and 7. Two on each of 300 pages make
            // the 600 checked below.
            book->pages[size_t(p)]->math = explainedPage(QStringLiteral("$p_{%1}$").arg(b * 25 + p),
                                                         {exerciseJson(2 * p, 4), exerciseJson(2 * p + 1, 4)}, formulas);
        }
    }
    return controller;
}

void BM_MathStudyFirstFrame(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    // The library is built once and the window shown before the loop, so a round times only the
    // making and painting of the screen.
    auto controller = mathLibrary(folder.path());
    QWidget window;
    window.resize(1200, 1000);
    window.show();
    for (auto _ : state) {
        auto *screen = new MathStudyScreen(*controller, &window);
        screen->setGeometry(window.rect());
        screen->show();
        settle();
        window.repaint();
        // The count and the deletion are paused out of the time. Settling after the deletion
        // leaves the next screen an empty window with no events pending from this one.
        state.PauseTiming();
        if (math_study::mathItems(screen->_books()).size() != 600)
            state.SkipWithError("not 600 exercises");
        delete screen;
        settle();
        state.ResumeTiming();
    }
    // The last screen has been deleted by now, so nothing shows the controller's data when it is
    // disposed; the temporary folder goes later, as it was declared earlier.
    controller->dispose();
}
BENCHMARK(BM_MathStudyFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FormulaRatingToNextFrame(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    auto controller = mathLibrary(folder.path());
    QWidget window;
    window.resize(1200, 1000);
    window.show();
    auto *screen = new MathStudyScreen(*controller, &window);
    screen->setGeometry(window.rect());
    screen->show();
    // The tab and the review mode are set directly on the members, so rebuild() must follow for
    // the screen to show them.
    screen->_tab = QStringLiteral("formulas");
    screen->_review->anyway = true; // never runs out of formulas
    screen->rebuild();
    settle();
    // Every formula of the library must be in the review, or the times would belong to a smaller
    // set.
    if (screen->findChild<FormulaReview *>()->pairs().size() != 900)
        state.SkipWithError("not 900 formulas");
    for (auto _ : state) {
        // Looked up again in each round, not kept from the last one, so a review replaced by a
        // rebuild is not used after its deletion.
        FormulaReview *review = screen->findChild<FormulaReview *>();
        const auto pairs = review->pairs();
        // next is reduced to a valid index by the remainder: with 900 pairs, 899 picks the last
        // and 900 starts again at the first.
        review->_rate(pairs[review->session().next % pairs.size()], Rating::good);
        settle();
        window.repaint();
    }
    // The screen holds a reference to the controller, so it is deleted first.
    delete screen;
    controller->dispose();
}
BENCHMARK(BM_FormulaRatingToNextFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MathPageFirstFrame(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    QTemporaryDir folder;
    auto controller = std::make_unique<NotesController>(FileLibraryStore::at(folder.path()), Library());
    NotebookPtr book = controller->addNotebook(QStringLiteral("Física"), 0xFF336699, std::nullopt);
    book->kind = NotebookKind::math;
    QStringList exercises;
    // Ten exercises of eight steps put 80 steps on the one page; the empty list below means no
    // formulas are drawn with them.
    for (int e = 0; e < 10; ++e)
        exercises << exerciseJson(e, 8);
    book->pages.front()->math = explainedPage(QStringLiteral("$v = d / t$"), exercises, {});
    QWidget window;
    window.resize(1200, 1000);
    window.show();
    for (auto _ : state) {
        auto *screen = new MathPageScreen(*controller, book, book->pages.front(), &window);
        screen->setGeometry(window.rect());
        screen->show();
        settle();
        window.repaint();
        state.PauseTiming();
        // An ExerciseView must exist for each of the ten exercises, which shows that the page's
        // JSON was read and the whole page built.
        if (screen->findChildren<ExerciseView *>().size() != 10)
            state.SkipWithError("not 10 exercises");
        delete screen;
        settle();
        state.ResumeTiming();
    }
    controller->dispose();
}
BENCHMARK(BM_MathPageFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
