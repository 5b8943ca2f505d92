// The server's math engine in process: typed text read into math text, pages
// explained with the algebra of real velora-math helpers, and the helpers'
// limits.
#include "math_engine.h"
#include "math_explain.h"
#include "math/math_notation.h"
#include "math/math_reading.h"
#include "build_paths.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {

// Baseline settings shared by the tests: the helper executable's path is set and the other fields
// keep their defaults. It returns a copy, so a test that needs one process or a tiny time limit
// changes its own copy before building an engine from it.
math_engine::Options options()
{
    math_engine::Options o;
    o.program = QString::fromUtf8(VELORA_MATH_EXE);
    return o;
}

// Runs one page through the explainer with the given engine. The title is fixed to "Página", which
// is what an exercise is called when its page has no heading of its own. Exceptions are left to
// pass through, and the bounds test relies on that.
json::Object explain(math_engine::Engine &engine, const QString &markdown, bool general, const char *language = "es")
{
    math_explain::Request r;
    r.markdown = markdown;
    r.title = QStringLiteral("Página");
    r.general = general;
    r.language = QString::fromLatin1(language);
    return math_explain::explain(r, engine);
}

// A value that is not a string becomes an empty QString, so a wrong type shows up as a failed
// comparison with both texts printed.
QString text(const json::Value &v) { return v.is_string() ? json::qstr(v.get_string()) : QString(); }

// Returns a reference into the result, so the result has to be a named object that outlives it.
// Callers keep the explained page in a local for this reason.
const json::Array &exercises(const json::Object &result) { return result.at("exercises").get_array(); }

// Collects the LaTeX of each step in page order, including steps the engine added itself.
// Positions in this list are the zero-based numbers that an issue's "step" refers to. Step LaTeX
// carries no dollar signs, unlike "unknown" and "result", which are ready-made markdown.
QStringList stepLatex(const json::Value &exercise)
{
    QStringList out;
    for (const json::Value &s : exercise.at("steps").get_array())
        out << text(s.at("latex"));
    return out;
}

} // namespace

// Typed text keeps its words and line breaks, and only the parts that read as formulas gain dollar
// signs and LaTeX. Recognised text goes through a different function, which trims lines and leaves
// "x = 4" as plain words.
TEST(MathReading, typedLinesKeepTheirOrderAndTheirFormulasBecomeLatex)
{
    // Each row holds one decision of the reader: a decimal comma becomes {,} so LaTeX does not
    // space it like a list, units turn upright after a thin space, formulas already between
    // dollars are not wrapped twice, the Spanish word "y" between two letters stays a word, and a
    // blank input comes back unchanged.
    const struct {
        const char *typed;
        const char *markdown;
    } cases[] = {
        {"Resuelve 2x + 3 = 11.\n2x = 8\nx = 4", "Resuelve $2x + 3 = 11$.\n$2x = 8$\n$x = 4$"},
        {"Ejercicio 1", "Ejercicio 1"},
        {"La velocidad es v = 20 m/s y el tiempo t = 3 s.",
         "La velocidad es $v = 20\\,\\mathrm{m/s}$ y el tiempo $t = 3\\,\\mathrm{s}$."},
        {"Calcula x² + 1 para x = 3,5", "Calcula $x^{2} + 1$ para $x = 3{,}5$"},
        {"Ya en LaTeX: $x^2$", "Ya en LaTeX: $x^2$"},
        {"Halla a y b", "Halla a y b"},
        {"  \n", "  \n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(math_reading::fromTyped(QString::fromUtf8(c.typed)), QString::fromUtf8(c.markdown)) << c.typed;
    // Only the first 20,000 units are read.
    EXPECT_EQ(math_reading::fromTyped(QString(30'000, u'a')).size(), 20'000);
    // Recognised text stays text: "$" is escaped, blank lines go.
    EXPECT_EQ(math_reading::fromRecognised(QStringLiteral("Precio 5$\n\n  x = 4  ")),
              QStringLiteral("Precio 5\\$\nx = 4"));
}

// Checks reading and writing together. Many spellings of one derivative or integral must read to
// the same structure, which is then written back in a single canonical form, so \dfrac, \mathrm d
// and spacing commands all disappear from the output.
TEST(MathNotation, derivativesIntegralsAndRootsReadInTheirUsualSpellings)
{
    // The refused rows are as important as the others. An order of 2 above and 1 below, or 2 above
    // and 3 below, contradicts itself, and an integral without its differential does not say which
    // variable is meant; none of these may be read as something else.
    const struct {
        const char *latex;
        const char *read; // the first statement written back; "" when it must not read
    } cases[] = {
        {"\\frac{d}{dx}(x^3) = 3x^2", "\\frac{d}{dx}\\left(x^{3}\\right) = 3x^{2}"},
        {"\\frac{\\mathrm d}{\\mathrm dx}(x^3) = 3x^2", "\\frac{d}{dx}\\left(x^{3}\\right) = 3x^{2}"},
        {"\\frac{\\mathrm{d}}{\\mathrm{d}x}\\left(x^3\\right) = 3x^2", "\\frac{d}{dx}\\left(x^{3}\\right) = 3x^{2}"},
        {"\\dfrac{d}{dx}\\,x^3 = 3x^2", "\\frac{d}{dx}\\left(x^{3}\\right) = 3x^{2}"},
        {"\\tfrac{\\mathrm d}{\\mathrm{dt}}(t^2) = 2t", "\\frac{d}{dt}\\left(t^{2}\\right) = 2t"},
        {"\\int x^2\\,dx = \\frac{x^3}{3} + C", "\\int x^{2}\\,dx = \\frac{x^{3}}{3} + C"},
        {"\\int x^2 dx", "\\int x^{2}\\,dx"},
        {"\\int_0^2 x\\;dx = 2", "\\int_{0}^{2} x\\,dx = 2"},
        {"\\int_{0}^{2} 3x^2 \\, \\mathrm{d}x = 8", "\\int_{0}^{2} 3x^{2}\\,dx = 8"},
        {"\\int 2x \\!\\mathrm d x = x^2", "\\int 2x\\,dx = x^{2}"},
        {"\\int 5\\,\\text{d}t = 5t", "\\int 5\\,dt = 5t"},
        {"\\sqrt{x} = 3", "\\sqrt{x} = 3"},
        // A distance over a time stays a quotient.
        {"v = \\frac{d}{t}", "v = \\frac{d}{t}"},
        // Leibniz's notation of a letter and of higher derivatives, set or
        // typed; orders that disagree are not read.
        {"\\frac{dy}{dx} = 2x", "\\frac{dy}{dx} = 2x"},
        {"\\frac{\\mathrm{d}y}{\\mathrm{d}x} = 2x", "\\frac{dy}{dx} = 2x"},
        {"\\frac{d^2y}{dx^2} = 6x", "\\frac{d^{2}y}{dx^{2}} = 6x"},
        {"\\frac{d^2}{dx^2}(x^3) = 6x", "\\frac{d^{2}}{dx^{2}}\\left(x^{3}\\right) = 6x"},
        {"\\frac{\\mathrm{d}^{2}}{\\mathrm{d}t^{2}}\\left(t^3\\right) = 6t", "\\frac{d^{2}}{dt^{2}}\\left(t^{3}\\right) = 6t"},
        {"dy/dx = 2x", "\\frac{dy}{dx} = 2x"},
        {"d^2y/dx^2 = 6x", "\\frac{d^{2}y}{dx^{2}} = 6x"},
        {"y'' = 6x", "y'' = 6x"},
        {"f''(x) = 6x", "f''\\left(x\\right) = 6x"},
        {"\\frac{d^2}{dx}(x^3) = 6x", ""},
        {"\\frac{d^2y}{dx^3} = 0", ""},
        {"\\int x^2", ""},
    };
    for (const auto &c : cases) {
        const QString written = QString::fromUtf8(c.latex);
        // Chooses the reader from the spelling: a backslash or a prime sends the row to the LaTeX
        // reader. So "dy/dx = 2x" is read as plain text, while "y'' = 6x" goes to the LaTeX reader
        // although it has no command in it.
        const bool typed = !written.contains(u'\\') && !written.contains(u'\'');
        const std::optional<math_notation::Formula> f = typed ? math_notation::readPlain(written) : math_notation::readLatex(written);
        // An empty expectation means the reader has to return nothing at all, so the row ends here
        // before the optional is dereferenced.
        if (!*c.read) {
            EXPECT_FALSE(f.has_value()) << c.latex;
            continue;
        }
        // ASSERT rather than EXPECT because the next check dereferences the optional. It also ends
        // the whole test, so later rows are not tried after a failure here.
        ASSERT_TRUE(f.has_value()) << c.latex;
        // The chain's first element holds the statements, and only the first of them is written
        // back. For "\int x^2 dx" that is a bare expression, for the other readable rows an
        // equation with both sides.
        EXPECT_EQ(math_notation::latexOf(f->chain.front().front()), QString::fromUtf8(c.read)) << c.latex;
    }
    // π is the constant, not a letter.
    const std::optional<math_notation::Formula> circle = math_notation::readLatex(QStringLiteral("A = \\pi r^2"));
    ASSERT_TRUE(circle.has_value());
    // sides[1] is the right-hand side, so the letter A on the left does not enter the list. If π
    // were read as a letter it would appear here beside r.
    EXPECT_EQ(math_notation::variablesOf(circle->chain.front().front().sides[1]), QStringList{QStringLiteral("r")});
}

// The basic contract of an explained page: the formula inside the sentence belongs to the
// statement, each formula line after it is a step, and each step is described by what changed from
// the equation before it.
TEST(MathExplain, theStepsOfAWorkedPageAreExplainedByTheirChange)
{
    math_engine::Engine engine(options());
    const QString page = QStringLiteral("Resuelve $2x + 3 = 11$.\n$2x = 8$\n$x = 4$");
    // The page is right and already ends in x = 4, so general knowledge has nothing to flag and
    // nothing to add. Both settings must therefore give the same exercise.
    for (const bool general : {false, true}) {
        const json::Object result = explain(engine, page, general);
        // Stops the test before the list is indexed, since reading element 0 of an empty list
        // would be invalid.
        ASSERT_EQ(exercises(result).size(), 1u);
        const json::Value &e = exercises(result)[0];
        EXPECT_EQ(text(e.at("title")), QStringLiteral("Página"));
        EXPECT_EQ(text(e.at("statement")), QStringLiteral("Resuelve $2x + 3 = 11$."));
        EXPECT_EQ(text(e.at("unknown")), QStringLiteral("$x$"));
        // The statement's 2x + 3 = 11 is not among the steps. It still serves as the starting
        // point: going from it to 2x = 8 is the subtraction of 3 (11 - 3 = 8), and 8 / 2 = 4
        // explains the second step.
        EXPECT_EQ(stepLatex(e), (QStringList{QStringLiteral("2x = 8"), QStringLiteral("x = 4")}));
        EXPECT_EQ(text(e.at("steps").at(0).at("explanation")), QStringLiteral("Se resta $3$ en ambos lados."));
        EXPECT_EQ(text(e.at("steps").at(1).at("explanation")), QStringLiteral("Se divide entre $2$ en ambos lados."));
        // The origin "notes" marks a step taken from the page, as opposed to "ai" for one the
        // engine worked out.
        EXPECT_EQ(text(e.at("steps").at(1).at("origin")), QStringLiteral("notes"));
        EXPECT_EQ(text(e.at("result")), QStringLiteral("$x = 4$"));
        EXPECT_TRUE(e.at("issues").get_array().empty());
        // The notice is left out entirely when there is nothing to say, so its presence alone is a
        // signal.
        EXPECT_FALSE(result.contains("notice"));
    }
    // The language changes the sentences that explain the steps; the algebra behind them is the
    // same.
    const json::Object english = explain(engine, page, false, "en");
    EXPECT_EQ(text(exercises(english)[0].at("steps").at(0).at("explanation")), QStringLiteral("Subtract $3$ from both sides."));
}

TEST(MathExplain, theStatementsEquationWrittenOutAgainIsPosedNotSimplified)
{
    math_engine::Engine engine(options());
    // The first formula line repeats the statement's equation, so nothing changed and it is
    // described as setting the equation up. In 2x = 11 - 3 the subtraction is already recognised
    // although 11 - 3 is not worked out. Turning that into 8 is then only a simplification.
    const QString page = QStringLiteral("Resuelve $2x + 3 = 11$.\n$2x + 3 = 11$\n$2x = 11 - 3$\n$2x = 8$\n$x = 4$");
    for (const bool general : {false, true}) {
        const json::Object result = explain(engine, page, general);
        ASSERT_EQ(exercises(result).size(), 1u);
        const json::Value &e = exercises(result)[0];
        QStringList said;
        for (const json::Value &s : e.at("steps").get_array())
            said << text(s.at("explanation"));
        EXPECT_EQ(said, (QStringList{QStringLiteral("Se plantea la ecuación."), QStringLiteral("Se resta $3$ en ambos lados."),
                                     QStringLiteral("Se simplifica."), QStringLiteral("Se divide entre $2$ en ambos lados.")}))
            << general;
    }
}

// Each page is explained twice, without and with general knowledge. Without it the result holds
// the notes' own steps and no issues. With it the first step that does not follow is flagged with
// the right value, and a correct but unfinished page is completed.
TEST(MathExplain, generalKnowledgeFlagsTheFirstWrongStepAndFinishesTheWork)
{
    math_engine::Engine engine(options());
    // In the second row only 2x = 9 is flagged, because x = 4.5 does follow from it. In the last
    // row the system block itself is step 0, so y = 3 is step 3; with x = 3 it makes x + y = 6
    // instead of 5, and the sentence gives the whole solution.
    const struct {
        const char *markdown;
        // Zero-based among the steps, so in the first row 3x = 15 is step 0 and the wrong x = 6 is
        // step 1.
        int issueStep;        // with general on; -1 none
        const char *problem;  // its sentence
        const char *added;    // the engine's last step, "" none
    } cases[] = {
        {"Resuelve $3x - 5 = 10$.\n$3x = 15$\n$x = 6$", 1, "Este paso no se sigue del anterior: debería ser $x = 5$.", ""},
        {"Resuelve $2x + 3 = 11$.\n$2x = 9$\n$x = 4{,}5$", 0, "Este paso no se sigue del anterior: debería ser $2x = 8$.", ""},
        {"Resuelve $2x + 3 = 11$.\n$2x = 8$", -1, "", "x = 4"},
        {"Resuelve $x^2 - 5x + 6 = 0$.\n$(x - 2)(x - 3) = 0$", -1, "", "x_{1} = 2,\\; x_{2} = 3"},
        {"Resuelve el sistema.\n$$\\begin{cases} x + y = 5 \\\\ x - y = 1 \\end{cases}$$\n$2x = 6$\n$x = 3$\n$y = 2$",
         -1, "", ""},
        {"Resuelve el sistema.\n$$\\begin{cases} x + y = 5 \\\\ x - y = 1 \\end{cases}$$\n$2x = 6$\n$x = 3$\n$y = 3$",
         3, "Este paso no se sigue del anterior: debería ser $x = 3,\\; y = 2$.", ""},
    };
    for (const auto &c : cases) {
        const QString markdown = QString::fromUtf8(c.markdown);
        const json::Object off = explain(engine, markdown, false);
        const json::Object on = explain(engine, markdown, true);
        // The exercise is indexed right after this, and a failed ASSERT prevents reading past an
        // empty list.
        ASSERT_EQ(exercises(on).size(), 1u) << c.markdown;
        const json::Value &e = exercises(on)[0];
        // General off: the notes' steps alone, no issues.
        EXPECT_TRUE(exercises(off)[0].at("issues").get_array().empty()) << c.markdown;
        // The notes' steps must be the only ones here: an "ai" origin would mean the engine
        // finished the work although it was not asked to.
        for (const json::Value &s : exercises(off)[0].at("steps").get_array())
            EXPECT_EQ(text(s.at("origin")), QStringLiteral("notes")) << c.markdown;
        const json::Array &issues = e.at("issues").get_array();
        if (c.issueStep < 0) {
            EXPECT_TRUE(issues.empty()) << c.markdown << json::write(issues);
        } else {
            // Exactly one issue is expected even when the steps after the wrong one carry its
            // value on, since those follow correctly from what precedes them.
            ASSERT_EQ(issues.size(), 1u) << c.markdown;
            EXPECT_EQ(issues[0].at("step").to_number<int>(), c.issueStep) << c.markdown;
            EXPECT_EQ(text(issues[0].at("problem")).toStdString(), c.problem) << c.markdown;
        }
        const json::Value &last = e.at("steps").get_array().back();
        // Where the page stops early the last step must come from the engine. Otherwise the last
        // step is still the page's own, which also shows that no steps are appended after a
        // flagged mistake.
        if (*c.added) {
            EXPECT_EQ(text(last.at("latex")), QString::fromUtf8(c.added)) << c.markdown;
            EXPECT_EQ(text(last.at("origin")), QStringLiteral("ai"));
            EXPECT_EQ(text(e.at("result")), u'$' + QString::fromUtf8(c.added) + u'$');
            // The engine adds a single step in these rows: x = 4 after 2x = 8, and both roots
            // together after the factored quadratic.
            EXPECT_EQ(exercises(off)[0].at("steps").get_array().size() + 1, e.at("steps").get_array().size());
        } else {
            EXPECT_EQ(text(last.at("origin")), QStringLiteral("notes")) << c.markdown;
        }
    }
}

// A statement alone, of every kind the check and the practice handle, is
// worked out by the engine: steps of its own and the result it checked (the
// answers were worked out with sympy, tests/data/math/explain.txt); the
// candidates that do not solve an equation are named among the steps and
// never in the result.
TEST(MathExplain, aStatementOfEveryKindIsWorkedOutToItsCheckedResult)
{
    math_engine::Engine engine(options());
    // Each row goes through one branch of the solver. For example, squaring √(x + 6) = x gives x²
    // - x - 6 = 0 with candidates 3 and -2, and -2 fails because √4 is 2. The logarithm row gives
    // x(x - 2) = 8, where -2 falls outside the domain. Integrating 4x³ - 1/x² gives x⁴ + 1/x, and
    // 33/2 - 2 = 29/2.
    const struct {
        // The statement carries the request as well as the formula: the verb chooses between
        // solving, differentiating and simplifying, and words such as "a las décimas" set the
        // rounding.
        const char *statement;
        // Compared as exact text, so it also fixes the notation: "=" for exact values and
        // "\approx" for rounded ones, with a decimal comma in Spanish. Exact roots such as 2 and 3
        // keep "=" even when rounding was asked for.
        const char *result;
        const char *inSteps; // a step's LaTeX or explanation holds it; "" nothing asked
    } cases[] = {
        {"Resuelve $\\sqrt{x + 6} = x$.", "$x = 3$", "$x = -2$ no es solución"},
        {"Resuelve $\\log_2 x + \\log_2 (x - 2) = 3$.", "$x = 4$", "$x = -2$ no es solución"},
        {"Resuelve $\\frac{x^2}{x - 2} = \\frac{4}{x - 2}$.", "$x = -2$", "anula el denominador"},
        {"Resuelve $\\frac{x}{x - 3} = \\frac{3}{x - 3}$.", "$x \\in \\emptyset$", "no hay solución"},
        {"Resuelve $2^{x + 1} = 16$.", "$x = 3$", "logaritmos"},
        {"Resuelve $x^2 - 5x + 6 = 0$.", "$x_{1} = 2,\\; x_{2} = 3$", ""},
        {"Resuelve el sistema $x + y = 7;\\; x - y = 3$.", "$x = 5,\\; y = 2$", "sistema"},
        {"Resuelve $-2x + 3 > 7$.", "$x < -2$", "cambia el sentido"},
        {"Resuelve $x^2 - 4 < 0$.", "$-2 < x < 2$", ""},
        {"Deriva $f(x) = x^3 - 4x$.", "$f'(x) = 3x^{2} - 4$", "potencia"},
        {"Calcula $\\int_1^{3} \\frac{2}{x}\\,dx$.", "$2\\ln\\left(3\\right)$", "Barrow"},
        {"Calcula $\\int (6x^2 - 4x)\\,dx$.", "$2x^{3} - 2x^{2} + C$", ""},
        // Powers of x below zero or fractional in a sum: each term by the power rule.
        {"Calcula $\\int_1^2 \\left(4x^3 - \\frac{1}{x^2}\\right) dx$.", "$\\frac{29}{2}$", "Barrow"},
        {"Calcula $\\int_1^4 \\left(\\sqrt{x} + \\frac{2}{x^3}\\right) dx$.", "$\\frac{269}{48}$", "Barrow"},
        {"Calcula $\\lim_{x \\to 3} \\frac{x^2 - 9}{x - 3}$.", "$6$", "límite"},
        {"Calcula $\\frac{2}{3} + \\frac{3}{4}$.", "$\\frac{17}{12}$", ""},
        {"Simplifica $\\sqrt{50} + \\sqrt{18}$.", "$8\\sqrt{2}$", ""},
        {"Calcula $2^5 \\cdot 2^{-3}$.", "$4$", ""},
        {"Calcula $12345 \\cdot 6789$.", "$83810205$", ""},
        {"Calcula $\\sin 30^\\circ + \\cos 60^\\circ$.", "$1$", ""},
        {"Calcula el $15\\%$ de $240$.", "$36$", ""},
        // Rounded to the place the statement asks for, in words.
        {"Resuelve $2^x = 10$, redondeando a las décimas.", "$x \\approx 3{,}3$", "logaritmos"},
        {"Solve $5^x = 40$, rounding to the nearest whole number.", "$x \\approx 2$", ""},
        {"Resuelve $x^2 = 7$ con dos decimales.", "$x_{1} \\approx -2{,}65,\\; x_{2} \\approx 2{,}65$", ""},
        {"Resuelve $x^2 - 5x + 6 = 0$ redondeando a las décimas.", "$x_{1} = 2,\\; x_{2} = 3$", ""},
        {"En un triángulo rectángulo la hipotenusa mide 10 cm y uno de sus ángulos agudos mide 35°. Calcula el cateto "
         "opuesto a ese ángulo, redondeando a las décimas.",
         "$a \\approx 5{,}7\\,\\text{cm}$", "razón"},
    };
    for (const auto &c : cases) {
        const json::Object r = explain(engine, QString::fromUtf8(c.statement), true);
        ASSERT_EQ(exercises(r).size(), 1u) << c.statement;
        const json::Value &e = exercises(r)[0];
        // The whole result is printed on failure, because the steps usually show which branch was
        // taken when the final text differs.
        EXPECT_EQ(text(e.at("result")), QString::fromUtf8(c.result)) << c.statement << "\n" << json::write(r);
        // A result alone is not enough: with no formula lines on the page, these steps can only be
        // the engine's own.
        ASSERT_FALSE(e.at("steps").get_array().empty()) << c.statement;
        // LaTeX and explanation are joined into one text so that a row can ask for a fragment of
        // either without saying which. A row that asks nothing passes, because every string
        // contains the empty one.
        QString steps;
        for (const json::Value &s : e.at("steps").get_array())
            steps += text(s.at("latex")) + u' ' + text(s.at("explanation")) + u'\n';
        EXPECT_TRUE(steps.contains(QString::fromUtf8(c.inSteps))) << c.statement << "\n" << steps.toStdString();
    }
}

// Problems with no equation to solve: told in words, or a triangle that is
// not a right one. Each is worked to its value, or left without a result
// when the engine cannot tell what is asked; never a datum given back.
TEST(MathExplain, problemsInWordsAndAnyTriangleAreWorkedOrLeftWithoutAResult)
{
    // One engine serves all the rows, in both languages, so the helpers are started once and not
    // for each problem.
    math_engine::Engine engine(options());
    // Some of the answers worked through: 240/80 + 150/100 = 4.5 h for 390 km gives 86.67 km/h; a
    // 25% discount leaving 60 euros means 60 / 0.75 = 80 before it; 7.50 / 3 · 8 = 20 euros for
    // eight notebooks; and with x child tickets, 4x + 9(30 - x) = 195 gives x = 15.
    const struct {
        const char *language;
        const char *statement;
        // Rows without a result matter as much as the solved ones. Three workers and four workers
        // are not in direct proportion, and two sides with an angle not between them can fit two
        // triangles, so any single answer would be a guess.
        const char *result;  // "": no result
        const char *inSteps; // a step's LaTeX or explanation holds it
    } cases[] = {
        {"es", "Un tren recorre 240 km en 3 h. ¿Cuál es su velocidad media en km/h?", "$v = 80\\,\\mathrm{km/h}$", "v = \\frac{d}{t}"},
        {"en", "A car travels at 90 km/h for 2 h 30 min. How far does it go, in km?", "$d = 225\\,\\mathrm{km}$", "t = 2.5\\,\\mathrm{h}"},
        // An average speed over two legs or there and back: the whole distance
        // over the whole time (the mean of the speeds would give 90 and 62.5).
        {"es", "Recorre 240 km a 80 km/h y después 150 km a 100 km/h. ¿Cuál es su velocidad media?", "$v_m \\approx 86{,}67\\,\\mathrm{km/h}$",
         "\\frac{d_1}{v_1} + \\frac{d_2}{v_2}"},
        {"en", "A boat goes 30 km upstream at 50 km/h and comes back at 75 km/h. What is its average speed for the round trip?",
         "$v_m = 60\\,\\mathrm{km/h}$", "not the mean of the speeds"},
        {"en", "A drone flies 300 m at 10 m/s and then 200 m at 20 m/s. Find its average speed.", "$v_m = 12.5\\,\\mathrm{m/s}$", ""},
        // Three speeds, or one distance and two speeds with no way back: not read.
        {"en", "A car drives 60 km at 30 km/h, 60 km at 60 km/h and 60 km at 90 km/h. What is its average speed?", "", ""},
        {"es", "Un coche recorre 100 km a 50 km/h, con otro coche a 100 km/h. ¿Cuál es su velocidad media?", "", ""},
        {"es", "Un abrigo cuesta $80$ euros y tiene un descuento del $25\\%$. ¿Cuánto se paga?", "$60$", ""},
        // The change itself asked, not the price after it; never the percentage given.
        {"es", "Un abrigo cuesta $80$ euros y tiene un descuento del $25\\%$. ¿Cuánto se ahorra?", "$20$", ""},
        {"en", "A phone costs 240 dollars. Its price goes up 15%. What is the increase?", "$36$", ""},
        // The discount named in a question about the price after it.
        {"es", "Un abrigo cuesta $80$ euros y tiene un descuento del $25\\%$. ¿Cuánto cuesta con el descuento?", "$60$", ""},
        {"en", "A coat costs 80 dollars with a 25% discount. What is its price with the discount?", "$60$", ""},
        // The value before the change asked: the quantity given is the one after it.
        {"es", "Un abrigo cuesta $60$ euros después de un descuento del $25\\%$. ¿Cuál era su precio original?", "$80$", ""},
        {"en", "After a 10% rise a bike costs 330 dollars. What did it cost before the rise?", "$300$", ""},
        {"es", "Tras una subida del 20 %, una entrada cuesta 18 euros. ¿Cuánto costaba antes?", "$15$", ""},
        {"es", "Un precio de 500 € baja un 20 % y después sube un 10 %. ¿Cuál es la diferencia?", "", ""},
        {"en", "A town had 12000 inhabitants. Its population grew 5% a year for 2 years. What is the population now?", "$13230$", ""},
        {"es", "Si 3 cuadernos cuestan 7,50 euros, ¿cuánto cuestan 8 cuadernos?", "$x = 20\\,\\text{euros}$", "\\frac{p \\cdot m}{n}"},
        {"en", "Ana buys 4 pens at 1.25 dollars each and pays with a 10-dollar bill. How much change does she get?",
         "$x = 5\\,\\text{dollars}$", "x = b - n \\cdot p"},
        {"en", "In triangle $ABC$, $A = 40^\\circ$, $B = 60^\\circ$ and $a = 10$ cm. Find $b$ to 2 decimal places.",
         "$b \\approx 13.47$", "C = 180^\\circ - A - B = 80^\\circ"},
        {"es", "En el triángulo $ABC$, $b = 7$ cm, $c = 5$ cm y $A = 60^\\circ$. Halla $a$ con dos decimales.", "$a \\approx 6{,}24$",
         "Teorema del coseno"},
        {"es", "En el triángulo $ABC$, $a = 7$, $b = 5$ y $c = 8$. Halla el ángulo $A$.", "$A = 60^\\circ$", "\\arccos"},
        {"es", "Los catetos de un triángulo rectángulo miden $a = 5$ cm y $b = 12$ cm. Halla el ángulo $\\alpha$ con dos decimales.",
         "$\\alpha \\approx 22{,}62^\\circ$", "\\arctan"},
        // A right triangle's sides named in words; the angle given is never the answer.
        {"es", "En un triángulo rectángulo la hipotenusa mide $10$ cm y un ángulo agudo mide $40^\\circ$. Calcula el cateto opuesto a ese ángulo.",
         "$a \\approx 6{,}43\\,\\text{cm}$", "a = c \\sin A"},
        {"en", "A right triangle has a leg of 7 cm opposite an angle of 20°. Find the hypotenuse.", "$c \\approx 20.47\\,\\text{cm}$",
         "\\frac{a}{\\sin A }"},
        {"es", "En un triángulo rectángulo la hipotenusa mide $c = 10$ cm y un ángulo agudo mide 40°. Calcula el cateto opuesto a ese ángulo.",
         "$a \\approx 6{,}43\\,\\text{cm}$", ""},
        // Two sides in words and no angle: the third side by Pythagoras, an
        // angle by an inverse ratio, the leg it is opposite (or beside) named
        // by its length.
        {"es", "Los catetos de un triángulo rectángulo miden 6 cm y 8 cm. ¿Cuánto mide la hipotenusa?", "$c = 10\\,\\text{cm}$",
         "Pitágoras"},
        {"en", "The hypotenuse of a right triangle is 10 m and one leg is 4 m. Find the other leg to the nearest tenth.",
         "$b \\approx 9.2\\,\\text{m}$", "b = \\sqrt{c^2 - a^2}"},
        {"en", "In a right triangle the legs measure 12 cm and 5 cm. Find the angle opposite the 5 cm leg, to the nearest degree.",
         "$\\alpha \\approx 23^\\circ$", "\\arctan\\frac{a}{b}"},
        {"es", "Los catetos de un triángulo rectángulo miden 5 cm y 12 cm. Calcula el ángulo adyacente al cateto de 5 cm, redondeando al grado.",
         "$\\alpha \\approx 67^\\circ$", "función inversa"},
        {"en", "In a right triangle the hypotenuse is 10 cm and one leg is 6 cm. Find the angle opposite that leg, to the nearest degree.",
         "$\\alpha \\approx 37^\\circ$", "\\arcsin\\frac{a}{c}"},
        // Which angle is asked is not said.
        {"es", "Los catetos de un triángulo rectángulo miden 6 cm y 8 cm. Calcula uno de sus ángulos agudos.", "", ""},
        // A ramp or a ladder leaning at an angle: the same right triangle, its
        // length the hypotenuse; the height asked is opposite an angle with
        // the ground and beside one with the wall.
        {"es", "Una rampa de 6 m de largo forma un ángulo de $20^\\circ$ con el suelo. ¿Qué altura alcanza? Redondea a dos decimales.",
         "$a \\approx 2{,}05\\,\\text{m}$", "a = c \\sin A"},
        {"en", "A ladder 4 m long makes an angle of $25^\\circ$ with the wall. How high up the wall does it reach? Round to two decimal places.",
         "$b \\approx 3.63\\,\\text{m}$", "b = c \\cos A"},
        {"en", "A ladder 4 m long makes an angle of $65^\\circ$ with the ground. How far is its foot from the wall? Round to two decimal places.",
         "$b \\approx 1.69\\,\\text{m}$", "b = c \\cos A"},
        {"es", "Convierte $40^\\circ$ a radianes.", "$\\frac{2\\pi}{9}$", ""},
        // Two sides and an angle not between them may give two triangles.
        {"es", "En el triángulo $ABC$, $a = 7$, $b = 5$ y $A = 40^\\circ$. Halla $c$.", "", ""},
        // A quantity at the same rate: proportional to the amount it is for.
        {"es", "Un coche recorre 180 km en 3 h. A la misma velocidad, ¿cuántos km recorre en 7 h?", "$x = 420\\,\\text{km}$",
         "x = \\frac{p \\cdot m}{n}"},
        {"en", "A pump fills 240 L in 8 min. At the same rate, how many litres does it fill in 20 min?", "$x = 600\\,\\text{L}$",
         "At the same rate"},
        // Not a price: the amount of work is not proportional to the workers.
        {"es", "Si 3 obreros tardan 12 días, ¿cuántos días tardan 4 obreros?", "", ""},
        {"es", "Las entradas de adulto cuestan 9 euros y las de niño 4 euros. Se vendieron 30 entradas por 195 euros. ¿Cuántas entradas de niño "
               "se vendieron?",
         "$x = 15$", "x + y = n,\\; p x + q y = t"},
        // Which kind is asked is not said.
        {"en", "Adult tickets cost 8 dollars and child tickets 5 dollars. 20 tickets were sold for 130 dollars. How many tickets were sold?", "", ""},
    };
    for (const auto &c : cases) {
        const json::Object r = explain(engine, QString::fromUtf8(c.statement), true, c.language);
        // There are two ways to have no result: no exercise was recognised at all, or there is one
        // whose result is blank. Both become an empty string here, and the guard keeps the empty
        // list from being indexed.
        const QString result = exercises(r).empty() ? QString() : text(exercises(r)[0].at("result"));
        EXPECT_EQ(result, QString::fromUtf8(c.result)) << c.statement << "\n" << json::write(r);
        // No result is said in the notice, never left blank.
        EXPECT_EQ(r.contains("notice"), result.isEmpty()) << c.statement << "\n" << json::write(r);
        // Rows that ask nothing of the steps end here, and so do pages with no exercise, which
        // have no steps to look into.
        if (!*c.inSteps || exercises(r).empty())
            continue;
        QString steps;
        for (const json::Value &s : exercises(r)[0].at("steps").get_array())
            steps += text(s.at("latex")) + u' ' + text(s.at("explanation")) + u'\n';
        EXPECT_TRUE(steps.contains(QString::fromUtf8(c.inSteps))) << c.statement << "\n" << steps.toStdString();
    }
}

// Derivatives and integrals are judged by what they are equal to, so any accepted spelling of a
// right step passes. The explanation names the rule used when the step is right, and a wrong step
// gets only the general sentence, such as "Se deriva.", together with an issue.
TEST(MathExplain, calculusStepsAreCheckedWhateverTheirSpelling)
{
    // Kept as constants because several rows expect the same sentence, and the explainer has to
    // use identical words for every spelling of a derivative.
    const char *const kPowerRuleEs = "Se deriva término a término con la regla de la potencia.";
    const char *const kPowerRuleEn = "Differentiate term by term with the power rule.";
    math_engine::Engine engine(options());
    // Chained equalities are checked along their whole length: in 3² - 1² = 10 the first part is
    // right (9 - 1 = 8), yet the step is flagged because of its end. A step can also depend on an
    // earlier definition, as d²y/dx² does on y = x⁴, where giving the first derivative 4x³ is an
    // error and 12x² is named.
    const struct {
        const char *markdown;
        const char *language;
        const char *explanation; // of the first step: the rule it used
        int issueStep;           // general on; -1 none
        const char *problem;
    } cases[] = {
        {"Deriva $x^3 + 2x$.\n$\\frac{\\mathrm d}{\\mathrm dx}\\left(x^3 + 2x\\right) = 3x^2 + 2$", "es", kPowerRuleEs, -1, ""},
        {"Differentiate.\n$\\dfrac{d}{dx}(x^2 + 5x) = 2x + 5$\n$\\frac{\\mathrm{d}}{\\mathrm{d}x}(2x + 5) = 2$", "en",
         "Differentiate term by term with the power rule.", -1, ""},
        {"Deriva $x^3 - 4x$.\n$\\frac{\\mathrm d}{\\mathrm dx}(x^3 - 4x) = 3x^2 - 4x$", "es", "Se deriva.", 0,
         "Este paso no se sigue del anterior: debería ser $\\frac{d}{dx}\\left(x^{3} - 4x\\right) = 3x^{2} - 4$."},
        // An antiderivative is right with any constant, or none.
        {"Integra.\n$\\int 2x\\,dx = x^2 + C$\n$\\int \\left(4x^3 + 1\\right) \\mathrm{d}x = x^4 + x + 7$", "es",
         "Se integra término a término con la regla de la potencia.",
         -1, ""},
        {"Integrate.\n$\\int 3x^2\\;\\mathrm dx = 6x + C$", "en", "Integrate.", 0,
         "This step does not follow from the one before: it should be $\\int 3x^{2}\\,dx = x^{3} + C$."},
        {"Calcula el área.\n$\\int_{0}^{2} 3x^2 \\, \\mathrm{d}x = 2^3 - 0^3 = 8$", "es",
         "Se integra término a término con la regla de la potencia.", -1, ""},
        {"Evaluate.\n$\\int_1^3 2x\\,\\mathrm{d}x = 3^2 - 1^2 = 10$", "en", "Integrate.", 0,
         "This step does not follow from the one before: it should be $\\int_{1}^{3} 2x\\,dx = 8$."},
        // Leibniz's notation of a function the statement defines, and
        // higher derivatives in every spelling.
        {"Sea $y = x^3 + 2x$.\n$\\frac{dy}{dx} = 3x^2 + 2$\n$\\frac{d^2y}{dx^2} = 6x$", "es", kPowerRuleEs, -1, ""},
        {"Second derivative.\n$\\frac{d^2}{dx^2}\\left(x^4\\right) = 12x^2$", "en", kPowerRuleEn, -1, ""},
        {"Sea $f(x) = x^4$.\n$f'(x) = 4x^3$\n$f''(x) = 12x^2$", "es", kPowerRuleEs, -1, ""},
        {"Let $y = 2x^3$.\n$y' = 6x^2$\n$y'' = 12x$", "en", kPowerRuleEn, -1, ""},
        {"Let $y = x^4$.\n$\\frac{d^2y}{dx^2} = 4x^3$", "en", "Differentiate.", 0,
         "This step does not follow from the one before: it should be $\\frac{d^{2}y}{dx^{2}} = 12x^{2}$."},
        {"Deriva dos veces.\n$\\frac{d^2}{dx^2}\\left(x^3 - x\\right) = 3x^2 - 1$", "es", "Se deriva.", 0,
         "Este paso no se sigue del anterior: debería ser $\\frac{d^{2}}{dx^{2}}\\left(x^{3} - x\\right) = 6x$."},
    };
    for (const auto &c : cases) {
        const json::Object on = explain(engine, QString::fromUtf8(c.markdown), true, c.language);
        ASSERT_EQ(exercises(on).size(), 1u) << c.markdown;
        const json::Value &e = exercises(on)[0];
        EXPECT_EQ(text(e.at("steps").at(0).at("explanation")), QString::fromUtf8(c.explanation)) << c.markdown;
        // Anything streamed after the check is evaluated only when it fails, which is when a
        // notice exists, so looking the key up in the message is valid.
        EXPECT_FALSE(on.contains("notice")) << c.markdown << " " << json::write(on.at("notice"));
        const json::Array &issues = e.at("issues").get_array();
        if (c.issueStep < 0) {
            EXPECT_TRUE(issues.empty()) << c.markdown << " " << json::write(issues);
            // Right steps end here. The comparison with general knowledge switched off below is
            // made only for rows that have an issue to hide.
            continue;
        }
        ASSERT_EQ(issues.size(), 1u) << c.markdown;
        EXPECT_EQ(issues[0].at("step").to_number<int>(), c.issueStep) << c.markdown;
        EXPECT_EQ(text(issues[0].at("problem")).toStdString(), c.problem) << c.markdown;
        // The same wrong page without general knowledge must stay silent, which shows that the
        // issue depends on the setting and not on the page.
        const json::Object off = explain(engine, QString::fromUtf8(c.markdown), false, c.language);
        EXPECT_TRUE(exercises(off)[0].at("issues").get_array().empty()) << c.markdown;
    }
}

// Follows one page through the parts that surround the steps: splitting into exercises, givens,
// unknown, unit check, named formulas and the notice about lines left alone.
TEST(MathExplain, exercisesSplitGivensUnitsFormulasAndTheNotice)
{
    math_engine::Engine engine(options());
    // Three ways of opening an exercise stand on one page: "Ejercicio 1:", a bare "2." and
    // "Problema 3:". The "# Física" heading opens none. The prose line after the car's answer and
    // the formula with unbalanced braces are there to end up in the notice.
    const json::Object result = explain(engine, QStringLiteral(
        "# Física\n"
        "Ejercicio 1: Un coche recorre $d = 100\\,\\mathrm{m}$ en $t = 20\\,\\mathrm{s}$. Calcula su velocidad.\n"
        "$v = \\frac{d}{t}$\n"
        "$v = \\frac{100\\,\\mathrm{m}}{20\\,\\mathrm{s}}$\n"
        "$v = 5\\,\\mathrm{m/s}$\n"
        "Comprobación: está bien.\n"
        "2. Un disco de radio $r = 3\\,\\mathrm{m}$.\n"
        "Área del disco:\n"
        "$A = \\pi r^2$\n"
        "Problema 3: energía\n"
        "$E = m c^2$\n"
        "$x = \\frac{1}{{}$\n"), true);
    const json::Array &list = exercises(result);
    // The three exercises are indexed by position below, so the test cannot go on with a shorter
    // list.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(text(list[0].at("title")), QStringLiteral("Ejercicio 1"));
    // The bare "2." takes the word for an exercise in the page's language, while "Problema 3"
    // keeps the word it was written with.
    EXPECT_EQ(text(list[1].at("title")), QStringLiteral("Ejercicio 2"));
    EXPECT_EQ(text(list[2].at("title")), QStringLiteral("Problema 3"));
    const json::Value &car = list[0];
    EXPECT_EQ(text(car.at("givens").at(0)), QStringLiteral("$d = 100\\,\\mathrm{m}$"));
    // The distance and the time in the statement are the two data; the v = d/t on the following
    // line is a step and must not be counted as one.
    EXPECT_EQ(car.at("givens").get_array().size(), 2u);
    EXPECT_EQ(text(car.at("unknown")), QStringLiteral("$v$"));
    // Step 0 is the formula v = d/t and step 1 is the same formula with 100 m and 20 s put in, so
    // the change is described as a substitution and not as algebra.
    EXPECT_EQ(text(car.at("steps").at(1).at("explanation")), QStringLiteral("Se sustituyen los datos."));
    EXPECT_EQ(text(car.at("result")), QStringLiteral("$v = 5\\,\\mathrm{m/s}$"));
    // Dividing metres by seconds must give length over time. The check compares the kind of
    // quantity, so it names velocity and not just the unit m/s.
    EXPECT_EQ(text(car.at("unitsCheck")), QStringLiteral("Unidades del resultado: velocidad (longitud/tiempo), como corresponde."));
    EXPECT_TRUE(car.at("issues").get_array().empty());
    // Steps keep the LaTeX as the page has it: "E = m c^2" is not rewritten, and the line that
    // cannot be read still appears as a step.
    EXPECT_EQ(stepLatex(list[2]), (QStringList{QStringLiteral("E = m c^2"), QStringLiteral("x = \\frac{1}{{}")}));

    // Formulas: equations in letters, named from the table, else by the text before.
    const json::Array &formulas = result.at("formulas").get_array();
    // Name and LaTeX are joined so that one comparison covers content, naming and order. The car's
    // lines with numbers in them are absent, since only relations between letters count as
    // formulas.
    QStringList named;
    for (const json::Value &f : formulas)
        named << text(f.at("name")) + QStringLiteral(": ") + text(f.at("latex"));
    EXPECT_EQ(named, (QStringList{QStringLiteral("Velocidad media: v = \\frac{d}{t}"),
                                  QStringLiteral("Área del círculo: A = \\pi r^2"),
                                  QStringLiteral("Equivalencia entre masa y energía: E = m c^2")}));
    // Two kinds of line are listed: prose that belongs to no step and a formula that could not be
    // read. Both are quoted as written, so the student can find them.
    EXPECT_EQ(text(result.at("notice")), QStringLiteral("Se dejaron como están estas líneas: «Comprobación: está bien.», "
                                                        "«$x = \\frac{1}{{}$»."));

    // A page in words alone that the engine cannot work out says so.
    const json::Object words = explain(engine, QStringLiteral("Un depósito tiene dos grifos que se abren a distintas horas. "
                                                              "¿Cuándo se llena?"), true);
    // With no formula on the page and no problem the engine recognises, no exercise is made up;
    // the notice alone carries the answer.
    EXPECT_TRUE(exercises(words).empty());
    EXPECT_TRUE(text(words.at("notice")).startsWith(QStringLiteral("Esta página no se puede explicar"))) << json::write(words);

    // A unit that does not fit the formula.
    const json::Object wrong = explain(engine, QStringLiteral("Recorre $d = 100\\,\\mathrm{m}$ en $t = 20\\,\\mathrm{s}$.\n"
                                                              "$v = \\frac{d}{t}$\n$v = 5\\,\\mathrm{m}$"), false);
    // Here v = d/t calls for length over time, but the answer is given in metres. The mismatch is
    // reported even though general knowledge is off, so the unit check does not depend on that
    // setting.
    EXPECT_EQ(text(exercises(wrong)[0].at("unitsCheck")),
              QStringLiteral("Las unidades no cuadran: el resultado debería ser velocidad y está en longitud."));
}

// Input past the limits has to be refused with an exception before it costs time. The type is the
// notation's TooLarge, which is distinct from the engine's own TooLarge used for jobs that run out
// of time.
TEST(MathExplain, workPastTheBoundsIsTooLarge)
{
    math_engine::Engine engine(options());
    // The loop adds four characters at a time to a six-character start and stops at 1202, giving
    // one valid but very long sum. The closing dollar sign is added only when the page is put
    // together.
    QString longLine = QStringLiteral("$x = 1");
    while (longLine.size() < 1200)
        longLine += QStringLiteral(" + 1");
    EXPECT_THROW(explain(engine, QStringLiteral("Resuelve.\n") + longLine + u'$', true), math_notation::TooLarge);
    // This formula is short, so it is the 45-digit number that goes past the limit here and not
    // the length of the line.
    EXPECT_THROW(explain(engine, QStringLiteral("Resuelve.\n$x = 123456789012345678901234567890123456789012345$"), true),
                 math_notation::TooLarge);
}

// Separates two kinds of "too large". A job that runs out of time throws from run(), whereas an
// operation the algebra itself refuses comes back as an error entry in the normal answer and
// leaves the process in use.
TEST(MathEngine, aJobPastItsTimeIsTooLargeAndItsProcessIsReplaced)
{
    math_engine::Options o = options();
    // With one process the started() count is exact: any replacement would show as a second start.
    o.processes = 1;
    o.jobTimeMs = 1;
    math_engine::Engine engine(o);
    // An operation is an object with a name and its arguments. Expressions are nested arrays
    // headed by a tag, ["v", "x"] for a variable and ["n", "4"] for a number given as text, and an
    // equation is a pair of such trees, so a single equation still needs the outer list.
    json::Object op;
    op["op"] = "solve";
    json::Array eqs; // one equation: x = 4
    eqs.emplace_back(json::Array{json::Array{"v", "x"}, json::Array{"n", "4"}});
    op["eqs"] = std::move(eqs);
    op["vars"] = json::Array{"x"};
    // A helper that is still starting cannot answer within a millisecond.
    EXPECT_THROW(engine.run(json::Array{op}), math_engine::TooLarge);
    // Right after the timeout one start has been counted; giving up on the job has not yet raised
    // the number.
    EXPECT_EQ(engine.started(), 1);

    // A separate engine with the default time limit runs the same operation, so its success shows
    // that the timeout above came from the limit and not from the equation.
    math_engine::Options roomy = options();
    roomy.processes = 1;
    math_engine::Engine second(roomy);
    const json::Array first = second.run(json::Array{op});
    // The raw text pins the answer's format: one entry per operation, each with a list of
    // solutions that map a variable to its expression tree.
    EXPECT_EQ(json::write(first), R"([{"solutions":[{"x":["n","4"]}]}])");
    // An operation past the algebra's bounds answers so; its process stays and serves the next job.
    json::Object broken;
    broken["op"] = "value";
    // The power x^100000 is tiny to write down but past what the algebra accepts, so the refusal
    // depends on the exponent and not on the size of the job.
    broken["e"] = json::Array{"^", json::Array{"v", "x"}, json::Array{"n", "100000"}};
    const json::Array big = second.run(json::Array{broken});
    EXPECT_EQ(json::write(big), R"([{"error":"tooLarge"}])");
    // The answer is not looked at. The job is run so that the count below covers a helper that
    // went on serving after the refusal.
    second.run(json::Array{op});
    EXPECT_EQ(second.started(), 1);
}

// Helpers number their symbols in the order they made them, and GiNaC orders
// sums and products by those numbers: the same job must still be answered
// alike by a fresh helper and by one that built other letters before.
TEST(MathEngine, aJobIsAnsweredAlikeWhateverItsHelperDidBefore)
{
    // Short builders for the helper's expression trees: this one makes a variable node, and the
    // next wraps a tree in an operation asking for its value.
    const auto v = [](const char *name) { return json::Array{"v", name}; };
    const auto valueOf = [](json::Array e) {
        json::Object op;
        op["op"] = "value";
        op["e"] = std::move(e);
        return op;
    };
    // Both expressions give sums or products in which several orders are possible: a + b + a·sin
    // b, and the derivative of x²·sin x by x. That makes them sensitive to the order in which a
    // helper first met the letters.
    const json::Array job{
        valueOf(json::Array{"+", v("a"), v("b"), json::Array{"*", v("a"), json::Array{"f", "sin", v("b")}}}),
        valueOf(json::Array{"d", json::Array{"*", json::Array{"^", v("x"), json::Array{"n", "2"}}, json::Array{"f", "sin", v("x")}},
                            "x", 1})};
    // The same property checked through the whole explainer, since the derivative 2x·sin x +
    // x²·cos x could otherwise have its terms swapped on the page.
    const QString page = QStringLiteral("Deriva $f(x) = x^2 \\sin x$");
    math_engine::Options o = options();
    // With a single process, the warming job and the compared job are sure to reach the same
    // helper. With several, the second job could land on an untouched one and the test would prove
    // nothing.
    o.processes = 1;
    math_engine::Engine fresh(o);
    const std::string first = json::write(fresh.run(job));
    const std::string firstPage = json::write(explain(fresh, page, true));
    math_engine::Engine used(o);
    // Makes this helper meet b, x and a in that order, whereas the compared job mentions a first,
    // then b, then x.
    used.run(json::Array{valueOf(json::Array{"+", v("b"), v("x"), v("a")})});
    EXPECT_EQ(json::write(used.run(job)), first);
    EXPECT_EQ(json::write(explain(used, page, true)), firstPage);
    // The two pages would also be equal if neither had been worked out, so this makes sure the
    // derivative is really there. The backslash is doubled because the text is JSON, where it is
    // escaped.
    EXPECT_NE(firstPage.find("\\\\cos"), std::string::npos) << firstPage;
}

// A quotient of logarithms comes back one way, simplified, whatever order
// its terms were built in and whatever its helper did before: the solve of
// 5·3^x = 40 is ln 8 / ln 3, never (ln 40 − ln 5)/ln 3 with a sign and an
// order of its own; a difference of logarithms of one base is its number.
TEST(MathEngine, aLogarithmQuotientIsWrittenOneWayAndSimplified)
{
    // Builders for number, logarithm, negation and value request. Numbers are passed as text, the
    // form the helper's trees use.
    const auto n = [](const char *v) { return json::Array{"n", v}; };
    const auto ln = [&](const char *v) { return json::Array{"f", "ln", n(v)}; };
    const auto minus = [](json::Array e) { return json::Array{"-", std::move(e)}; };
    const auto valueOf = [](json::Array e) {
        json::Object op;
        op["op"] = "value";
        op["e"] = std::move(e);
        return op;
    };
    // The equation is solved as well as the bare quotients evaluated, so that a solution and a
    // directly computed value can be compared tree for tree.
    json::Object solve;
    solve["op"] = "solve";
    json::Array eqs; // 5·3^x = 40
    eqs.emplace_back(json::Array{json::Array{"*", n("5"), json::Array{"^", n("3"), json::Array{"v", "x"}}}, n("40")});
    solve["eqs"] = std::move(eqs);
    solve["vars"] = json::Array{"x"};
    // Four writings of the same number, (ln 40 - ln 5) / ln 3: terms in either order, a minus sign
    // in front of the whole, and minus signs in both numerator and denominator. All must become ln
    // 8 / ln 3, since 40 / 5 = 8.
    const json::Array forms{
        valueOf(json::Array{"/", json::Array{"+", ln("40"), minus(ln("5"))}, ln("3")}),
        valueOf(json::Array{"/", json::Array{"+", minus(ln("5")), ln("40")}, ln("3")}),
        valueOf(minus(json::Array{"/", json::Array{"+", ln("5"), minus(ln("40"))}, ln("3")})),
        valueOf(json::Array{"/", json::Array{"+", ln("5"), minus(ln("40"))}, minus(ln("3"))}),
    };
    // Two cases where the logarithms fold further: ln 27 - ln 9 = ln 3, which divided by ln 3 is
    // 1, and ln 6 - ln 2 = ln 3.
    const json::Array simplified{valueOf(json::Array{"/", json::Array{"+", ln("27"), minus(ln("9"))}, ln("3")}),
                                 valueOf(json::Array{"+", ln("6"), minus(ln("2"))})};
    math_engine::Options o = options();
    o.processes = 1;
    math_engine::Engine fresh(o);
    const std::string solved = json::write(fresh.run(json::Array{solve}));
    const json::Array values = fresh.run(forms);
    // The first form becomes the reference for the others, for the solved equation and for the
    // second helper.
    const std::string one = json::write(values[0].at("e"));
    // A quotient is written as a product with a power of -1, and this exact text also fixes the
    // order of the factors, with the inverse of ln 3 before ln 8.
    EXPECT_EQ(one, R"(["*",["^",["f","ln",["n","3"]],["n","-1"]],["f","ln",["n","8"]]])");
    for (const json::Value &v : values)
        EXPECT_EQ(json::write(v.at("e")), one);
    // Searched for inside the answer because the solution wraps the tree in its list and variable
    // name.
    EXPECT_NE(solved.find(one), std::string::npos) << solved;
    EXPECT_EQ(json::write(fresh.run(simplified)), R"([{"e":["n","1"]},{"e":["f","ln",["n","3"]]}])");
    // Another helper, used first with the same logarithms in other orders.
    math_engine::Engine used(o);
    used.run(json::Array{valueOf(json::Array{"+", ln("5"), ln("3"), ln("40")}), valueOf(json::Array{"*", ln("3"), ln("5")})});
    EXPECT_EQ(json::write(used.run(forms)), json::write(values));
    // The solve comes last here but came first on the other helper, so its answer must not depend
    // on the position of the job either.
    EXPECT_EQ(json::write(used.run(json::Array{solve})), solved);
}

// Prints timings and sets no limit on them, so a slow machine cannot make it fail. What it does
// assert is that the work being timed was done correctly and completely.
TEST(MathExplainBench, thirtyLinesWarmAndTypedReading)
{
    math_engine::Engine engine(options());
    QString page;
    // Ten exercises of three lines, each solved by x = 1: the first is 2x + 3 = 5, then 2x = 2,
    // then x = 1. Every occurrence of a numbered placeholder is filled by its one arg() call, so
    // the coefficient also serves as the exercise number.
    for (int i = 0; i < 10; ++i)
        page += QStringLiteral("Ejercicio %1: Resuelve $%1x + 3 = %2$.\n$%1x = %3$\n$x = 1$\n").arg(i + 2).arg(i + 5).arg(i + 2);
    // The untimed run takes the start-up of the helpers out of the measurement.
    explain(engine, page, true); // warm: the helpers started
    QElapsedTimer timer;
    timer.start();
    const json::Object result = explain(engine, page, true);
    const qint64 explainMs = timer.elapsed();
    ASSERT_EQ(exercises(result).size(), 10u);
    // The pages are right, so any issue here would mean that the timed run judged them wrongly.
    for (const json::Value &e : exercises(result))
        EXPECT_TRUE(e.at("issues").get_array().empty());
    QString typed;
    // Two hundred lines of about 40 characters stay well under the 20,000 units the reader
    // accepts. A longer text would be cut and the newline count below would no longer match.
    for (int i = 0; i < 200; ++i)
        typed += QStringLiteral("Resuelve %1x + 3 = 11 y explica el paso.\n").arg(i);
    timer.restart();
    const QString markdown = math_reading::fromTyped(typed);
    const qint64 readMs = timer.elapsed();
    // Reading must keep each line break, which also shows that the whole text was read and timed.
    EXPECT_EQ(markdown.count(u'\n'), 200);
    std::cout << "explain 30 lines warm: " << explainMs << " ms; typed reading of 200 lines: " << readMs << " ms\n";
}

namespace {

// Worked pages the way students write them: a statement, then one formula
// per line. planted: the step with a planted error, -1 for none.
struct WorkedPage {
    const char *markdown;
    const char *language;
    // A zero-based position among the page's formula lines, compared directly with the issue's
    // "step". The formula in the statement is not counted, but a system written on its own line is
    // step 0.
    int planted;
};

// A page added here must form a single exercise and have each step on its own line starting with a
// dollar sign, because the quality test counts steps that way. After a planted error the remaining
// lines should follow from it, as x = 4.5 does from 2x = 9, since only one issue per page is
// accepted.
const WorkedPage kWorkedPages[] = {
    {"Resuelve $2x + 3 = 11$.\n$2x = 8$\n$x = 4$", "es", -1},
    {"Resuelve $5x - 7 = 13$.\n$5x = 20$\n$x = 4$", "es", -1},
    {"Resuelve $3x + 4 = x + 10$.\n$2x + 4 = 10$\n$2x = 6$\n$x = 3$", "es", -1},
    {"Resuelve $\\frac{x}{2} + 1 = 4$.\n$\\frac{x}{2} = 3$\n$x = 6$", "es", -1},
    {"Resuelve $4(x - 1) = 12$.\n$x - 1 = 3$\n$x = 4$", "es", -1},
    {"Solve $7x + 2 = 30$.\n$7x = 28$\n$x = 4$", "en", -1},
    {"Solve $10 - 2x = 4$.\n$-2x = -6$\n$x = 3$", "en", -1},
    {"Solve $x^2 - 5x + 6 = 0$.\n$(x - 2)(x - 3) = 0$", "en", -1},
    {"Resuelve $x^2 = 49$.\n$x^2 - 49 = 0$\n$(x - 7)(x + 7) = 0$", "es", -1},
    {"Resuelve el sistema.\n$$\\begin{cases} x + y = 5 \\\\ x - y = 1 \\end{cases}$$\n$2x = 6$\n$x = 3$\n$y = 2$", "es", -1},
    {"Solve the system.\n$$\\begin{cases} 2x + y = 7 \\\\ x - y = 2 \\end{cases}$$\n$3x = 9$\n$x = 3$\n$y = 1$", "en", -1},
    {"Un coche recorre $d = 120\\,\\mathrm{m}$ en $t = 10\\,\\mathrm{s}$. Calcula su velocidad.\n$v = \\frac{d}{t}$\n"
     "$v = \\frac{120\\,\\mathrm{m}}{10\\,\\mathrm{s}}$\n$v = 12\\,\\mathrm{m/s}$", "es", -1},
    {"A body of mass $m = 4\\,\\mathrm{kg}$ accelerates at $a = 3\\,\\mathrm{m/s^2}$. Find the force.\n$F = m a$\n"
     "$F = 4\\,\\mathrm{kg} \\cdot 3\\,\\mathrm{m/s^2}$\n$F = 12\\,\\mathrm{N}$", "en", -1},
    {"Resuelve $6x = 3x + 9$.\n$3x = 9$\n$x = 3$", "es", -1},
    {"Resuelve $2(x + 3) = x + 10$.\n$2x + 6 = x + 10$\n$x + 6 = 10$\n$x = 4$", "es", -1},
    {"Solve $\\frac{3x}{4} = 6$.\n$3x = 24$\n$x = 8$", "en", -1},
    {"Resuelve $x + \\frac{1}{2} = 2$.\n$x = 2 - \\frac{1}{2}$\n$x = \\frac{3}{2}$", "es", -1},
    {"Solve $9 = 3x - 6$.\n$15 = 3x$\n$x = 5$", "en", -1},
    {"Resuelve $x^2 + 2x = 0$.\n$x(x + 2) = 0$", "es", -1},
    {"Resuelve $0{,}5x = 2$.\n$x = 4$", "es", -1},
    {"Resuelve la ecuación.\n$x^2 - 5x + 6 = 0$\n$(x - 2)(x - 3) = 0$\n$x_1 = 2, x_2 = 3$", "es", -1},
    {"Resuelve $2\\sin^2 x + \\sin x - 1 = 0$ en $[0, 2\\pi)$.\n$(2\\sin x - 1)(\\sin x + 1) = 0$\n"
     "$x = \\frac{\\pi}{6},\\; x = \\frac{5\\pi}{6},\\; x = \\frac{3\\pi}{2}$", "es", -1},
    // One wrong step each.
    {"Resuelve $2x + 3 = 11$.\n$2x = 9$\n$x = 4{,}5$", "es", 0},
    {"Resuelve $5x - 7 = 13$.\n$5x = 20$\n$x = 5$", "es", 1},
    {"Resuelve $3x + 4 = x + 10$.\n$2x + 4 = 10$\n$2x = 5$\n$x = \\frac{5}{2}$", "es", 1},
    {"Solve $7x + 2 = 30$.\n$7x = 32$\n$x = \\frac{32}{7}$", "en", 0},
    {"Solve $10 - 2x = 4$.\n$-2x = -6$\n$x = -3$", "en", 1},
    {"Resuelve el sistema.\n$$\\begin{cases} x + y = 5 \\\\ x - y = 1 \\end{cases}$$\n$2x = 6$\n$x = 3$\n$y = 3$", "es", 3},
    {"Resuelve $4(x - 1) = 12$.\n$4x - 1 = 12$\n$4x = 13$", "es", 0},
    {"Un coche recorre $d = 120\\,\\mathrm{m}$ en $t = 10\\,\\mathrm{s}$. Calcula su velocidad.\n$v = \\frac{d}{t}$\n"
     "$v = \\frac{120\\,\\mathrm{m}}{10\\,\\mathrm{s}}$\n$v = 14\\,\\mathrm{m/s}$", "es", 2},
    {"Solve $\\frac{3x}{4} = 6$.\n$3x = 18$\n$x = 6$", "en", 0},
    {"Resuelve $2(x + 3) = x + 10$.\n$2x + 3 = x + 10$\n$x + 3 = 10$\n$x = 7$", "es", 0},
    {"Resuelve la ecuación.\n$x^2 - 5x + 6 = 0$\n$(x - 2)(x - 3) = 0$\n$x_1 = 2, x_2 = -3$", "es", 2},
    {"Resuelve $2\\sin^2 x + \\sin x - 1 = 0$ en $[0, 2\\pi)$.\n$(2\\sin x - 1)(\\sin x + 1) = 0$\n"
     "$x = \\frac{\\pi}{6},\\; x = \\frac{7\\pi}{6},\\; x = \\frac{3\\pi}{2}$", "es", 1},
    // Derivatives and integrals in the ways they are written by hand.
    {"Deriva $f(x) = x^3 + 2x$.\n$\\frac{\\mathrm d}{\\mathrm dx}\\left(x^3 + 2x\\right) = 3x^2 + 2$", "es", -1},
    {"Differentiate twice.\n$\\dfrac{d}{dx}(x^2 + 5x) = 2x + 5$\n$\\frac{\\mathrm{d}}{\\mathrm{d}x}(2x + 5) = 2$", "en", -1},
    {"Calcula la primitiva.\n$\\int 2x\\,dx = x^2 + C$", "es", -1},
    {"Find the area.\n$\\int_{0}^{2} 3x^2 \\, \\mathrm{d}x = 8$", "en", -1},
    {"Integra.\n$\\int \\left(4x^3 + 1\\right) \\mathrm{d}x = x^4 + x + C$", "es", -1},
    {"Deriva dos veces $x^3 - 4x$.\n$\\frac{\\mathrm d}{\\mathrm dx}(x^3 - 4x) = 3x^2 - 4$\n$\\frac{\\mathrm d}{\\mathrm dx}(3x^2 - 4) = 6$",
     "es", 1},
    {"Integrate.\n$\\int 3x^2\\;\\mathrm dx = 6x + C$", "en", 0},
    {"Calcula el área.\n$\\int_{1}^{3} 2x\\,\\mathrm{d}x = 10$", "es", 0},
};

} // namespace

// Measures the checker over all the worked pages, each with general knowledge on and off. Single
// checks name the page that fails, and the totals at the end state the overall rate and are
// printed.
TEST(MathExplainQuality, workedPagesStepsInOrderAndThePlantedErrorsFlagged)
{
    math_engine::Engine engine(options());
    int planted = 0, flagged = 0, falseAlarms = 0, offIssues = 0;
    for (const WorkedPage &page : kWorkedPages) {
        const QString markdown = QString::fromUtf8(page.markdown);
        QStringList formulaLines;
        // Finds the expected steps independently of the explainer, by taking the lines that begin
        // with a dollar sign. The statement begins with a word, so its formula is left out.
        for (const QString &line : markdown.split(u'\n'))
            if (line.startsWith(u'$'))
                formulaLines << line;
        for (const bool general : {true, false}) {
            const json::Object result = explain(engine, markdown, general, page.language);
            ASSERT_EQ(exercises(result).size(), 1u) << page.markdown;
            const json::Value &e = exercises(result)[0];
            // Every formula line is a step, in order (the engine's own steps come after).
            const QStringList steps = stepLatex(e);
            // Steps added by the engine may make the list longer but it must not be shorter, since
            // the loop below indexes it by formula line.
            ASSERT_GE(steps.size(), formulaLines.size()) << page.markdown;
            // Containment is used rather than equality because a page line still has its dollar
            // signs while the step's LaTeX does not.
            for (qsizetype i = 0; i < formulaLines.size(); ++i)
                EXPECT_TRUE(formulaLines[i].contains(steps[i])) << page.markdown << " step " << i;
            const json::Array &issues = e.at("issues").get_array();
            // Without general knowledge the number of steps must match exactly, so nothing was
            // added, and issues are summed for the final check.
            if (!general) {
                offIssues += int(issues.size());
                EXPECT_EQ(qsizetype(e.at("steps").get_array().size()), formulaLines.size()) << page.markdown;
                continue;
            }
            if (page.planted < 0) {
                falseAlarms += int(issues.size());
                EXPECT_TRUE(issues.empty()) << page.markdown << " " << json::write(issues);
            } else {
                ++planted;
                // A hit needs exactly one issue and at the planted step. A second issue on a later
                // line, or one on an earlier right step, counts as a miss.
                const bool hit = issues.size() == 1 && issues[0].at("step").to_number<int>() == page.planted;
                flagged += hit ? 1 : 0;
                EXPECT_TRUE(hit) << page.markdown << " " << json::write(issues);
            }
        }
    }
    const auto plantedPages = std::count_if(std::begin(kWorkedPages), std::end(kWorkedPages),
                                            [](const WorkedPage &p) { return p.planted >= 0; });
    // Planted errors are counted only in the pass with general knowledge on, so each such page is
    // counted once and the total must equal the table's.
    EXPECT_EQ(planted, plantedPages);
    // Nine in ten without division: with the 15 planted errors in the table, 14 flagged gives 140
    // against 135 and passes, 13 gives 130 and does not.
    EXPECT_GE(flagged * 10, planted * 9);
    EXPECT_EQ(falseAlarms, 0);
    EXPECT_EQ(offIssues, 0);
    std::cout << "planted errors flagged: " << flagged << " of " << planted << "; issues on right pages: " << falseAlarms
              << "\n";
}


// A power can stand inside the unit's braces or after them. Either way it belongs to the unit and
// not to the number, and the unit is kept as compact text such as "m/s^2".
TEST(MathNotation, aPowerWrittenOnAnUprightUnitBelongsToTheUnit)
{
    // Separate upright units are joined by a dot, as in m·s^-2. The last row is refused because
    // the power outside the braces of m/s could apply to the seconds alone or to the whole
    // quotient.
    const struct {
        const char *latex;
        const char *unit; // of the quantity read; "" when it must not read
    } cases[] = {
        {"a = 3\\,\\mathrm{km/h^{2}}", "km/h^2"},
        {"g = 9.8\\,\\mathrm{m/s^2}", "m/s^2"},
        {"A = 4\\,\\text{m}^2", "m^2"},
        {"A = 5\\,\\mathrm{cm}^{2}", "cm^2"},
        {"a = 2\\,\\text{m/s^2}", "m/s^2"},
        {"a = 2\\,\\mathrm{m}\\,\\mathrm{s}^{-2}", "m·s^-2"},
        {"v = 3\\,\\mathrm{m/s}", "m/s"},
        // A power over a compound unit is not guessed at.
        {"a = 3\\,\\mathrm{m/s}^2", ""},
    };
    for (const auto &c : cases) {
        const std::optional<math_notation::Formula> f = math_notation::readLatex(QString::fromUtf8(c.latex));
        if (!*c.unit) {
            EXPECT_FALSE(f.has_value()) << c.latex;
            continue;
        }
        ASSERT_TRUE(f.has_value()) << c.latex;
        const math_notation::Tree &quantity = f->chain.front().front().sides.back();
        // A quantity is a three-element tree with its unit as the last element. The shape is
        // checked first because the next line indexes into it.
        ASSERT_TRUE(quantity.is_array() && quantity.get_array().size() == 3) << c.latex << " " << json::write(quantity);
        // Writing a JSON string puts quotes around it, so the expected unit is given them too.
        EXPECT_EQ(json::write(quantity.get_array()[2]), "\"" + std::string(c.unit) + "\"") << c.latex;
        // Written back, it reads as the same quantity.
        const std::optional<math_notation::Formula> again = math_notation::readLatex(math_notation::latexOf(f->chain.front().front()));
        ASSERT_TRUE(again.has_value()) << c.latex;
        // The two readings are compared through their algebraic form, so the check is about the
        // quantity itself and not about how it was spelled.
        EXPECT_EQ(math_notation::algebraic(again->chain.front().front().sides.back()), math_notation::algebraic(quantity)) << c.latex;
    }
}


// A quantity in two units of one kind is one quantity in the smaller unit,
// written back as the student wrote it; anything else is not joined.
TEST(MathNotation, aQuantityInTwoUnitsOfOneKindIsOneQuantity)
{
    // Worked values: 2 h 30 min is 2 · 60 + 30 = 150 min, 1 m 20 cm is 120 cm, and 3 min 5 s is
    // 185 s. In the refused rows, 75 min would overflow the hour, km is not a time, the units come
    // in the wrong order, or the larger amount is already a decimal.
    const struct {
        const char *latex;
        const char *value; // the number of smaller units; "" when not joined
        const char *unit;
    } cases[] = {
        {"t = 2\\,\\text{h}\\,30\\,\\text{min}", "150", "min"},
        {"t = 2 h 15 min", "135", "min"},
        {"t = 1 h 20 min", "80", "min"},
        {"L = 1\\,\\mathrm{m}\\,20\\,\\mathrm{cm}", "120", "cm"},
        {"t = 3 min 5 s", "185", "s"},
        // Minutes past an hour, different kinds, the smaller unit first or a decimal.
        {"t = 2 h 75 min", "", ""},
        {"x = 2 h 30 km", "", ""},
        {"t = 30 min 2 h", "", ""},
        {"t = 2{,}5 h 10 min", "", ""},
    };
    for (const auto &c : cases) {
        // LaTeX with its units upright, else plain text.
        const QString written = QString::fromUtf8(c.latex);
        // Here only a backslash selects the LaTeX reader, so "2{,}5 h 10 min" is read as plain
        // text even with its braces.
        const std::optional<math_notation::Formula> f =
            written.contains(u'\\') ? math_notation::readLatex(written) : math_notation::readPlain(written);
        if (!*c.value) {
            // Not joining may mean that nothing was read or that the text was read as something
            // other than one number, and both are accepted. The conditions are ordered so that
            // each is tested only once the access it needs is known to be valid.
            const bool joined = f && !f->chain.empty() && f->chain.front().size() == 1 && f->chain.front().front().sides.size() == 2
                                && math_notation::isNumber(f->chain.front().front().sides.back());
            EXPECT_FALSE(joined) << c.latex << " " << (f ? json::write(f->chain.front().front().sides.back()) : std::string());
            continue;
        }
        ASSERT_TRUE(f.has_value()) << c.latex;
        const math_notation::Tree &quantity = f->chain.front().front().sides.back();
        ASSERT_TRUE(quantity.is_array() && quantity.get_array().size() == 3) << c.latex << " " << json::write(quantity);
        // The second element of a quantity is its number, itself a tagged tree whose own second
        // element is the digits as text.
        EXPECT_EQ(json::write(quantity.get_array()[1].get_array()[1]), "\"" + std::string(c.value) + "\"") << c.latex;
        EXPECT_EQ(json::write(quantity.get_array()[2]), "\"" + std::string(c.unit) + "\"") << c.latex;
        // Written back: the student's two units, which read as the same quantity.
        const QString back = math_notation::latexOf(f->chain.front().front());
        // Two upright units in the output show that 150 min goes back to hours and minutes,
        // although it is held as a single number of minutes.
        EXPECT_EQ(back.count(QStringLiteral("\\mathrm{")), 2) << back.toStdString();
        const std::optional<math_notation::Formula> again = math_notation::readLatex(back);
        ASSERT_TRUE(again.has_value()) << back.toStdString();
        // Closes the circle: the two-unit text written back must be joined again into the same
        // quantity.
        EXPECT_EQ(math_notation::algebraic(again->chain.front().front().sides.back()), math_notation::algebraic(quantity)) << c.latex;
    }
}
