// Renders the math views, the editor and its keyboard in both themes, both
// languages and at device pixel ratios 1 and 2 to PNG files under
// <build>/screenshots/math-text/ for review.
#include "math/formula_corpus.h"
#include "math/latex_editor.h"
#include "math/math_text.h"

#include "app_language.h"
#include "ui/app_colors.h"
#include "ui/components/app_text.h"
#include "ui/theme.h"
#include "ui/widget_fixture.h"

#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Builds one markdown page from keyboardTable(): a heading per group, then its keys joined on one
// line as label and formula. The keys of "Bloques" get a line each, because their templates bring
// their own dollars.
QString sheetOfTemplates()
{
    QString out = QStringLiteral("## Plantillas del teclado\n");
    for (const math_text::LatexGroup &g : math_text::keyboardTable()) {
        out += QStringLiteral("### ") + g.name + QLatin1Char('\n');
        QStringList line;
        for (const math_text::LatexKey &k : g.keys) {
            QString t = k.latexTemplate;
            // The caret marker becomes an "x", so "\frac{|}{}" is drawn as "\frac{x}{}". A
            // template without a marker gives -1 and stays as it is.
            const int at = math_text::caretMarker(t);
            if (at >= 0)
                t = t.left(at) + QStringLiteral("x") + t.mid(at + 1);
            // Trimming takes the line breaks off "\n$$|$$\n", so the number and the formula share
            // a source line: "2 → $$x$$".
            if (g.name == QLatin1String("Bloques"))
                out += QStringLiteral("%1 → ").arg(k.label.contains(QLatin1String("$$")) ? 2 : 1) + t.trimmed() + QLatin1Char('\n');
            else
                line << k.label + QStringLiteral(" $") + t + QLatin1Char('$');
        }
        // The list is empty for "Bloques", whose keys went straight into out.
        if (!line.isEmpty())
            out += line.join(QStringLiteral("   ")) + QLatin1Char('\n');
    }
    return out;
}

// Cuts the corpus into pages of 24 with 1-based, inclusive headings. 50 formulas would give 1–24,
// 25–48 and a short last page 49–50; an empty corpus gives no page at all.
QStringList sheetsOfCorpus()
{
    const QStringList corpus = formulaCorpus();
    QStringList pages;
    for (int start = 0; start < corpus.size(); start += 24) {
        QString page = QStringLiteral("## Fórmulas %1–%2\n").arg(start + 1).arg(std::min<int>(start + 24, corpus.size()));
        for (int i = start; i < std::min<int>(start + 24, corpus.size()); i += 2) {
            // One formula of each pair in text style within a line, the other on its own.
            page += QStringLiteral("%1. $%2$\n").arg(i + 1).arg(corpus[i]);
            // With an odd number of formulas the last one has no partner. The display formula
            // carries no number of its own: it is the one after the number printed above it.
            if (i + 1 < corpus.size())
                page += QStringLiteral("$$%1$$\n").arg(corpus[i + 1]);
        }
        pages << page;
    }
    return pages;
}

// Each formula with braces, arrays, frames, struck atoms, arrows, lines and
// accented text within a line and on its own.
QString sheetOfStructures()
{
    QString page = QStringLiteral("## Llaves, tablas, marcos, tachados, flechas y líneas\n");
    const QStringList formulas = structureFormulas();
    // The formula goes in with the last arg(), which fills both %2 at once, so a percent sign
    // inside a formula is not taken for a place marker.
    for (int i = 0; i < formulas.size(); ++i)
        page += QStringLiteral("%1. $%2$\n$$%2$$\n").arg(i + 1).arg(formulas[i]);
    return page;
}

// Besides well-formed markdown this holds input that stays text: an escaped dollar, a fraction
// with an unclosed brace and a heading with seven marks.
const QString kSample = QStringLiteral(
    "# Derivada de un producto\n"
    "Si $f$ y $g$ son derivables, entonces **la derivada del producto** es\n"
    "$$(fg)' = f'g + fg'$$\n"
    "- Para $f(x) = x^2 \\sin x$ se obtiene $f'(x) = 2x\\sin x + x^2\\cos x$.\n"
    "* Una fracción en línea, $\\frac{a+b}{2}$, crece la línea sin salirse de ella; el texto que la rodea sigue en la "
    "misma línea y envuelve junto con las fórmulas.\n"
    "## Casos\n"
    "$$|x| = \\begin{cases} x & x \\ge 0 \\\\ -x & x < 0 \\end{cases}$$\n"
    "Un precio de \\$5 no es una fórmula; $\\frac{1$ no se entiende y se muestra tal cual.\n"
    "####### Siete almohadillas no son un título\n"
    "$$\\sum_{k=1}^{n} k^2 = \\frac{n(n+1)(2n+1)}{6} \\qquad \\int_0^1 x^2\\,dx = \\frac{1}{3} \\qquad "
    "\\left(\\begin{matrix} 1 & 2 & 3 \\\\ 4 & 5 & 6 \\\\ 7 & 8 & 9 \\end{matrix}\\right)$$\n");

class MathTextScreenshots : public UiTest {
protected:
    // Shows content in a fresh window of that size and saves it at both
    // pixel ratios; the page shows the theme's background and ink.
    void shoot(QWidget *content, QSize size, const QString &name, const std::function<void()> &after = {})
    {
        // Replacing the window destroys the one before it together with its content. Callers hand
        // over a widget without a parent, and setParent() below makes this window its owner.
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        window->resize(size);
        content->setParent(window.get());
        content->setGeometry(window->rect());
        window->show();
        // A failed ASSERT leaves only shoot(), not the test that called it. The images it skips
        // then show up as a shortfall in the final count of written.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        // The callback runs once the content is on screen, and the second settle() lets its
        // changes take effect before rendering.
        if (after)
            after();
        settle();
        for (int ratio : {1, 2}) {
            // The image is sized in device pixels, while its pixel ratio keeps painting in logical
            // ones: 1000 by 640 at ratio 2 gives 2000 by 1280. A new QImage has undefined content,
            // hence the fill.
            QImage img(window->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(ratio);
            img.fill(Qt::transparent);
            window->render(&img);
            const QString file = QStringLiteral("%1/%2_%3_%4@%5x.png").arg(dir, name, theme, lang).arg(ratio);
            ASSERT_TRUE(img.save(file)) << file.toStdString();
            ++written;
            if (ratio == 1) {
                EXPECT_EQ(img.pixelColor(1, 1), AppColorContext::colors(window.get()).background) << file.toStdString();
            }
        }
    }

    QString dir, theme, lang;
    int written = 0;
};

TEST_F(MathTextScreenshots, SheetsMarkdownAndEditor)
{
    dir = QString::fromLocal8Bit(qgetenv("VELORA_TEST_BIN")) + QStringLiteral("/screenshots/math-text");
    // QImage::save() creates no folders, so this has to come before the first shot.
    QDir().mkpath(dir);
    const QStringList corpusPages = sheetsOfCorpus();
    for (const bool dark : {false, true}) {
        theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const char *language : {"es", "en"}) {
            lang = QLatin1String(language);
            // Theme and language are set before the widgets of this round are built.
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(lang);

            auto page = [](const QString &text) {
                auto *w = new QWidget;
                auto *l = new QVBoxLayout(w);
                l->setContentsMargins(24, 24, 24, 24);
                l->addWidget(new MathMarkdown(text));
                l->addStretch(1);
                return w;
            };
            shoot(page(sheetOfTemplates()), QSize(1000, 640), QStringLiteral("sheet_templates"));
            for (int i = 0; i < corpusPages.size(); ++i)
                shoot(page(corpusPages[i]), QSize(900, 1500), QStringLiteral("sheet_formulas_%1").arg(i + 1));
            shoot(page(sheetOfStructures()), QSize(900, 1700), QStringLiteral("sheet_structures"));
            shoot(page(kSample), QSize(720, 820), QStringLiteral("markdown"));
            auto *narrowColumn = new QWidget;
            auto *nl = new QVBoxLayout(narrowColumn);
            nl->setContentsMargins(16, 16, 16, 16);
            nl->addWidget(new MathMarkdown(kSample, math_text::readingStyle()));
            nl->addStretch(1);
            shoot(narrowColumn, QSize(360, 1100), QStringLiteral("markdown_narrow"));

            for (const auto &[width, height, kind] : {std::tuple{1200, 900, "wide"}, std::tuple{720, 1200, "narrow"}}) {
                for (int group = 0; group < int(math_text::keyboardTable().size()); ++group) {
                    auto *editor = new LatexEditor(QStringLiteral("Transcripción"),
                                                   QStringLiteral("# Ejercicio 3\nResuelve $x^2 - 5x + 6 = 0$.\n"
                                                                  "$$x = \\frac{5 \\pm \\sqrt{25 - 24}}{2}$$\n"
                                                                  "- Soluciones: $x_1 = 3$, $x_2 = 2$"));
                    // The group is chosen in the callback, when the editor is already shown. The
                    // captured pointer is still good there, since the window owning the editor is
                    // replaced only by the next shoot().
                    shoot(editor, QSize(width, height), QStringLiteral("editor_%1_group%2").arg(QLatin1String(kind)).arg(group + 1),
                          [editor, group] { editor->keyboard()->chooseGroup(group); });
                }
            }
        }
    }
    // Two themes, two languages and two ratios, times the templates and structures sheets, the
    // corpus pages, the two markdown pages and 12 editor shots (two sizes by six groups). Three
    // corpus pages would give 8 × 19 = 152.
    EXPECT_EQ(written, 2 * 2 * 2 * (2 + int(corpusPages.size()) + 2 + 12));
}

} // namespace
