// Math text as the math screens show it: an explanation of about 3,000
// UTF-16 units with 60 formulas (inline and display) laid out in a column
// with an empty formula cache and with the formulas cached; a keystroke in
// the LaTeX editor until its preview is painted again, for a transcript of
// 600 and of 3,000 units; and one formula of 10 to 30 nested
// \left( ... \middle| ... \right) levels set from its text.
#include "math/latex_editor.h"
#include "math/math_text.h"
#include "math/tex_layout.h"
#include "ui/app_motion.h"
#include "ui/components/app_text_field.h"

#include <QApplication>
#include <QLayout>
#include <QPlainTextEdit>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

const bool assetsFound = [] {
    if (qEnvironmentVariableIsEmpty("VELORA_ASSET_DIR"))
        qputenv("VELORA_ASSET_DIR", VELORA_BENCH_ASSET_DIR);
    return true;
}();

const QStringList kFormulas = {
    QStringLiteral("x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}"), QStringLiteral("f'(x) = 3x^2 - 4x + 1"),
    QStringLiteral("\\int_0^1 x^2\\,dx = \\frac{1}{3}"), QStringLiteral("\\lim_{x \\to 0} \\frac{\\sin x}{x} = 1"),
    QStringLiteral("\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}"), QStringLiteral("v = 20\\,\\mathrm{m/s}"),
    QStringLiteral("\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix}"), QStringLiteral("a^2 + b^2 = c^2"),
    QStringLiteral("\\vec{F} = m\\vec{a}"), QStringLiteral("e^{i\\pi} + 1 = 0"),
};

// About `units` UTF-16 units of explanation with `formulas` formulas, every
// fifth one on its own line; each formula differs (a subscript counts it).
QString explanation(int units, int formulas)
{
    const QString prose = QStringLiteral("Luego ");
    QString out = QStringLiteral("# Resolución paso a paso\n");
    int i = 0;
    while (i < formulas || out.size() < units) {
        out += prose;
        if (i < formulas) {
            const QString f = kFormulas[i % kFormulas.size()] + QStringLiteral("\\quad (%1)").arg(i + 1);
            out += i % 5 == 4 ? QStringLiteral("\n$$") + f + QStringLiteral("$$\n") : QLatin1Char('$') + f + QStringLiteral("$. ");
            ++i;
        }
        if (i % 3 == 0)
            out += QStringLiteral("\n- ");
    }
    return out;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void layOut(QWidget &window, const QString &text)
{
    auto *md = new MathMarkdown(text, std::nullopt, &window);
    md->setGeometry(0, 0, 700, md->heightForWidth(700));
    md->show(); // the view arranges its lines and formulas
    benchmark::DoNotOptimize(md->blockRect(0));
    delete md;
}

void BM_MathTextLayout(benchmark::State &state)
{
    const bool cached = state.range(0) == 1;
    const QString text = explanation(3000, 60);
    QWidget window;
    window.resize(700, 1000);
    window.show();
    layOut(window, text); // fonts and glyph metrics loaded
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            tex::clearCache();
            state.ResumeTiming();
        }
        layOut(window, text);
    }
    state.counters["units"] = double(text.size());
    state.counters["formulas"] = 60;
    state.SetLabel(cached ? "cached" : "cold");
}
BENCHMARK(BM_MathTextLayout)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LatexEditorKeystroke(benchmark::State &state)
{
    AppMotion::setAnimationsDisabled(true);
    const int units = int(state.range(0));
    const QString text = explanation(units, units / 50);
    QWidget window;
    window.resize(1200, 900);
    LatexEditor editor(QStringLiteral("Transcripción"), text, &window);
    editor.setGeometry(window.rect());
    window.show();
    settle();
    auto *edit = qobject_cast<QPlainTextEdit *>(editor.field()->editor());
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    settle();
    // A letter typed, then taken back: each keystroke changes the text; the
    // preview is set anew, laid out, and the window's changed part painted.
    bool typed = false;
    for (auto _ : state) {
        QTest::keyClick(edit, typed ? Qt::Key_Backspace : Qt::Key_X);
        typed = !typed;
        settle();
    }
    state.counters["units"] = double(text.size());
}
BENCHMARK(BM_LatexEditorKeystroke)->Arg(600)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each level holds a letter, a bar in its middle and the next level; a
// fraction in the middle of all makes every level taller than the one inside.
QString nestedFences(int levels)
{
    QString out;
    for (int i = 0; i < levels; ++i)
        out += QStringLiteral("\\left( x_{%1} \\middle| ").arg(i);
    out += QStringLiteral("\\frac{1}{y}");
    for (int i = 0; i < levels; ++i)
        out += QStringLiteral(" \\right)");
    return out;
}

void BM_NestedFences(benchmark::State &state)
{
    const QString formula = nestedFences(int(state.range(0)));
    const tex::MathFont &font = tex::MathFont::instance();
    for (auto _ : state) {
        const tex::Layout l = tex::typesetWith(font, formula, true, 20);
        if (!l.ok)
            state.SkipWithError(l.error.toUtf8().constData());
        benchmark::DoNotOptimize(l.glyphs.data());
    }
    state.counters["units"] = double(formula.size());
}
BENCHMARK(BM_NestedFences)->Arg(10)->Arg(20)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
