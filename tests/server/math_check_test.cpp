// The check of a student's own resolution with real velora-math helpers: the
// team's table of worked solutions (right ones, reordered or typed in plain
// notation, and ones with one planted error), and how steps are read,
// commented and graded.
#include "math_check.h"
#include "math_engine.h"
#include "math_explain.h"
#include "build_paths.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iostream>

namespace {

math_engine::Options options()
{
    math_engine::Options o;
    o.program = QString::fromUtf8(VELORA_MATH_EXE);
    return o;
}

struct Case {
    QString statement, reference, work, language;
    int error = -1; // the planted error's step, -1 for a right solution
};

std::vector<Case> solutions()
{
    QFile f((QString::fromUtf8(MATH_TEST_DATA) + QStringLiteral("/check_solutions.txt")));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing check_solutions.txt");
    std::vector<Case> out;
    Case c;
    const auto lines = [](const QString &joined) { return joined.split(QStringLiteral(" | ")).join(u'\n'); };
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        if (line.startsWith(QLatin1String("S: ")))
            c = Case{line.mid(3), {}, {}, {}, -1};
        else if (line.startsWith(QLatin1String("R:")))
            c.reference = lines(line.mid(2).trimmed());
        else if (line.startsWith(QLatin1String("W: ")))
            c.work = lines(line.mid(3));
        else if (line.startsWith(QLatin1String("E: ")))
            c.error = line.mid(3) == QLatin1String("-") ? -1 : line.mid(3).toInt();
        else if (line.startsWith(QLatin1String("L: "))) {
            c.language = line.mid(3);
            out.push_back(c);
        }
    }
    return out;
}

json::Object check(math_engine::Engine &engine, const QString &statement, const QString &reference, const QString &work,
                   const char *language = "es")
{
    return math_check::check({statement, reference, work, QString::fromLatin1(language)}, engine);
}

QString text(const json::Value *v) { return v && v->is_string() ? json::qstr(v->get_string()) : QString(); }
QString verdictOf(const json::Object &r) { return text(r.if_contains("verdict")); }
int firstErrorOf(const json::Object &r)
{
    const json::Value *f = r.if_contains("firstError");
    return f && f->is_int64() ? int(f->get_int64()) : -1;
}
const json::Object &stepAt(const json::Object &r, size_t i) { return r.at("steps").at(i).get_object(); }

} // namespace

TEST(MathCheck, theTeamsSolutionsAreGradedAndThePlantedErrorFound)
{
    math_engine::Engine engine(options());
    const std::vector<Case> cases = solutions();
    ASSERT_EQ(cases.size(), 84u);
    int planted = 0, found = 0, right = 0, rightCorrect = 0;
    for (const Case &c : cases) {
        // Each right solution is checked with its reference and without one.
        for (const bool withReference : {true, false}) {
            if (c.error >= 0 && !withReference)
                continue;
            const json::Object r = math_check::check({c.statement, withReference ? c.reference : QString(), c.work, c.language}, engine);
            const std::string shown = c.statement.toStdString() + "\n" + json::write(r);
            if (c.error < 0) {
                ++right;
                rightCorrect += verdictOf(r) == QLatin1String("correct");
                EXPECT_EQ(verdictOf(r), QStringLiteral("correct")) << shown;
                EXPECT_EQ(firstErrorOf(r), -1) << shown;
            } else {
                ++planted;
                found += firstErrorOf(r) == c.error;
                EXPECT_NE(verdictOf(r), QStringLiteral("correct")) << shown;
                if (firstErrorOf(r) != c.error)
                    ADD_FAILURE() << "planted error not found at step " << c.error << ": " << shown;
            }
        }
    }
    std::cout << "firstError right in " << found << " of " << planted << " planted errors; " << rightCorrect << " of "
              << right << " right solutions graded correct\n";
    EXPECT_GE(found * 100, planted * 90);
    EXPECT_EQ(rightCorrect, right);
}

// How work and statements are read: what a student writes in other ways than
// the reference is still right, and a step that cannot be told is open.
TEST(MathCheck, workWrittenOtherwiseIsReadAndNeverCalledWrong)
{
    math_engine::Engine engine(options());
    const struct {
        const char *statement;
        const char *work;
        const char *verdict;
        const char *language;
    } table[] = {
        // The unknown on the right; "or" between values; "±" typed.
        {"Resuelve $3x - 5 = 10$.", "3x = 15\n5 = x", "correct", "es"},
        {"Resuelve $x^2 - 4x + 3 = 0$.", "x = 1 o x = 3", "correct", "es"},
        {"Resuelve $x^2 - 4x + 3 = 0$.", "x^2 - 4x = -3\nx^2 - 4x + 4 = 1\n(x - 2)^2 = 1\nx - 2 = ±1\nx = 2 ± 1\nx = 3, x = 1", "correct", "es"},
        // A letter named in the statement is not the work; equations given
        // apart are one system; a statement typed without dollars.
        {"Resuelve la ecuación $2x + 3 = 11$ para $x$.", "2x = 8\nx = 4", "correct", "es"},
        {"Solve $x + y = 7$ and $x - y = 3$.", "2x = 10\nx = 5\ny = 7 - 5\ny = 2", "correct", "en"},
        {"Resuelve 2x + 3 = 11", "2x = 8\nx = 4", "correct", "es"},
        {"Resuelve $x^2 = 16$.", "x = ±4", "correct", "es"},
        // Steps typed whole: a prime, braces, a constant of integration;
        // values found one at a time in a system.
        {"Deriva $y = 3x^2 + 5x$.", "y' = 6x + 5", "correct", "es"},
        {"Differentiate $f(x) = e^{2x}$.", "f'(x) = 2e^{2x}", "correct", "en"},
        {"Calcula $\\int (2x + 3)\\,dx$.", "= x^2 + 3x + C", "correct", "es"},
        {"Resuelve el sistema $x + y = 10;\\; x - y = 2$.", "y = 10 - x\nx - (10 - x) = 2\n2x = 12\nx = 6\ny = 10 - 6 = 4", "correct", "es"},
        // Units with powers set upright, in the statement and the work.
        {"A mass $m = 4\\,\\text{kg}$ accelerates at $a = 3\\,\\text{m/s^2}$. Find the force.",
         "F = m a\nF = 4\\,\\text{kg} \\cdot 3\\,\\text{m/s^2}\nF = 12 N", "correct", "en"},
        // A value worked out aside, then used.
        {"Resuelve $x^2 - 5x + 6 = 0$.", "Δ = b² - 4ac = 25 - 24 = 1\nx = (5 ± √Δ)/2\nx = 3 o x = 2", "correct", "es"},
        {"Resuelve $x^2 - 5x + 6 = 0$.", "\\Delta = 25 - 24 = 1\nx = \\frac{5 \\pm \\sqrt{\\Delta}}{2}\nx_1 = 3,\\; x_2 = 2", "correct", "es"},
        // A check with numbers after the result.
        {"Resuelve $2x + 3 = 11$.", "2x = 8\nx = 4\nComprobación: 2 · 4 + 3 = 11", "correct", "es"},
        // A number alone on the last line is the result, a step like "-10".
        {"Calcula $2 \\cdot 4 - 3$.", "= 8 - 3\n5", "correct", "es"},
        // A function of the statement used in the work.
        {"Sea $f(x) = x^2 + 1$. Calcula $\\int_0^3 f(x)\\,dx$.", "= \\left[\\frac{x^3}{3} + x\\right]_0^3\n= 12", "correct", "es"},
        // Data in words only are the statement's givens, under the letters
        // of the school formulas; a step that cannot be told leaves the page
        // undecided, unless the end is proven right.
        {"Un coche recorre 150 m en 12 s. Calcula su velocidad.", "v = 150 m / 12 s\nv = 12,5 m/s", "correct", "es"},
        // A letter the work works out is the work's own, not a datum.
        {"Un círculo tiene un radio de 3 cm. Calcula su diámetro.", "d = 2 \\cdot 3 = 6\\,\\mathrm{cm}", "undecided", "es"},
        // A value from an open step (the mass from words, the acceleration
        // worked out aside) put in two steps later: never called wrong.
        {"Un cuerpo de 2 kg pasa de 0 a 10 m/s en 5 s. Calcula la fuerza.",
         "a = \\frac{10}{5} = 2\\,\\mathrm{m/s^2}\nF = m a\nF = 2 \\cdot 2 = 4\\,\\mathrm{N}", "undecided", "es"},
        // Coefficients named before the formula that uses them.
        {"Resuelve $x^2 - 5x + 6 = 0$.", "a = 1, b = -5, c = 6\n\\Delta = b^2 - 4ac = 1\nx = \\frac{5 \\pm 1}{2}\nx = 3 o x = 2",
         "correct", "es"},
        // A formula the engine does not know ("s = \frac{L}{\tan\alpha}" for
        // a shadow), then the data put in: the page stays neutral, never
        // wrong, and a length in the statement's own unit is no error.
        {"A tree is $L = 5\\,\\text{m}$ tall and the sun stands at $\\alpha = 60^\\circ$. How long is its shadow?",
         "s = \\frac{L}{\\tan\\alpha}\ns = \\frac{5}{\\tan 60^\\circ}\ns = \\frac{5\\sqrt{3}}{3}\ns \\approx 2.89\\,\\text{m}", "undecided", "en"},
        // A ladder's height from the ground's angle is worked out from the
        // words, so the same kind of page is decided.
        {"A ladder of length $L = 5\\,\\text{m}$ makes an angle $\\alpha = 60^\\circ$ with the ground. How high does it reach?",
         "h = L \\sin\\alpha\nh = 5 \\sin 60^\\circ\nh = \\frac{5\\sqrt{3}}{2}\nh \\approx 4.33\\,\\text{m}", "correct", "en"},
        // A step the engine does not handle, in work whose end is proven.
        {"Resuelve $3x - 5 = 10$.", "3x = 15\nx \\le 5\nx = 5", "correct", "es"},
        // Roots written rounded: to half a unit of their last written place.
        {"Resuelve $x^2 = 2$.", "x = \\pm\\sqrt{2}\nx \\approx \\pm 1.41", "correct", "es"},
        {"Resuelve $x^2 = 2$.", "x \\approx 1.41 o x \\approx -1.41", "correct", "es"},
        {"Resuelve $3x = 1$.", "x = \\frac{1}{3}\nx \\approx 0.33", "correct", "es"},
        {"Solve $x^2 - 2x - 1 = 0$.", "x = 1 \\pm \\sqrt{2}\nx \\approx 2.414 or x \\approx -0.414", "correct", "en"},
    };
    for (const auto &row : table) {
        const json::Object r = check(engine, QString::fromUtf8(row.statement), QString(), QString::fromUtf8(row.work), row.language);
        const std::string shown = std::string(row.statement) + "\n" + json::write(r);
        EXPECT_EQ(verdictOf(r), QString::fromUtf8(row.verdict)) << shown;
        EXPECT_EQ(firstErrorOf(r), -1) << shown;
    }
}

// Steps and their comments: words go into the next step's comment, each
// right step names its change, a wrong one says what it should be, and the
// way on comes from the reference when a step of it matches.
TEST(MathCheck, stepsCarryTheirCommentsAndTheWayOn)
{
    math_engine::Engine engine(options());
    const QString statement = QStringLiteral("Resuelve $4(x - 2) = 12$.");
    const QString reference = QStringLiteral("4x - 8 = 12\n4x = 20\nx = 5\nResultado: $x = 5$");

    const json::Object partial = check(engine, statement, reference,
                                       QStringLiteral("Quito el paréntesis:\n4x - 8 = 12\nPaso el 8\n4x = 12 - 8\nx = 1"));
    EXPECT_EQ(verdictOf(partial), QStringLiteral("partial"));
    EXPECT_EQ(firstErrorOf(partial), 1);
    ASSERT_EQ(partial.at("steps").get_array().size(), 3u);
    EXPECT_EQ(text(stepAt(partial, 0).if_contains("comment")),
              QStringLiteral("Quito el paréntesis: Se desarrolla: se quitan los paréntesis multiplicando."));
    EXPECT_EQ(text(stepAt(partial, 1).if_contains("comment")),
              QStringLiteral("Paso el 8 Este paso no se sigue del anterior: debería ser $4x = 20$."));
    EXPECT_EQ(text(stepAt(partial, 1).if_contains("latex")), QStringLiteral("4x = 12 - 8"));
    // Right from the wrong step before it: it carries that error, it is no new one.
    EXPECT_FALSE(stepAt(partial, 2).at("ok").get_bool());
    EXPECT_EQ(stepAt(partial, 2).at("follows"), json::Value(1));
    EXPECT_EQ(text(stepAt(partial, 2).if_contains("comment")),
              QStringLiteral("Este paso se sigue del anterior, pero arrastra el error del paso 2."));
    EXPECT_EQ(text(partial.if_contains("correction")), QStringLiteral("$4x = 20$"));

    // Without a reference the engine gives the way on.
    const json::Object unfinished = check(engine, statement, QString(), QStringLiteral("4x - 8 = 12\n4x = 20"));
    EXPECT_EQ(verdictOf(unfinished), QStringLiteral("partial"));
    EXPECT_EQ(firstErrorOf(unfinished), -1);
    EXPECT_EQ(text(stepAt(unfinished, 1).if_contains("comment")),
              QStringLiteral("Se suma $8$ en ambos lados. Este paso es correcto, pero falta terminar."));
    EXPECT_EQ(text(unfinished.if_contains("correction")), QStringLiteral("$x = 5$"));

    // A last line with a number alone is graded as a step; a line of words
    // before it still goes into its comment.
    const json::Object bare = check(engine, QStringLiteral("Calcula $2 \\cdot 4$."), QString(),
                                    QStringLiteral("Multiplico:\n8"));
    EXPECT_EQ(verdictOf(bare), QStringLiteral("correct")) << json::write(bare);
    ASSERT_EQ(bare.at("steps").get_array().size(), 1u);
    EXPECT_EQ(text(stepAt(bare, 0).if_contains("latex")), QStringLiteral("8"));
    EXPECT_TRUE(text(stepAt(bare, 0).if_contains("comment")).startsWith(QStringLiteral("Multiplico: "))) << json::write(bare);
    const json::Object wrongBare = check(engine, QStringLiteral("Calcula $2 \\cdot 4$."), QString(), QStringLiteral("6"));
    EXPECT_EQ(firstErrorOf(wrongBare), 0) << json::write(wrongBare);

    // Only words: no step, nothing graded right.
    const json::Object words = check(engine, statement, reference, QStringLiteral("No sé por dónde empezar."));
    EXPECT_EQ(verdictOf(words), QStringLiteral("incorrect"));
    EXPECT_TRUE(words.at("steps").get_array().empty());
    EXPECT_EQ(text(words.if_contains("correction")), QStringLiteral("$4x - 8 = 12$"));

    // A value worked out aside and wrong: the first error, with its value.
    const json::Object aside = check(engine, QStringLiteral("Resuelve $x^2 - 5x + 6 = 0$."), QString(),
                                     QStringLiteral("\\Delta = 25 - 24 = 2\nx = \\frac{5 \\pm \\sqrt{2}}{2}"));
    EXPECT_EQ(firstErrorOf(aside), 0);
    EXPECT_EQ(text(stepAt(aside, 0).if_contains("comment")), QStringLiteral("Este paso no se sigue del anterior: debería ser $\\Delta = 1$."));

    // An antiderivative worked wrong: what it should be, with its constant.
    const json::Object integral = check(engine, QStringLiteral("Calcula $\\int (2x + 3)\\,dx$."), QString(),
                                        QStringLiteral("= x^2 + 3 + C"));
    EXPECT_EQ(firstErrorOf(integral), 0);
    EXPECT_EQ(text(integral.if_contains("correction")), QStringLiteral("$x^{2} + 3x + C$"));

    // A derivative worked wrong says what it comes to, in English.
    const json::Object derivative = check(engine, QStringLiteral("Differentiate $f(x) = x^3$."), QString(),
                                          QStringLiteral("f'(x) = 3x^3"), "en");
    EXPECT_EQ(firstErrorOf(derivative), 0);
    EXPECT_EQ(text(stepAt(derivative, 0).if_contains("comment")),
              QStringLiteral("This step does not follow from the one before: it should be $f'\\left(x\\right) = 3x^{2}$."));
}

// Derivatives written in Leibniz's notation of a function the statement
// defines, and higher derivatives in every spelling: right work is right,
// a slip is the first error.
TEST(MathCheck, leibnizAndHigherDerivativesAreWorkedOut)
{
    math_engine::Engine engine(options());
    const struct {
        const char *statement;
        const char *work;
        int error; // -1: right work, graded "correct"
        const char *language;
    } table[] = {
        {"Sea $y = x^3 - 2x$. Calcula $\\frac{dy}{dx}$.", "\\frac{dy}{dx} = 3x^2 - 2", -1, "es"},
        {"Deriva $y = x^4$.", "dy/dx = 4x^3", -1, "es"},
        {"Find the second derivative of $f(x) = x^4 - x$.", "f'(x) = 4x^3 - 1\nf''(x) = 12x^2", -1, "en"},
        {"Find $\\frac{d^2y}{dx^2}$ for $y = x^3 + 5x$.", "\\frac{dy}{dx} = 3x^2 + 5\n\\frac{d^2y}{dx^2} = 6x", -1, "en"},
        {"Deriva dos veces $y = 2x^3$.", "y' = 6x^2\ny'' = 12x", -1, "es"},
        {"Calcula $\\frac{d^2}{dx^2}\\left(x^4\\right)$.", "= 12x^2", -1, "es"},
        {"Sea $y = x^3 - 2x$. Calcula $\\frac{dy}{dx}$.", "\\frac{dy}{dx} = 3x^2 - 2x", 0, "es"},
        {"Find $\\frac{d^2y}{dx^2}$ for $y = x^3 + 5x$.", "\\frac{dy}{dx} = 3x^2 + 5\n\\frac{d^2y}{dx^2} = 6x + 5", 1, "en"},
        {"Deriva dos veces $y = 2x^3$.", "y' = 6x^2\ny'' = 6x", 1, "es"},
        {"Calcula $\\frac{d^2}{dx^2}\\left(x^4\\right)$.", "= 4x^3", 0, "es"},
    };
    for (const auto &row : table) {
        const json::Object r = check(engine, QString::fromUtf8(row.statement), QString(), QString::fromUtf8(row.work), row.language);
        const std::string shown = std::string(row.statement) + "\n" + json::write(r);
        EXPECT_EQ(firstErrorOf(r), row.error) << shown;
        if (row.error < 0)
            EXPECT_EQ(verdictOf(r), QStringLiteral("correct")) << shown;
        else
            EXPECT_NE(verdictOf(r), QStringLiteral("correct")) << shown;
    }
}


// Worked pages of every kind a school hands in, with the verdict of each step
// fixed by hand: "R" right, "W" the planted error, "F" right from a wrong step
// before it (it carries that error, it is not a new one), "U" not checked
// (a page with no planted error is then undecided). After the verdict, a right step names the
// rule it used, and one not checked why (a word its comment must hold).
TEST(MathCheck, workedPagesAreJudgedStepByStep)
{
    math_engine::Engine engine(options());
    const struct {
        const char *statement;
        const char *work;
        const char *expected; // per step, "|" between steps
    } pages[] = {
        // Equations, their domains and their solutions as a set.
        {"Resuelve $5x - 7 = 3x + 9$.", "2x - 7 = 9\n2x = 16\nx = 8", "R ambos lados|R ambos lados|R ambos lados"},
        {"Resuelve $5x - 7 = 3x + 9$.", "2x - 7 = 9\n2x = 2\nx = 1", "R ambos lados|W|F"},
        {"Resuelve $\\frac{x}{3} + 2 = 6$.", "\\frac{x}{3} = 4\nx = 12", "R ambos lados|R ambos lados"},
        {"Resuelve $x^2 - 7x + 10 = 0$.", "(x - 2)(x - 5) = 0\nx = 2 o x = 5", "R factoriza|R cada factor"},
        {"Resuelve $x^2 - 7x + 10 = 0$.", "(x - 2)(x + 5) = 0\nx = 2 o x = -5", "W|F"},
        {"Resuelve $x^2 - 5x = 0$.", "x(x - 5) = 0\nx \\in \\{0, 5\\}", "R factoriza|R cada factor"},
        {"Resuelve $x^2 - 5x = 0$.", "x(x - 5) = 0\nx \\in \\{0, -5\\}", "R factoriza|W"},
        // An absolute value by its cases on one line: one of them holds.
        {"Resuelve $|2x - 3| = 5$.", "2x - 3 = 5 o 2x - 3 = -5\nx = 4 o x = -1", "R casos|R cada caso"},
        {"Resuelve $|2x - 3| = 5$.", "2x - 3 = 5 o 2x - 3 = -5\nx = 4 o x = 1", "R casos|W"},
        // Roots listed as x_1, x_2 (also of a letter the statement does not
        // name) are compared with the factors as a set.
        {"Resuelve la ecuación.", "x^2 - 7x + 10 = 0\n(x - 2)(x - 5) = 0\nx_1 = 2, x_2 = 5", "U|R factoriza|R cada factor"},
        {"Resuelve la ecuación.", "x^2 - 7x + 10 = 0\n(x - 2)(x - 5) = 0\nx_1 = 2, x_2 = -5", "U|R factoriza|W"},
        {"Factoriza y resuelve.", "(y - 2)(y + 5) = 0\ny_1 = 2, y_2 = -5", "U|R cada factor"},
        {"Factoriza y resuelve.", "(y - 2)(y + 5) = 0\ny_1 = 2, y_2 = 5", "U|W"},
        {"Resuelve $\\frac{x^2 - 4}{x - 2} = 5$.", "x + 2 = 5\nx = 3", "R simplifica|R ambos lados"},
        {"Resuelve $\\frac{x^2 - 4}{x - 2} = 4$.", "x + 2 = 4\nx = 2", "R simplifica|W"},
        {"Resuelve $\\frac{x^2 - 4}{x - 2} = 4$.", "x + 2 = 4\nx \\in \\emptyset", "R simplifica|R no hay solución"},
        {"Resuelve $\\frac{x^2 - 9}{x - 3} = 6$.", "x + 3 = 6\nx \\in \\varnothing", "R simplifica|R no hay solución"},
        {"Resuelve $\\frac{x^2 - 9}{x - 3} = 7$.", "x + 3 = 7\nx \\in \\emptyset", "R simplifica|W"},
        {"Resuelve $3(x + 2) = 21$.", "3x + 6 = 21\n3x = 15\nx = 5", "R desarrolla|R ambos lados|R ambos lados"},
        {"Resuelve $3(x + 2) = 21$.", "3x + 2 = 21\n3x = 19\nx = \\frac{19}{3}", "W|F|F"},
        {"Resuelve $\\frac{x(x - 1)}{x} = 0$.", "x - 1 = 0\nx = 1", "R simplifica|R ambos lados"},
        {"Resuelve $\\frac{x(x - 1)}{x} = 0$.", "x(x - 1) = 0\nx = 0 o x = 1", "R ambos lados|W"},
        // Candidates that do not solve the equation as given: dropped is
        // right and named, kept is the error (radicals, logarithms, an
        // excluded value).
        {"Resuelve $\\sqrt{2x+3} = x$.", "2x + 3 = x^2\nx^2 - 2x - 3 = 0\n(x - 3)(x + 1) = 0\nx = 3",
         "R cuadrado|R transforma|R factoriza|R descarta $x = -1$"},
        {"Resuelve $\\sqrt{2x+3} = x$.", "2x + 3 = x^2\nx^2 - 2x - 3 = 0\n(x - 3)(x + 1) = 0\nx = 3 o x = -1",
         "R cuadrado|R transforma|R factoriza|W"},
        {"Resuelve $\\log_2 x + \\log_2 (x - 2) = 3$.", "\\log_2 (x(x - 2)) = 3\nx^2 - 2x = 8\n(x - 4)(x + 2) = 0\nx = 4",
         "R juntan los logaritmos|R quita el logaritmo|R ambos lados|R descarta $x = -2$"},
        {"Resuelve $\\log_2 x + \\log_2 (x - 2) = 3$.", "\\log_2 (x(x - 2)) = 3\nx^2 - 2x = 8\n(x - 4)(x + 2) = 0\nx = 4 o x = -2",
         "R juntan los logaritmos|R quita el logaritmo|R ambos lados|W"},
        {"Resuelve $\\frac{x^2}{x - 2} = \\frac{4}{x - 2}$.", "x^2 = 4\nx = -2", "R simplifica|R descarta $x = 2$"},
        {"Resuelve $\\frac{x^2}{x - 2} = \\frac{4}{x - 2}$.", "x^2 = 4\nx = 2 o x = -2", "R simplifica|W"},
        // A named angle in degrees and a length in centimetres are data,
        // also when the work puts in the numbers as written.
        {"En un triángulo rectángulo la hipotenusa mide $c = 10\\,\\text{cm}$ y el ángulo $\\beta = 35^\\circ$. Calcula el cateto $b$.",
         "b = c \\sin\\beta\nb = 10 \\sin 35^\\circ\nb \\approx 5,74\\,\\text{cm}", "R plantea|R sustituyen|R opera"},
        {"En un triángulo rectángulo la hipotenusa mide $c = 10\\,\\text{cm}$ y el ángulo $\\beta = 35^\\circ$. Calcula el cateto $b$.",
         "b = c \\sin\\beta\nb = 10 \\cos 35^\\circ\nb \\approx 8,19\\,\\text{cm}", "R plantea|W|F"},
        // Inequalities: the sign flips with a negative factor.
        {"Resuelve $-2x + 3 > 7$.", "-2x > 4\nx < -2", "R ambos lados|R cambia el sentido"},
        {"Resuelve $-2x + 3 > 7$.", "-2x > 4\nx > -2", "R ambos lados|W"},
        {"Resuelve $x^2 - 4 < 0$.", "(x - 2)(x + 2) < 0\nx \\in (-2, 2)", "R |R "},
        // Lines of numbers among words are decided as they stand.
        {"Una camiseta cuesta 40 euros y su precio sube un 15 %. ¿Cuánto cuesta ahora?",
         "Subida: 40 · 0,15 = 6\nPrecio nuevo: 40 + 6 = 46 euros", "R opera|R opera"},
        {"Una camiseta cuesta 40 euros y su precio sube un 15 %. ¿Cuánto cuesta ahora?",
         "Subida: 40 · 0,15 = 6\nPrecio nuevo: 40 + 6 = 56 euros", "R opera|W"},
        // Decimals written "7{,}20" after words are numbers, not one formula with the words.
        {"Una camiseta cuesta 40 euros y su precio sube un 15 %. ¿Cuánto cuesta ahora?",
         "Subida: 0{,}15 · 40 = 6\nPrecio nuevo: 40{,}00 + 6{,}00 = 46{,}00 euros", "R opera|R opera"},
        {"Una camiseta cuesta 40 euros y su precio sube un 15 %. ¿Cuánto cuesta ahora?",
         "Subida: 0{,}15 · 40 = 6\nPrecio nuevo: 40{,}00 + 6{,}00 = 56{,}00 euros", "R opera|W"},
        {"Calcula $6\\sin 30^\\circ$.", "\\sin 30^\\circ = \\frac{\\sqrt{3}}{2}", "W"},
        // Systems.
        {"Resuelve el sistema $2x + y = 7;\\; x - y = 2$.", "3x = 9\nx = 3\ny = 7 - 2 \\cdot 3\ny = 1",
         "R combinan|R divide|R sustitu|R opera"},
        {"Resuelve el sistema $2x + y = 7;\\; x - y = 2$.", "3x = 9\nx = 3\ny = 7 - 3\ny = 4", "R combinan|R divide|W|F"},
        // Derivatives.
        {"Deriva $f(x) = x^3 - 4x^2 + 2$.", "f'(x) = 3x^2 - 8x", "R deriva"},
        {"Deriva $f(x) = x^3 - 4x^2 + 2$.", "f'(x) = 3x^2 - 4x", "W"},
        {"Deriva $f(x) = x^2 \\sin x$.", "f'(x) = 2x \\sin x + x^2 \\cos x", "R producto"},
        {"Deriva $y = (3x + 1)^4$.", "y' = 4(3x + 1)^3 \\cdot 3\ny' = 12(3x + 1)^3", "R cadena|R opera"},
        {"Deriva $y = (3x + 1)^4$.", "y' = 4(3x + 1)^3 \\cdot 3\ny' = 7(3x + 1)^3", "R cadena|W"},
        // Integrals, with an antiderivative evaluated at the bounds.
        {"Calcula $\\int (6x^2 - 4x)\\,dx$.", "= 2x^3 - 2x^2 + C", "R integra"},
        {"Calcula $\\int (6x^2 - 4x)\\,dx$.", "= 3x^3 - 2x^2 + C", "W"},
        {"Calcula $\\int_1^3 2x\\,dx$.", "F(x) = x^2\nF(3) - F(1) = 9 - 1\n= 8", "R integra|R Barrow|R opera"},
        {"Calcula $\\int_1^3 2x\\,dx$.", "F(x) = x^2\nF(3) - F(1) = 9 - 2\n= 7", "R integra|W|F"},
        {"Calcula $\\int_0^2 (3x^2 + 1)\\,dx$.", "= \\left[x^3 + x\\right]_0^2\n= 10", "R integra|R Barrow"},
        // Limits written as chains of equalities.
        {"Calcula $\\lim_{x \\to 4} \\frac{x^2 - 16}{x - 4}$.", "= \\lim_{x \\to 4} (x + 4)\n= 8", "R simplifica|R límite"},
        {"Calcula $\\lim_{x \\to 4} \\frac{x^2 - 16}{x - 4}$.", "\\frac{x^2 - 16}{x - 4} = x + 4\n\\lim_{x \\to 4} (x + 4) = 8",
         "R simplifica|R límite"},
        {"Calcula $\\lim_{x \\to 4} \\frac{x^2 - 16}{x - 4}$.", "= \\lim_{x \\to 4} (x + 4)\n= 16", "R simplifica|W"},
        {"Calcula $\\lim_{x \\to \\infty} \\frac{3x^2 + 1}{x^2 - 5}$.", "= 3", "R límite"},
        // Simplification, expansion, surds.
        {"Simplifica $\\frac{x^2 - 9}{x + 3}$.", "= \\frac{(x - 3)(x + 3)}{x + 3}\n= x - 3", "R factoriza|R simplifica"},
        {"Simplifica $\\frac{x^2 - 9}{x + 3}$.", "= \\frac{(x - 3)(x + 3)}{x + 3}\n= x + 3", "R factoriza|W"},
        {"Desarrolla $(x + 3)^2$.", "= x^2 + 6x + 9", "R desarrolla"},
        {"Desarrolla $(x + 3)^2$.", "= x^2 + 9", "W"},
        {"Simplifica $\\sqrt{12} + \\sqrt{27}$.", "= 2\\sqrt{3} + 3\\sqrt{3}\n= 5\\sqrt{3}", "R simplifica|R opera"},
        {"Simplifica $\\sqrt{12} + \\sqrt{27}$.", "= 2\\sqrt{3} + 3\\sqrt{3}\n= 5\\sqrt{6}", "R simplifica|W"},
        // Percentages.
        {"Calcula el $15\\%$ de $240$.", "\\frac{15}{100} \\cdot 240 = 36", "R opera"},
        {"Calcula el $15\\%$ de $240$.", "0.15 \\cdot 240 = 32", "W"},
        {"Calcula el $20\\%$ de $45$.", "= 0.2 \\cdot 45\n= 9", "R porcentaje|R opera"},
        // Trigonometry in degrees.
        {"Calcula $8 \\sin 30^\\circ$.", "= 8 \\cdot \\frac{1}{2}\n= 4", "R opera|R opera"},
        {"Calcula $8 \\sin 30^\\circ$.", "= 8 \\cdot \\frac{\\sqrt{3}}{2}\n= 4\\sqrt{3}", "W|F"},
        {"Calcula $\\cos 60° + \\sin 90°$.", "= \\frac{1}{2} + 1\n= \\frac{3}{2}", "R opera|R opera"},
        // Values rounded as written: to half a unit of their last digit.
        {"Calcula $3\\sqrt{2}$.", "\\approx 4.24", "R opera"},
        {"Calcula $3\\sqrt{2}$.", "\\approx 4.34", "W"},
        {"Calcula $\\pi \\cdot 2^2$.", "= 4\\pi\n\\approx 12.57", "R opera|R opera"},
        {"Resuelve $x^2 = 2$.", "x \\approx \\pm 1.42", "W"},
        {"Resuelve $3x = 1$.", "x \\approx 0.35", "W"},
        // Big numbers, exact to the last digit.
        {"Calcula $12345 \\cdot 67891$.", "= 838114395", "R opera"},
        {"Calcula $12345 \\cdot 67891$.", "= 838114396", "W"},
        {"Calcula $2^{41}$.", "= 2199023255553", "W"},
        {"Resuelve $x - 2^{41} = 0$.", "x = 2^{41}\nx = 2199023255553", "R ambos lados|W"},
        {"Calcula $1234567890123456789012345678901234567890 + 1$.", "= 1234567890123456789012345678901234567891", "R opera"},
        {"Calcula $99999999999999999999 \\cdot 99999999999999999999$.", "= 9999999999999999999800000000000000000001",
         "R opera"},
        // Past the engine's 40 digits: not checked, and it says why.
        {"Calcula $123456789012345678901234567890123456789012345 + 1$.", "= 123456789012345678901234567890123456789012346",
         "U cifras"},
        // Dashes and a full-width minus for minus; a control character.
        {"Resuelve $3x – 4 = 11$.", "3x = 15\nx = 5", "R ambos lados|R ambos lados"},
        {"Resuelve $2x + 1 = 7$.", "2x = 7 – 1\nx = 3", "R ambos lados|R ambos lados"},
        {"Resuelve 4x － 3 = 9", "4x = 12\nx = 3", "R ambos lados|R ambos lados"},
        {"Resuelve $2x + 3 = 11$.", "2x = 8\a\nx = 4", "R ambos lados|R ambos lados"},
    };
    int rightPages = 0, rightAccepted = 0, planted = 0, foundAtStep = 0, rightSteps = 0, rightCalledWrong = 0;
    int ruled = 0, ruledRight = 0;
    int explained = 0, explainedRight = 0, explainFound = 0, explainRightFlagged = 0;
    for (const auto &page : pages) {
        const json::Object r = check(engine, QString::fromUtf8(page.statement), QString(), QString::fromUtf8(page.work));
        const std::string shown = std::string(page.statement) + "\n" + page.work + "\n" + json::write(r);
        const QStringList expected = QString::fromUtf8(page.expected).split(u'|');
        const json::Array &steps = r.at("steps").get_array();
        EXPECT_EQ(steps.size(), size_t(expected.size())) << shown;
        const int error = int(expected.indexOf(QRegularExpression(QStringLiteral("^W"))));
        bool pageRight = steps.size() == size_t(expected.size());
        for (qsizetype i = 0; i < expected.size() && size_t(i) < steps.size(); ++i) {
            const json::Object &step = steps[size_t(i)].get_object();
            const bool ok = step.at("ok").get_bool();
            const QString comment = text(step.if_contains("comment"));
            const QChar want = expected[i][0];
            const QString state = ok ? QStringLiteral("R")
                                  : step.if_contains("follows") ? QStringLiteral("F")
                                  : step.if_contains("checked") ? QStringLiteral("U")
                                                                : QStringLiteral("W");
            EXPECT_EQ(state, QString(want)) << "step " << i << ": " << shown;
            pageRight = pageRight && state == want;
            if (want == u'R') {
                ++rightSteps;
                rightCalledWrong += state == u'W';
                ++ruled;
                const bool named = ok && comment.contains(expected[i].mid(2), Qt::CaseInsensitive);
                ruledRight += named;
                if (!named)
                    std::cout << "rule not named, step " << i << " (" << expected[i].mid(2).toStdString() << "): " << shown << "\n";
            }
            if (want == u'U')
                EXPECT_TRUE(comment.contains(expected[i].mid(2))) << "step " << i << ": " << shown;
            if (want == u'W') // what it should be, never the student's own value
                EXPECT_TRUE(comment.contains(QStringLiteral("debería ser"))) << "step " << i << ": " << shown;
        }
        // The same page explained, with the general explanation on: each
        // step's explanation names its rule, the planted error is the
        // issue, and no right step is one. (A page past the engine's bounds
        // is refused by the explanation as a whole.)
        const bool unchecked = expected.join(QString()).contains(u'U');
        QString markdown = QString::fromUtf8(page.statement);
        for (const QString &line : QString::fromUtf8(page.work).split(u'\n'))
            markdown += QStringLiteral("\n\n$") + line.trimmed() + u'$';
        json::Object e;
        if (!unchecked) {
            try {
                e = math_explain::explain({markdown, QStringLiteral("Página"), true, QStringLiteral("es")}, engine);
            } catch (const std::exception &refused) {
                ADD_FAILURE() << "explain refused the page (" << refused.what() << "): " << shown;
            }
        }
        const json::Array *exercises = e.if_contains("exercises") ? e.at("exercises").if_array() : nullptr;
        const json::Object *exercise = exercises && exercises->size() == 1 ? (*exercises)[0].if_object() : nullptr;
        const std::string explainedShown = shown + "\n" + json::write(e);
        EXPECT_TRUE(exercise || unchecked) << explainedShown;
        if (exercise) {
            const json::Array &written = exercise->at("steps").get_array();
            int issue = -1;
            for (const json::Value &i : exercise->at("issues").get_array())
                issue = int(i.at("step").get_int64());
            for (qsizetype i = 0; i < expected.size(); ++i) {
                if (expected[i][0] != u'R')
                    continue;
                ++explained;
                const QString explanation = size_t(i) < written.size() ? text(written[size_t(i)].get_object().if_contains("explanation")) : QString();
                const bool named = explanation.contains(expected[i].mid(2), Qt::CaseInsensitive);
                explainedRight += named;
                if (!named)
                    std::cout << "rule not explained, step " << i << " (" << expected[i].mid(2).toStdString() << "): "
                              << explainedShown << "\n";
                explainRightFlagged += issue == int(i);
                EXPECT_NE(issue, int(i)) << "right step flagged: " << explainedShown;
            }
            if (error >= 0) {
                explainFound += issue == error;
                EXPECT_EQ(issue, error) << explainedShown;
            }
        }
        if (unchecked && error < 0) {
            EXPECT_EQ(verdictOf(r), QStringLiteral("undecided")) << shown;
        } else if (error < 0) {
            ++rightPages;
            rightAccepted += pageRight && verdictOf(r) == QLatin1String("correct");
            EXPECT_EQ(verdictOf(r), QStringLiteral("correct")) << shown;
        } else {
            ++planted;
            foundAtStep += firstErrorOf(r) == error;
            EXPECT_EQ(firstErrorOf(r), error) << shown;
            EXPECT_NE(verdictOf(r), QStringLiteral("correct")) << shown;
            const QString wrong = text(stepAt(r, size_t(error)).if_contains("latex"));
            EXPECT_FALSE(text(r.if_contains("correction")).contains(wrong)) << shown;
        }
    }
    std::cout << "right pages accepted: " << rightAccepted << " of " << rightPages << "; planted errors found at their step: "
              << foundAtStep << " of " << planted << "; right steps called wrong: " << rightCalledWrong << " of "
              << rightSteps << "; right steps naming their rule: " << ruledRight << " of " << ruled << "\n"
              << "explained: right steps naming their rule: " << explainedRight << " of " << explained
              << "; planted errors flagged at their step: " << explainFound << " of " << planted
              << "; right steps flagged: " << explainRightFlagged << "\n";
}

// A value set aside in words because it makes a denominator zero: rightly
// when it does, and the error when it is the solution. The words are the
// step's reason, never a claim that the value is the answer.
TEST(MathCheck, aValueSetAsideForItsDenominatorIsJudgedAsSetAside)
{
    math_engine::Engine engine(options());
    const QString statement = QStringLiteral("Resuelve $\\frac{x^2}{x - 3} = \\frac{9}{x - 3}$.");
    const json::Object right =
        check(engine, statement, QString(), QStringLiteral("x^2 = 9\nx = 3 o x = -3\nx = 3 anula el denominador\nx = -3"));
    EXPECT_EQ(verdictOf(right), QStringLiteral("correct")) << json::write(right);
    EXPECT_TRUE(text(stepAt(right, 2).if_contains("comment")).contains(QStringLiteral("Se descarta con razón"))) << json::write(right);
    const json::Object english = check(engine, QStringLiteral("Solve $\\frac{x^2}{x - 3} = \\frac{9}{x - 3}$."), QString(),
                                       QStringLiteral("x^2 = 9\nx = 3 or x = -3\nx = 3 makes the denominator zero\nx = -3"), "en");
    EXPECT_EQ(verdictOf(english), QStringLiteral("correct")) << json::write(english);
    EXPECT_TRUE(text(stepAt(english, 2).if_contains("comment")).contains(QStringLiteral("Rightly set aside"))) << json::write(english);
    const json::Object wrong =
        check(engine, statement, QString(), QStringLiteral("x^2 = 9\nx = 3 o x = -3\nx = -3 anula el denominador\nx = 3"));
    EXPECT_NE(verdictOf(wrong), QStringLiteral("correct")) << json::write(wrong);
    EXPECT_EQ(firstErrorOf(wrong), 2) << json::write(wrong);
}

// A step that leaves out a candidate of the step before: named as failing
// the equation only when it does (an extraneous root of a squared root);
// a true root left out is named as a solution too and the page is not
// finished, with integer bases, e and a plain quadratic.
TEST(MathCheck, aCandidateLeftOutIsSaidToFailOnlyWhenItFails)
{
    math_engine::Engine engine(options());
    struct Page {
        const char *statement, *work, *language;
        int step;
        const char *says, *never, *verdict;
    };
    const Page pages[] = {
        {"Resuelve $e^{2x} - 5e^x + 6 = 0$.", "$t = e^x$\n$t^2 - 5t + 6 = 0$\n$t = 2$ o $t = 3$\n$x = \\ln 2$", "es", 3,
         "también cumple la ecuación dada: $x = \\ln", "no cumple la", "partial"},
        {"Solve $9^x - 12 \\cdot 3^x + 27 = 0$.", "Let $t = 3^x$\n$t^2 - 12t + 27 = 0$\n$t = 3$ or $t = 9$\n$x = 1$", "en", 3,
         "also satisfying the equation as given: $x = 2$", "does not satisfy", "partial"},
        {"Resuelve $x^2 + x - 6 = 0$.", "$(x - 2)(x + 3) = 0$\n$x = 2$", "es", 1, "también cumple la ecuación dada: $x = -3$", "no cumple la", "partial"},
        {"Solve $\\sqrt{x + 6} = x$.", "$x + 6 = x^2$\n$x^2 - x - 6 = 0$\n$x = 3$ or $x = -2$\n$x = 3$", "en", 3,
         "Drop $x = -2$, which does not satisfy", "also satisfying", "correct"},
    };
    for (const Page &p : pages) {
        const json::Object page = check(engine, QString::fromUtf8(p.statement), QString(), QString::fromUtf8(p.work), p.language);
        const QString comment = text(stepAt(page, p.step).if_contains("comment"));
        EXPECT_TRUE(comment.contains(QString::fromUtf8(p.says))) << json::write(page);
        EXPECT_FALSE(comment.contains(QString::fromUtf8(p.never))) << json::write(page);
        EXPECT_EQ(verdictOf(page), QString::fromUtf8(p.verdict)) << json::write(page);
    }
}

// A correction writes an angle the page gave in degrees in degrees, never as
// its radians ("\cos\left(\frac{60\pi}{180}\right)"), and a value in the unit
// of the step it corrects, never in base units without one.
TEST(MathCheck, aCorrectionWritesAnglesInDegreesAndValuesInTheStepsUnit)
{
    math_engine::Engine engine(options());
    const json::Object r = check(engine, QStringLiteral("Calcula $10 \\cos 60^\\circ$."), QString(),
                                 QStringLiteral("\\cos 60^\\circ = \\frac{\\sqrt{3}}{2}\n= 5\\sqrt{3}"));
    EXPECT_EQ(firstErrorOf(r), 0) << json::write(r);
    EXPECT_TRUE(text(stepAt(r, 0).if_contains("comment")).contains(QStringLiteral("$\\cos 60^\\circ = \\frac{1}{2}$"))) << json::write(r);
    const json::Object speed =
        check(engine, QStringLiteral("Un coche recorre 150 km en 10 h. ¿Cuál es su velocidad media en km/h?"), QString(),
              QStringLiteral("v = \\frac{d}{t}\nv = \\frac{150\\,\\mathrm{km}}{10\\,\\mathrm{h}}\nv = 16\\,\\mathrm{km/h}"));
    EXPECT_EQ(firstErrorOf(speed), 2) << json::write(speed);
    EXPECT_TRUE(text(stepAt(speed, 2).if_contains("comment")).contains(QStringLiteral("$v = 15\\,\\mathrm{km/h}$"))) << json::write(speed);
    EXPECT_EQ(text(speed.if_contains("correction")), QStringLiteral("$v = 15\\,\\mathrm{km/h}$")) << json::write(speed);
    // How to go on from a value with a unit: in that unit, never a bare
    // number in metres a second.
    const json::Object walker =
        check(engine, QStringLiteral("A walker covers 9 km in 2 h 15 min. What is her average speed in km/h?"), QString(),
              QStringLiteral("2 h 15 min = 2.25 h\nv = \\frac{9}{2.25} = 4\\,\\text{km/h}\nHer speed is 4 km/h"), "en");
    EXPECT_EQ(text(walker.if_contains("correction")), QStringLiteral("$4\\,\\mathrm{km/h}$")) << json::write(walker);
    // A conversion written wrong: what the quantity comes to in the unit the
    // step writes after it, never a bare number in base units ("2 L = 1/500").
    const struct {
        const char *statement, *work, *language, *should;
    } conversions[] = {
        {"Expresa 2 L en mL.", "2\\,\\mathrm{L} = 200\\,\\mathrm{mL}", "es", "$2\\,\\mathrm{L} = 2000\\,\\mathrm{mL}$"},
        {"Un tren va a 72 km/h. ¿Cuántos metros recorre en 25 s?", "72\\,\\mathrm{km/h} = 7{,}2\\,\\mathrm{m/s}", "es",
         "$72\\,\\mathrm{km/h} = 20\\,\\mathrm{m/s}$"},
        {"Expresa 3,5 kg en g.", "3{,}5\\,\\mathrm{kg} = 350\\,\\mathrm{g}", "es", "$3{,}5\\,\\mathrm{kg} = 3500\\,\\mathrm{g}$"},
        {"Convert 1.5 km to metres.", "1.5\\,\\mathrm{km} = 150\\,\\mathrm{m}", "en", "$1.5\\,\\mathrm{km} = 1500\\,\\mathrm{m}$"},
    };
    for (const auto &c : conversions) {
        const json::Object page =
            check(engine, QString::fromUtf8(c.statement), QString(), QString::fromUtf8(c.work), c.language);
        EXPECT_EQ(firstErrorOf(page), 0) << json::write(page);
        EXPECT_TRUE(text(stepAt(page, 0).if_contains("comment")).contains(QString::fromUtf8(c.should))) << json::write(page);
    }
}

// Words beside a formula read for what they say: an antiderivative named
// in words, a reason after the answer, a colon between numbers, a condition
// the work is done under, a unit after a product; and a letter's value that
// comes only from an open step is never graded "correct"; the side of a
// ladder or a ramp asked in words.
// A page sent to the check with the state of each of its steps and its
// verdict as expected.
struct StatedPage {
    const char *statement;
    const char *work;
    const char *language;
    const char *states;  // per step: R right, W wrong, F follows a wrong one, U open
    const char *verdict; // the page's
};

template <size_t N>
void expectStatesAndVerdicts(math_engine::Engine &engine, const StatedPage (&pages)[N])
{
    for (const auto &page : pages) {
        const json::Object r = check(engine, QString::fromUtf8(page.statement), QString(), QString::fromUtf8(page.work), page.language);
        const std::string shown = std::string(page.statement) + "\n" + page.work + "\n" + json::write(r);
        QString states;
        for (const json::Value &v : r.at("steps").get_array()) {
            const json::Object &step = v.get_object();
            states += step.at("ok").get_bool() ? u'R' : step.if_contains("follows") ? u'F' : step.if_contains("checked") ? u'U' : u'W';
        }
        EXPECT_EQ(states, QString::fromUtf8(page.states)) << shown;
        EXPECT_EQ(verdictOf(r), QString::fromUtf8(page.verdict)) << shown;
    }
}

// A candidate of the squared equation dropped in words with its reason, the
// answer after "luego" / "so" / "answer" on the same line: the line of both
// candidates is right, the answer is checked; keeping the failing one, or
// dropping the true one, is the error at that line.
TEST(MathCheck, aCandidateDroppedInWordsLeadsOnToTheAnswerOfItsLine)
{
    math_engine::Engine engine(options());
    const StatedPage pages[] = {
        {"Resuelve $\\sqrt{x + 13} = x + 1$.",
         "$x^2 + x - 12 = 0$ ⇒ $x = 3$ o $x = -4$\n$x = -4$ no vale porque $\\sqrt{9} = 3 \\neq -3$; luego $x = 3$", "es",
         "RRRR", "correct"},
        {"Solve $\\log_2 (x + 2) + \\log_2 (x - 4) = 4$.",
         "$x^2 - 2x - 24 = 0$, so $x = 6$ or $x = -4$\n$x = -4$ is rejected because $\\log_2(-2)$ is not defined; answer $x = 6$",
         "en", "RRRR", "correct"},
        {"Resuelve $\\sqrt{x + 13} = x + 1$.",
         "$x^2 + x - 12 = 0$ ⇒ $x = 3$ o $x = -4$\n$x = 3$ no vale porque $\\sqrt{16} = 4$; luego $x = -4$", "es", "RRWF",
         "partial"},
        {"Resuelve $\\sqrt{x + 10} = x - 2$.", "$x^2 - 5x - 6 = 0$\n$x = 6$ o $x = -1$\nLas dos valen: $x = 6$ o $x = -1$", "es",
         "RRW", "partial"},
    };
    expectStatesAndVerdicts(engine, pages);
}

// Numbers that go on from a value ("= -1 + 0 = -1" after a bracket's
// evaluation), or that words say are the limit, must come to that value,
// not only hold as they stand.
TEST(MathCheck, numbersGoingOnFromAValueOrSaidToBeTheLimitComeToIt)
{
    math_engine::Engine engine(options());
    const StatedPage pages[] = {
        {"Calcula $\\int_{\\pi/2}^{\\pi} \\sin x \\, dx$.",
         "$= \\left[-\\cos x\\right]_{\\pi/2}^{\\pi}$\n$= -\\cos \\pi - \\left(-\\cos\\frac{\\pi}{2}\\right)$\n$= -1 + 0 = -1$", "es",
         "RRW", "partial"},
        {"Evaluate $\\int_0^{\\pi/2} \\cos x \\, dx$.",
         "$= \\left[\\sin x\\right]_0^{\\pi/2}$\n$= \\sin\\frac{\\pi}{2} - \\sin 0$\n$= 1 - 0 = 1$", "en", "RRR", "correct"},
        {"Find $\\lim_{x \\to \\infty} \\frac{4x^2 + 3}{2x^2 - x}$.",
         "Divide top and bottom by $x^2$: $\\frac{4 + 3/x^2}{2 - 1/x}$\nas $x \\to \\infty$ this tends to $\\frac{4}{2} = 2$", "en", "RR",
         "correct"},
        {"Find $\\lim_{x \\to \\infty} \\frac{2x^3 + x}{x^3 - 4}$.",
         "Dividing by $x^3$: $\\frac{2 + 1/x^2}{1 - 4/x^3}$\nso the limit is $\\frac{2}{-4} = -\\frac{1}{2}$", "en", "RW", "partial"},
        {"Calcula $\\lim_{x \\to \\infty} \\frac{6x - 1}{3x + 5}$.",
         "Divido entre $x$: $\\frac{6 - 1/x}{3 + 5/x}$\ncuando $x \\to \\infty$ tiende a $\\frac{6}{5}$", "es", "RW", "partial"},
    };
    expectStatesAndVerdicts(engine, pages);
}

// Two steps joined by "so" in one line: the second is a step of its own, and
// a side multiplied out wrong is corrected on that side, the other kept.
TEST(MathCheck, aSideMultipliedOutWrongIsCorrectedOnThatSide)
{
    math_engine::Engine engine(options());
    const json::Object r = check(engine, QStringLiteral("Solve $4(y + 3) - y = 27$."), QString(),
                                 QStringLiteral("$4(y + 3) - y = 27$, so $3y + 3 = 27$\n$3y = 24$"), "en");
    ASSERT_EQ(firstErrorOf(r), 1) << json::write(r);
    EXPECT_TRUE(text(stepAt(r, 1).if_contains("comment")).contains(QStringLiteral("3y + 12 = 27"))) << json::write(r);
    const json::Object moved = check(engine, QStringLiteral("Resuelve $3(x + 4) = x + 20$."), QString(),
                                     QStringLiteral("$3x + 12 = x + 20$, luego $2x = 32$\n$x = 16$"));
    ASSERT_EQ(firstErrorOf(moved), 1) << json::write(moved);
    EXPECT_TRUE(text(stepAt(moved, 1).if_contains("comment")).contains(QStringLiteral("2x = 8"))) << json::write(moved);
}

TEST(MathCheck, wordsBesideAFormulaAreReadForWhatTheySay)
{
    math_engine::Engine engine(options());
    const StatedPage pages[] = {
        {"Calcula $\\int_0^2 (3x^2 + 1)\\,dx$.", "Primitiva: x^3 + x\n= (8 + 2) - 0\n= 10", "es", "RRR", "correct"},
        {"Calcula $\\int_0^1 (4x^3 + 2x)\\,dx$.", "Primitiva: x^4 + 2x^2\n= 1 + 2 - 0\n= 3", "es", "WWF", "incorrect"},
        {"Evaluate $\\int_1^3 2x\\,dx$.", "An antiderivative is x^2\n= 9 - 1\n= 8", "en", "RRR", "correct"},
        {"Evaluate $\\int_1^3 2x\\,dx$.", "An antiderivative is x^2\n= 9 - 1\n= 7", "en", "RRW", "partial"},
        {"Resuelve $\\ln x + \\ln(x - 1) = \\ln 6$.",
         "\\ln(x(x - 1)) = \\ln 6\nx^2 - x - 6 = 0\n(x - 3)(x + 2) = 0\nx = 3, pues -2 no cumple x > 1", "es", "RRRR", "correct"},
        {"Resuelve $\\ln x + \\ln(x - 1) = \\ln 6$.",
         "\\ln(x(x - 1)) = \\ln 6\nx^2 - x - 6 = 0\n(x - 3)(x + 2) = 0\nx = -2, since 3 is not in the domain", "en", "RRRW",
         "partial"},
        {"Resuelve $\\ln x = 2$.", "x = e^2, con x > 0", "es", "R", "correct"},
        {"Resuelve $\\ln x = 2$.", "x = e^{-2}, con x > 0", "es", "W", "partial"},
        {"Resuelve $\\frac{3}{x} + 1 = \\frac{5}{x}$.", "Multiplico por x, con x \\neq 0\n3 + x = 5\nx = 2", "es", "URR", "correct"},
        {"Resuelve el sistema $x + y = 5$, $x - y = 1$.", "2x = 6\nx = 3\ny = 2\nx = 3 e y = 2", "es", "RRRR", "correct"},
        {"Compro 3 kg de manzanas por 5,40 €. ¿Cuánto cuestan 5 kg?", "Un kilo: 5{,}40 : 3 = 1{,}80\nCinco kilos: 5 \\cdot 1{,}80 = 9",
         "es", "RR", "correct"},
        {"Compro 3 kg de manzanas por 5,40 €. ¿Cuánto cuestan 5 kg?", "Un kilo: 5{,}40 : 3 = 1{,}60\nCinco kilos: 5 \\cdot 1{,}60 = 8",
         "es", "WF", "partial"},
        {"Resuelve $\\log_3 x < 2$.", "Para x > 0:\nx < 3^2\nx < 8\n0 < x < 8", "es", "UUWF", "partial"},
        {"Resuelve $-3x + 2 > 11$.", "Para todo x:\n-3x > 9\nx < -3", "es", "RR", "correct"},
        {"En un triángulo rectángulo la hipotenusa mide $c = 20\\,\\text{cm}$ y el ángulo $\\alpha = 30^\\circ$. Calcula el cateto "
         "contiguo $b$.",
         "b = c \\cos\\alpha\nb = 20 \\cos 30^\\circ\nb = 10\\sqrt{3}\\,\\text{cm}\nb \\approx 17{,}32\\,\\text{cm}", "es", "RRRR", "correct"},
        {"En un triángulo rectángulo la hipotenusa mide $c = 10\\,\\text{cm}$ y el ángulo $\\alpha = 30^\\circ$. Calcula el cateto $a$ "
         "opuesto a $\\alpha$.",
         "a = c \\cos\\alpha\na = 10 \\cos 30^\\circ\na = 5\\sqrt{3}\\,\\text{cm}", "es", "WFF", "partial"},
        // A quantity to write in another unit: finished in that unit alone.
        {"Expresa $72\\,\\mathrm{km/h}$ en m/s.", "72 \\cdot \\frac{1000}{3600} = 20\\,\\mathrm{m/s}", "es", "R", "correct"},
        {"Convert 90 km/h to m/s.", "90 \\cdot \\frac{1000}{3600} = 20\\,\\mathrm{m/s}", "en", "W", "partial"},
        {"Expresa $72\\,\\mathrm{km/h}$ en m/s.", "72\\,\\mathrm{km/h} = 72\\,\\mathrm{km/h}", "es", "R", "partial"},
        // A ladder or a ramp at an angle: the side asked, from the ground or
        // from the wall, with the angle in figures or in words.
        {"Una rampa de 6 m forma un ángulo de treinta grados con el suelo. ¿Qué altura alcanza?",
         "h = 6 \\sin 30^\\circ\nh = 6 \\cdot \\frac{1}{2}\nh = 3\\,\\text{m}", "es", "RRR", "correct"},
        {"Una rampa de 6 m forma un ángulo de treinta grados con el suelo. ¿Qué altura alcanza?",
         "h = 6 \\cos 30^\\circ\nh = 3\\sqrt{3}\\,\\text{m}", "es", "WF", "partial"},
        {"Una escalera de 5 m está apoyada en la pared y forma 30° con la pared. ¿A qué distancia de la pared está su pie?",
         "d = 5 \\sin 30^\\circ\nd = 2{,}5\\,\\text{m}", "es", "RR", "correct"},
        {"A ladder 10 m long makes an angle of 60 degrees with the ground. How far is its foot from the wall?",
         "d = 10 \\cos 60^\\circ\nd = 6\\,\\text{m}", "en", "RW", "partial"},
        // A time in hours and minutes is one quantity: its conversion to
        // hours written wrong is found; written right it is never called
        // wrong (the letter it defines is not the statement's, so it stays
        // open).
        {"Un tren recorre 270 km en 2 h 15 min. ¿Cuál es su velocidad media en km/h?",
         "t = 2\\,\\text{h}\\,15\\,\\text{min} = 2{,}25\\,\\text{h}", "es", "U", "undecided"},
        {"Un tren recorre 270 km en 2 h 15 min. ¿Cuál es su velocidad media en km/h?",
         "t = 2\\,\\text{h}\\,15\\,\\text{min} = 2{,}15\\,\\text{h}", "es", "W", "partial"},
        // The answer said again as a value alone, in another unit: finished
        // when it is the same value, wrong when it is not.
        {"Un ciclista recorre 45 km a 18 km/h. ¿Cuánto tarda?",
         "t = \\frac{d}{v}\nt = \\frac{45}{18} = 2{,}5\\,\\text{h}\nTarda 2 h 30 min", "es", "RRR", "correct"},
        {"Un ciclista recorre 45 km a 18 km/h. ¿Cuánto tarda?", "t = \\frac{d}{v}\nt = \\frac{45}{18} = 2{,}5\\,\\text{h}\nTarda 150 min",
         "es", "RRR", "correct"},
        {"Un ciclista recorre 45 km a 18 km/h. ¿Cuánto tarda?",
         "t = \\frac{d}{v}\nt = \\frac{45}{18} = 2{,}5\\,\\text{h}\nTarda 2 h 50 min", "es", "RRW", "partial"},
        // The change itself asked ("¿cuánto se ahorra?"): judged against the
        // change, not the price after it; a question about the price with
        // the discount asks for the price.
        {"Una chaqueta de 80 € se rebaja un 15 %. ¿Cuánto se ahorra?", "80 \\cdot 0{,}15 = 12", "es", "R", "correct"},
        {"Una chaqueta de 80 € se rebaja un 15 %. ¿Cuánto se ahorra?", "80 \\cdot 0{,}15 = 12\n80 - 12 = 68", "es", "RR", "partial"},
        {"A bike costs 240 dollars and its price goes up by 5 %. How much is the increase?", "240 \\cdot 0.05 = 14", "en", "W", "partial"},
        {"Un abrigo de 120 € tiene un descuento del 30 %. ¿Cuánto cuesta con el descuento?", "120 \\cdot 0{,}30 = 36\n120 - 36 = 84", "es",
         "RR", "correct"},
    };
    expectStatesAndVerdicts(engine, pages);
}

// A line that names a quantity of the work, a system's answer written as a
// point, an answer said again in other words, an angle or a length given
// alone in the statement: each read for what it says.
TEST(MathCheck, namedQuantitiesPointsAndRestatementsAreReadForWhatTheySay)
{
    math_engine::Engine engine(options());
    const StatedPage pages[] = {
        // The common denominator named: about the denominators, aside from the sum.
        {"Calcula $\\frac{3}{8} + \\frac{1}{6}$.", "lcd = 24\n\\frac{9}{24} + \\frac{4}{24}\n= \\frac{13}{24}", "es", "RRR", "correct"},
        {"Compute $\\frac{3}{8} + \\frac{1}{6}$.", "lcd = 24\n\\frac{9}{24} + \\frac{4}{24}\n= \\frac{14}{24}", "en", "RRW", "partial"},
        {"Calcula $\\frac{3}{8} + \\frac{1}{6}$.", "mcm = 12\n\\frac{9}{12} + \\frac{4}{12}", "es", "WW", "incorrect"},
        {"Calcula $\\frac{3}{4} + \\frac{5}{6}$.", "mcm(4, 6) = 12\n\\frac{9}{12} + \\frac{10}{12}\n= \\frac{19}{12}", "es", "RRR", "correct"},
        {"Compute $\\frac{3}{4} + \\frac{5}{6}$.", "common denominator: 24\n\\frac{18}{24} + \\frac{20}{24}\n= \\frac{19}{12}", "en", "RRR",
         "correct"},
        // A system answered with a point, its letters named or not.
        {"Resuelve el sistema $x + y = 10$, $x - y = 4$.", "2x = 14\nx = 7\ny = 10 - 7 = 3\nSolución (7, 3)", "es", "RRRR", "correct"},
        {"Resuelve el sistema $x + y = 10$, $x - y = 4$.", "2x = 14\nx = 7\ny = 10 - 7 = 3\nSolución (3, 7)", "es", "RRRW", "partial"},
        {"Solve the system $2x + y = 3$, $x - y = 3$.", "3x = 6\nx = 2\ny = -1\nsolution: (x, y) = (2, -1)", "en", "RRRR", "correct"},
        // A point in an exercise of one unknown says nothing to check.
        {"Resuelve $2x = 8$.", "x = 4\nPunto (4, 0)", "es", "R", "correct"},
        // Said again after "es decir" / "i.e.": the same set, or wrong.
        {"Resuelve $5 - 2x > -9$.", "-2x > -14\nx < 7, es decir, x \\in (-\\infty, 7)", "es", "RR", "correct"},
        {"Solve $3x + 2 \\le 11$.", "3x \\le 9\nx \\le 3, i.e. (-\\infty, 3]", "en", "RR", "correct"},
        {"Resuelve $5 - 2x > -9$.", "-2x > -14\nx < 7, es decir, x \\in (7, \\infty)", "es", "RW", "partial"},
        // An angle alone is a datum, not the value to reach; lengths given
        // in centimetres may be used as those numbers, and a length is no
        // negative root.
        {"The hypotenuse of a right triangle is $12$ cm and one of its acute angles is $40^\\circ$. Find the leg adjacent to that angle.",
         "b = 12 \\cos 40^\\circ\nb \\approx 9.19\\,\\text{cm}", "en", "RR", "correct"},
        // The side a letter of the answer gets straight from the data: the
        // side asked, so the other ratio is wrong.
        {"The hypotenuse of a right triangle is $8$ cm and one of its acute angles is $25^\\circ$. Find the leg opposite that angle.",
         "a = 8 \\cos 25^\\circ\na \\approx 7.25\\,\\text{cm}", "en", "WF", "partial"},
        {"A right triangle has legs $a = 6$ cm and $b = 8$ cm. Find the hypotenuse $c$.",
         "then by Pythagoras, c = \\sqrt{6^2 + 8^2}\nc = \\sqrt{100} = 10\\,\\text{cm}", "en", "RR", "correct"},
        {"Convierte $40^\\circ$ a radianes.", "40 \\cdot \\frac{\\pi}{180} = \\frac{2\\pi}{9}", "es", "R", "correct"},
        {"En un triángulo rectángulo los catetos miden $5$ cm y $12$ cm. Calcula la hipotenusa $x$.",
         "x^2 = 5^2 + 12^2\nx^2 = 169\nx = 13\\,\\text{cm}", "es", "URR", "undecided"},
        {"En un triángulo rectángulo los catetos miden $5$ cm y $12$ cm. Calcula la hipotenusa $x$.",
         "x^2 = 5^2 + 12^2\nx^2 = 169\nx = 13", "es", "URW", "partial"},
    };
    expectStatesAndVerdicts(engine, pages);
}

// Right work written the way people write it: a rounded table value of a
// ratio carried into the next line, a logarithm expanded on the domain the
// statement gives (in a formula or in words), primes on brackets and the
// derivative's value at a point, an angle of a right triangle from its sine,
// thousands marked with dots; and the same kinds with an error.
TEST(MathCheck, roundedRatiosDomainsPrimesAndInverseRatiosAreReadForWhatTheySay)
{
    math_engine::Engine engine(options());
    const StatedPage pages[] = {
        // A table value to its last place carries its rounding; its product
        // wrong, or another ratio's value, is found.
        {"En un triángulo rectángulo la hipotenusa mide $20$ cm y el ángulo agudo $\\alpha = 25^\\circ$. Halla el cateto $a$ opuesto a "
         "$\\alpha$.",
         "a = 20 \\sin 25^\\circ\na \\approx 20 \\cdot 0{,}423 = 8{,}46\\,\\mathrm{cm}", "es", "RR", "correct"},
        {"En un triángulo rectángulo la hipotenusa mide $20$ cm y el ángulo agudo $\\alpha = 25^\\circ$. Halla el cateto $a$ opuesto a "
         "$\\alpha$.",
         "a = 20 \\sin 25^\\circ\na \\approx 20 \\cdot 0{,}423 = 8{,}64\\,\\mathrm{cm}", "es", "RW", "partial"},
        {"En un triángulo rectángulo la hipotenusa mide $20$ cm y el ángulo agudo $\\alpha = 25^\\circ$. Halla el cateto $a$ opuesto a "
         "$\\alpha$.",
         "a = 20 \\sin 25^\\circ\na \\approx 20 \\cdot 0{,}906 = 18{,}12\\,\\mathrm{cm}", "es", "RW", "partial"},
        {"A ramp 4 m long rises at an angle of $15^\\circ$ to the ground. How high does it rise?",
         "h = 4 \\sin 15^\\circ\nh \\approx 4 \\cdot 0.259 = 1.036\\,\\mathrm{m}", "en", "RR", "correct"},
        // A logarithm expanded where the statement says it is worked.
        {"Desarrolla $\\ln\\frac{x^5}{x+2}$ para $x > 0$.", "\\ln\\frac{x^5}{x+2} = \\ln x^5 - \\ln(x+2)\n\\ln\\frac{x^5}{x+2} = 5\\ln x - \\ln(x+2)",
         "es", "RR", "correct"},
        {"Expand $\\ln\\frac{x-1}{x^3}$ for x > 1.", "\\ln\\frac{x-1}{x^3} = \\ln(x-1) - \\ln x^3 = \\ln(x-1) - 3\\ln x", "en", "R", "correct"},
        {"Desarrolla $\\ln\\frac{x^5}{x+2}$ para $x > 0$.", "\\ln\\frac{x^5}{x+2} = 5\\ln x + \\ln(x+2)", "es", "W", "partial"},
        // A prime on a bracket is the derivative of what it holds; f'(a) is
        // the derivative's value there, e alone the number e.
        {"Deriva $f(x) = x^4 e^x$", "f'(x) = (x^4)' e^x + x^4 (e^x)'\nf'(x) = 4x^3 e^x + x^4 e^x", "es", "RR", "correct"},
        {"Differentiate $f(x) = x^2 e^x$ and find $f'(1)$.", "f'(x) = (x^2)' e^x + x^2 (e^x)'\nf'(x) = 2x e^x + x^2 e^x\nf'(1) = 2e + e = 3e",
         "en", "RRR", "correct"},
        {"Deriva $f(x) = x^2 e^x$ y calcula $f'(2)$.", "f'(x) = 2x e^x + x^2 e^x\nf'(2) = 4e^2 + 4e^2 = 6e^2", "es", "RW", "partial"},
        {"Deriva $f(x) = x^2 e^x$", "f'(x) = (x^2)' e^x + x^2 (e^x)'\nf'(x) = 2x e^x + x^2 e^{2x}", "es", "RW", "partial"},
        // An acute angle from its sine: its one value, to its rounding.
        {"In a right triangle the side opposite the angle $A$ is $8$ cm and the hypotenuse is $17$ cm. Find $A$ in degrees.",
         "\\sin A = \\frac{8}{17}\nA = \\sin^{-1}\\left(\\frac{8}{17}\\right) \\approx 28.07^\\circ", "en", "UR", "undecided"},
        {"In a right triangle the side opposite the angle $A$ is $8$ cm and the hypotenuse is $17$ cm. Find $A$ in degrees.",
         "\\sin A = \\frac{8}{17}\nA = \\sin^{-1}\\left(\\frac{8}{17}\\right) \\approx 61.93^\\circ", "en", "UW", "partial"},
        // Thousands marked with dots, right and wrong.
        {"Calcula $2^{20}$.", "2^{20} = 1024^2\n2^{20} = 1.048.576", "es", "RR", "correct"},
        {"Calcula $2^{20}$.", "2^{20} = 1024^2\n2^{20} = 1.048.756", "es", "RW", "partial"},
        // One group of three after a dot is thousands on a page whose decimal
        // mark is the comma; a page in English, or one that writes a decimal
        // point, keeps it a decimal.
        {"Calcula $16.000 \\cdot 2.500$.", "16.000 \\cdot 2.500 = 40.000.000", "es", "R", "correct"},
        {"Calcula $16.000 \\cdot 2.500$.", "16.000 \\cdot 2.500 = 4.000.000", "es", "W", "partial"},
        {"Calculate $1.500 \\cdot 2$.", "1.500 \\cdot 2 = 3", "en", "R", "correct"},
        {"Calcula $0.5 + 1.500$.", "0.5 + 1.500 = 2", "es", "R", "correct"},
        // A fraction of a number asked in words is the value to reach.
        {"What is 3/8 of 56?", "56 \\cdot \\frac{3}{8} = 21", "en", "R", "correct"},
        {"¿Cuánto son los 2/3 de 45?", "45 \\cdot \\frac{2}{3} = 35", "es", "W", "partial"},
    };
    expectStatesAndVerdicts(engine, pages);
}

// A chain whose links are numbers after an expression in letters ("c^2 =
// 13^2 - 5^2 = 169 - 25 = 144"): a false link makes the step wrong, true links
// alone do not make it right (the expression is no value of its own), and the
// expression takes the chain's value; a measure written with its unit on the
// next line ("c = 12 cm") is that value's root that is not negative.
TEST(MathCheck, chainsOfNumbersAreCheckedLinkByLinkAndAMeasureIsThePositiveRoot)
{
    math_engine::Engine engine(options());
    const StatedPage pages[] = {
        {"En un triángulo rectángulo la hipotenusa mide 13 cm y un cateto mide 5 cm. Calcula el otro cateto.",
         "$c^2 = 13^2 - 5^2 = 169 - 25 = 144$\n$c = 12$ cm", "es", "UR", "undecided"},
        {"En un triángulo rectángulo la hipotenusa mide 13 cm y un cateto mide 5 cm. Calcula el otro cateto.",
         "$c^2 = 13^2 - 5^2 = 169 - 25 = 154$\n$c \\approx 12{,}41$ cm", "es", "WR", "partial"},
        {"In a right triangle the legs are 9 cm and 12 cm. Find the hypotenuse.",
         "$c^2 = 9^2 + 12^2 = 81 + 144 = 225$\n$c = 15$ cm", "en", "UR", "undecided"},
        {"In a right triangle the legs are 9 cm and 12 cm. Find the hypotenuse.",
         "$c^2 = 9^2 + 12^2 = 81 + 144 = 215$\n$c \\approx 14.66$ cm", "en", "WR", "partial"},
        // The root with its unit, after an equation in plain numbers.
        {"Un cuadrado tiene 144 cm^2 de área. Calcula su lado.", "$l^2 = 144$\n$l = 12$ cm", "es", "UR", "undecided"},
        {"Un cuadrado tiene 144 cm^2 de área. Calcula su lado.", "$l^2 = 144$\n$l = 14$ cm", "es", "UW", "partial"},
        {"Un cuadrado tiene 144 cm^2 de área. Calcula su lado.", "$l^2 = 144$\n$l = -12$ cm", "es", "UW", "partial"},
    };
    expectStatesAndVerdicts(engine, pages);
}

TEST(MathCheck, aSchoolFormulaTakesTheGivensTheStatementNamesAndHoldsOnlyForItsSolid)
{
    math_engine::Engine engine(options());
    const StatedPage pages[] = {
        // Lengths named in words ("radius 3 cm", "4 cm de radio") are the
        // formula's letters; the givens in each other's place are wrong.
        {"A cylinder has radius 3 cm and height 10 cm. Find its volume.",
         "$V = \\pi r^2 h = \\pi \\cdot 3^2 \\cdot 10$\n$V = 90\\pi \\approx 282.74$ cm^3", "en", "RR", "correct"},
        {"Un cilindro tiene 4 cm de radio y 5 cm de altura. Calcula su volumen.",
         "$V = \\pi r^2 h = \\pi \\cdot 5^2 \\cdot 4$\n$V = 100\\pi$ cm^3", "es", "WR", "partial"},
        {"Un triángulo tiene 12 cm de base y 7 cm de altura. Calcula su área.",
         "$A = \\frac{b h}{2} = \\frac{12 \\cdot 7}{2}$\n$A = 42$ cm^2", "es", "RR", "correct"},
        {"Un triángulo tiene 12 cm de base y 7 cm de altura. Calcula su área.",
         "$A = \\frac{b h}{2} = \\frac{12 \\cdot 8}{2}$\n$A = 48$ cm^2", "es", "WR", "partial"},
        {"Una esfera tiene 3 cm de radio. Calcula su volumen.", "$V = \\frac{4}{3} \\pi r^3 = \\frac{4}{3} \\pi \\cdot 3^2 = 12\\pi$",
         "es", "W", "partial"},
        // A solid's formula said of another solid is not known to hold.
        {"A cone has radius 3 cm and height 10 cm. Find its volume.", "$V = \\pi r^2 h = \\pi \\cdot 3^2 \\cdot 10$", "en", "U",
         "undecided"},
    };
    expectStatesAndVerdicts(engine, pages);
}

TEST(MathCheck, rightTrianglesWithDataInWordsAreCheckedInOneReadingOfTheirUnits)
{
    math_engine::Engine engine(options());
    const StatedPage pages[] = {
        // A letter's value said in words ("mide 40°", "measures 40
        // degrees") or a degree sign after the closing "$": a datum in
        // degrees, not an unknown or radians.
        {"En un triángulo rectángulo la hipotenusa mide $c = 12$ cm y el ángulo $\\beta$ mide 40°. Calcula el cateto $a$ contiguo a $\\beta$.",
         "$a = c \\cos\\beta = 12 \\cos 40^\\circ$\n$a \\approx 9{,}19$ cm", "es", "RR", "correct"},
        {"En un triángulo rectángulo la hipotenusa mide $c = 12$ cm y $\\beta = 40$°. Calcula el cateto $a$ contiguo a $\\beta$.",
         "$a = c \\cos\\beta = 12 \\cos 40^\\circ$\n$a \\approx 9{,}19$ cm", "es", "RR", "correct"},
        {"In a right triangle the hypotenuse is $c = 12$ cm and the angle $B$ measures 40 degrees. Find the leg $a$ adjacent to $B$.",
         "$a = c \\cos B = 12 \\cos 40^\\circ$\n$a \\approx 9.19$ cm", "en", "RR", "correct"},
        // A value said of another letter than the one named on the way stays
        // that letter's: the angle here is asked, not given.
        {"En un triángulo rectángulo el cateto opuesto al ángulo $\\alpha$ mide $4$ cm y la hipotenusa $5$ cm. Halla $\\alpha$.",
         "$\\sin\\alpha = \\frac{4}{5} = 0{,}8$\n$\\alpha = \\arcsin(0{,}8) \\approx 53{,}13^\\circ$", "es", "UR", "undecided"},
        // The data in words with their units: a chain in their numbers that
        // ends on their unit is right, and a wrong ratio is wrong.
        {"In a right triangle the hypotenuse is 12 cm long and one acute angle is $40^\\circ$. Find the leg adjacent to that angle.",
         "$a = 12 \\cos 40^\\circ \\approx 9.19$ cm", "en", "R", "correct"},
        {"In a right triangle the hypotenuse is 12 cm long and one acute angle is $40^\\circ$. Find the leg adjacent to that angle.",
         "$a = 12 \\sin 40^\\circ \\approx 7.71$ cm", "en", "W", "partial"},
        // The statement names its triangle's sides and angles ("el cateto $a$
        // es el opuesto a $\\alpha$"): a wrong ratio for a named side or the
        // hypotenuse is found, a ratio written first and then solved is right.
        {"In a right triangle the hypotenuse is $c = 20$ cm and the angle $\\alpha = 35^\\circ$. The leg $a$ is opposite $\\alpha$. Find $a$.",
         "$a = c \\cos\\alpha = 20 \\cos 35^\\circ$\n$a \\approx 16.38$ cm", "en", "WF", "partial"},
        {"En un triángulo rectángulo el cateto $a = 5$ cm es el opuesto al ángulo $\\alpha = 30^\\circ$. Halla la hipotenusa $c$.",
         "$c = a \\sin\\alpha = 5 \\sin 30^\\circ$\n$c = 2{,}5$ cm", "es", "WF", "partial"},
        {"En un triángulo rectángulo el cateto $a = 5$ cm es el opuesto al ángulo $\\alpha = 30^\\circ$. Halla la hipotenusa $c$.",
         "$\\sin 30^\\circ = \\frac{a}{c}$, así que $c = \\frac{a}{\\sin 30^\\circ}$\n$c = \\frac{5}{0{,}5}$\n$c = 10$ cm", "es", "RRRR", "correct"},
        {"In a right triangle the hypotenuse is $c = 20$ cm and the angle $\\alpha = 35^\\circ$. The leg $a$ is opposite $\\alpha$. Find $a$.",
         "$\\sin\\alpha = \\frac{a}{c}$\n$a = 20 \\sin 35^\\circ$\n$a \\approx 11.47$ cm", "en", "RRR", "correct"},
        // Named otherwise than the school formulas name them ("the leg $b$ is
        // adjacent to $\\alpha$" is as they do; "$a$ … adjacent to $\\alpha$" is
        // not): their value to reach is not taken, the ratio is not blamed.
        {"In a right triangle the hypotenuse is $c = 20$ cm and the angle $\\alpha = 35^\\circ$. The leg $a$ is adjacent to $\\alpha$. Find $a$.",
         "$a = c \\cos\\alpha = 20 \\cos 35^\\circ$\n$a \\approx 16.38$ cm", "en", "UR", "undecided"},
        // The angles named by the vertices' capitals: the leg a opposite A.
        {"In a right triangle the hypotenuse is $c = 12$ cm and the angle $B = 40^\\circ$. Find the leg $a$ adjacent to $B$.",
         "$a = c \\cos B = 12 \\cos 40^\\circ$\n$a \\approx 9.19$ cm", "en", "RR", "correct"},
        {"En un triángulo rectángulo la hipotenusa mide 12 cm y uno de sus ángulos agudos mide $40^\\circ$. Halla el cateto opuesto a ese ángulo.",
         "$b = 12 \\sin 40^\\circ$\n$b \\approx 7{,}71$ cm", "es", "RR", "correct"},
        // The data written "$c = 8$ cm": one chain in their numbers that ends
        // on their unit is right, with a wrong ratio or a wrong rounding wrong.
        {"A right triangle has hypotenuse $c = 8$ cm and the angle $\\alpha = 25^\\circ$. The leg $a$ is opposite $\\alpha$. Find $a$.",
         "$a = 8 \\sin 25^\\circ \\approx 3.38$ cm", "en", "R", "correct"},
        {"En un triángulo rectángulo la hipotenusa es $c = 8$ cm y el ángulo $\\alpha = 25^\\circ$. El cateto $a$ es el opuesto a $\\alpha$. Halla $a$.",
         "$a = 8 \\sin 25^\\circ \\approx 3{,}38$ cm", "es", "R", "correct"},
        {"A right triangle has hypotenuse $c = 8$ cm and the angle $\\alpha = 25^\\circ$. The leg $a$ is opposite $\\alpha$. Find $a$.",
         "$a = 8 \\cos 25^\\circ \\approx 7.25$ cm", "en", "W", "partial"},
        {"A right triangle has hypotenuse $c = 8$ cm and the angle $\\alpha = 25^\\circ$. The leg $a$ is opposite $\\alpha$. Find $a$.",
         "$a = 8 \\sin 25^\\circ \\approx 4.38$ cm", "en", "W", "partial"},
        // A rounding is judged to half a unit of its last place in the unit
        // it is written in: 3.58 cm is off by 0.2 cm, far more than 0.005 cm.
        {"A right triangle has hypotenuse $c = 8$ cm and the angle $\\alpha = 25^\\circ$. The leg $a$ is opposite $\\alpha$. Find $a$.",
         "$a = 8 \\sin 25^\\circ \\approx 3.58$ cm", "en", "W", "partial"},
        {"En un triángulo rectángulo la hipotenusa mide $c = 10$ cm y el ángulo $\\alpha = 35^\\circ$. El cateto $a$ es el opuesto a $\\alpha$. Halla $a$.",
         "$a = c \\sin\\alpha = 10 \\sin 35^\\circ$\n$a \\approx 5{,}50$ cm", "es", "RW", "partial"},
        {"En un triángulo rectángulo la hipotenusa mide $c = 10$ cm y el ángulo $\\alpha = 35^\\circ$. El cateto $a$ es el opuesto a $\\alpha$. Halla $a$.",
         "$a = c \\sin\\alpha = 10 \\sin 35^\\circ$\n$a \\approx 5{,}74$ cm", "es", "RR", "correct"},
        // A side is a length: its positive root follows from its square, a
        // root of another difference does not.
        {"En un triángulo rectángulo la hipotenusa mide 13 cm y un cateto mide 5 cm. Halla el otro cateto.",
         "$c^2 = a^2 + b^2$\n$b = \\sqrt{c^2 - a^2}$", "es", "UR", "undecided"},
        {"In a right triangle the hypotenuse is 17 m and one leg is 8 m. Find the other leg.",
         "$c^2 = a^2 + b^2$\n$b = \\sqrt{c^2 + a^2}$", "en", "UW", "partial"},
    };
    expectStatesAndVerdicts(engine, pages);
    // The correction of a wrong ratio is in the data's numbers as written,
    // not in metres.
    const json::Object r = check(engine, QString::fromUtf8(pages[5].statement), QString(), QString::fromUtf8(pages[5].work), "en");
    EXPECT_EQ(text(r.if_contains("correction")), QStringLiteral("$12\\cos\\left(\\frac{2\\pi}{9}\\right)$"))
        << json::write(r);
}

TEST(MathCheck, proportionsInWordsAreDecidedLineByLineAndAgainstTheValueAsked)
{
    // "$4.20 / 3 = 1.40$ €": the euro is a label of the number; a false
    // product is found on its own line, whatever the words around it.
    math_engine::Engine engine(options());
    const StatedPage pages[] = {
        // Amounts in words are the numbers they say: the value asked is reached.
        {"Four kilograms of pears cost 6.40 €. How much do seven kilograms cost?",
         "One kilogram: $6.40 / 4 = 1.60$ €\nSeven kilograms: $1.60 \\cdot 7 = 11.20$ €", "en", "RR", "correct"},
        {"A dozen eggs cost 3.60 €. How much does one egg cost?", "$3.60 / 12 = 0.30$ €\nOne egg costs 0.30 €.", "en", "R",
         "correct"},
        {"Seis cuadernos cuestan 13,50 €. ¿Cuánto cuesta cada cuaderno?", "$13{,}50 : 6 = 2{,}25$ €", "es", "R", "correct"},
        {"Tres entradas cuestan 27 €. ¿Cuánto cuestan siete entradas?", "Una entrada: $27 : 3 = 9$ €\nSiete: $7 \\cdot 9 = 64$ €",
         "es", "RW", "partial"},
        // Thousands grouped by a space are one number.
        {"Una ciudad tiene 16 000 habitantes y crece un 5 %. ¿Cuántos habitantes tendrá?", "$16\\,000 \\cdot 1{,}05 = 16\\,800$",
         "es", "R", "correct"},
        {"Four kilograms of pears cost 6.40 €. How much do seven kilograms cost?",
         "One kilogram: $6.40 / 4 = 1.60$ €\nSeven kilograms: $1.60 \\cdot 7 = 12.20$ €", "en", "RW", "partial"},
        // A proportion at the same rate, worked through the rate: the value
        // asked is reached, and a false product is found on its own line, the
        // answer after it carrying it.
        {"Un tren recorre 210 km en 3 h. A la misma velocidad, ¿cuántos km recorre en 5 h?",
         "Velocidad: $210 / 3 = 70$ km/h\nEn 5 h: $70 \\cdot 5 = 350$ km\nRecorre $350$ km", "es", "RRR", "correct"},
        {"A train travels 210 km in 3 h. At the same speed, how many km does it travel in 5 h?",
         "Speed: $210 / 3 = 70$ km/h\nIn 5 h: $70 \\cdot 5 = 380$ km\nIt travels $380$ km", "en", "RWF", "partial"},
        {"Si 4 kilos de peras cuestan 6,40 euros, ¿cuánto cuestan 7 kilos?",
         "Un kilo: $6{,}40 : 4 = 1{,}60$\nSiete kilos: $7 \\cdot 1{,}60 = 11{,}20$ €", "es", "RR", "correct"},
        {"Cinco cuadernos cuestan 8,50 €. ¿Cuánto cuestan tres?", "Uno: $8{,}50 : 5 = 1{,}70$ €\nTres: $1{,}70 \\cdot 3 = 5{,}10$ €", "es", "RR",
         "undecided"},
    };
    expectStatesAndVerdicts(engine, pages);
}

TEST(MathCheck, powersOfEAreSolvedThroughTheirSubstitution)
{
    // e^{2x} written as a power of e: the equation in t = e^x is solved, the
    // candidate e^x = -1 gives no value, and ln 2 is the answer.
    math_engine::Engine engine(options());
    const StatedPage pages[] = {
        {"Resuelve $e^{2x} - e^x - 2 = 0$.", "$t = e^x$\n$t^2 - t - 2 = 0$\n$t = 2$ o $t = -1$\n$x = \\ln 2$", "es", "RRRR", "correct"},
        {"Solve $e^{2x} - e^x - 2 = 0$.", "$(e^x - 2)(e^x + 1) = 0$\n$e^x = 2$\n$x = \\ln 2$", "en", "RRR", "correct"},
        {"Resuelve $e^{2x} - e^x - 2 = 0$.", "$t = e^x$\n$t^2 - t - 2 = 0$\n$t = 2$ o $t = -1$\n$x = e^2$", "es", "RRRW", "partial"},
    };
    expectStatesAndVerdicts(engine, pages);
}

TEST(MathCheck, bareMathAfterMarkedWordsIsWhatTheLineStates)
{
    // "Sea $u = \sqrt{x} \geq 0$: u^2 - 4u - 5 = 0": the bare equation after
    // the colon is the step, the marked part before it says how it was made
    // (a letter named for an expression, its sign a remark on it; the factor
    // both sides are multiplied by).
    math_engine::Engine engine(options());
    const StatedPage pages[] = {
        {"Resuelve $x - 4\\sqrt{x} - 5 = 0$.", "Sea $u = \\sqrt{x} \\geq 0$: u^2 - 4u - 5 = 0\n(u - 5)(u + 1) = 0\n$u = 5$, luego $x = 25$",
         "es", "RRRR", "correct"},
        {"Resuelve $x - 4\\sqrt{x} - 5 = 0$.", "Sea $u = \\sqrt{x} \\geq 0$: u^2 - 4u - 5 = 0\n(u + 5)(u - 1) = 0\n$u = 1$, luego $x = 1$",
         "es", "RWFF", "partial"},
        {"Solve $e^{2x} - 3e^x + 2 = 0$.", "Let $t = e^x > 0$: t^2 - 3t + 2 = 0\n(t - 1)(t - 2) = 0\n$t = 1$ or $t = 2$", "en", "RRR",
         "partial"},
        {"Resuelve $\\frac{6}{x} + \\frac{6}{x+1} = 5$.",
         "Multiplico por $x(x+1)$: 6(x+1) + 6x = 5x(x+1)\n12x + 6 = 5x^2 + 5x\n5x^2 - 7x - 6 = 0\n$x = 2$ o $x = -\\frac{3}{5}$", "es", "RRRR",
         "correct"},
        {"Solve $\\frac{6}{x} + \\frac{6}{x+1} = 5$.", "Multiply by $x(x+1)$: 6(x+1) + 6x = 5x\n12x + 6 = 5x", "en", "WF", "partial"},
    };
    expectStatesAndVerdicts(engine, pages);
}

TEST(MathCheck, theProductRuleWrittenAsItsPartsNamesThem)
{
    // "u = x^3,\; u' = 3x^2, …": each letter stands for its expression and
    // its prime for the derivative, so the line holds and the derivative
    // after it is checked, a term left out found.
    math_engine::Engine engine(options());
    const StatedPage pages[] = {
        {"Differentiate $f(x) = x^3 e^x$.", "$u = x^3,\\; u' = 3x^2,\\; v = e^x,\\; v' = e^x$\n$f'(x) = 3x^2 e^x + x^3 e^x$", "en", "RR",
         "correct"},
        {"Differentiate $f(x) = x^3 e^x$.", "$u = x^3,\\; u' = 3x^2,\\; v = e^x,\\; v' = e^x$\n$f'(x) = 3x^2 e^x$", "en", "RW", "partial"},
        {"Deriva $f(x) = x^2 \\cos x$.", "$u = x^2$, $u' = 2x$, $v = \\cos x$, $v' = -\\sin x$\n$f'(x) = 2x \\cos x + x^2 \\sin x$", "es",
         "RW", "partial"},
        // A wrong part is not taken for a name: the line is left open.
        {"Deriva $f(x) = x^2 \\cos x$.", "$u = x^2,\\; u' = 2x,\\; v = \\cos x,\\; v' = \\sin x$\n$f'(x) = 2x \\cos x + x^2 \\sin x$", "es",
         "UU", "undecided"},
    };
    expectStatesAndVerdicts(engine, pages);
}

TEST(MathCheck, wordsAndUnitsAroundTheMathAreReadForWhatTheySay)
{
    math_engine::Engine engine(options());
    const StatedPage pages[] = {
        // A unit after the closing "$" is the number's: a time given its
        // unit, a conversion of hours and minutes, right and wrong.
        {"Una moto recorre 60 km a 40 km/h. ¿Cuánto tarda? Da el resultado en horas y minutos.",
         "$t = \\frac{60}{40}$\n$t = 1{,}5$ h\n$0{,}5$ h $= 30$ min, así que tarda $1$ h $30$ min", "es", "URR", "undecided"},
        {"A cyclist rides 50 km at 20 km/h. How long does it take, in hours and minutes?",
         "$t = \\frac{50}{20} = 2.5$ h\n$2.5$ h $= 2$ h $50$ min", "en", "UW", "partial"},
        {"Un coche recorre 140 km en 1 h 45 min. ¿Cuál es su velocidad media en km/h?",
         "$1$ h $45$ min $= 1{,}75$ h\n$v = \\frac{140}{1{,}75} = 80$ km/h", "es", "RU", "undecided"},
        {"Un coche recorre 140 km en 1 h 45 min. ¿Cuál es su velocidad media en km/h?",
         "$1$ h $45$ min $= 1{,}45$ h\n$v = \\frac{140}{1{,}45} \\approx 96{,}55$ km/h", "es", "WU", "partial"},
        // A limit's value said in words, after a simplified expression or a
        // known limit: the statement's limit.
        {"Calcula $\\lim_{x \\to 4} \\frac{x^2 - 16}{x - 4}$.",
         "$\\frac{x^2 - 16}{x - 4} = \\frac{(x - 4)(x + 4)}{x - 4}$\n$= x + 4$ para $x \\neq 4$\nEl límite vale 8", "es", "RRR", "correct"},
        {"Find $\\lim_{x \\to 4} \\frac{x^2 - 16}{x - 4}$.",
         "$\\frac{x^2 - 16}{x - 4} = \\frac{(x - 4)(x + 4)}{x - 4}$\n$= x + 4$ for $x \\neq 4$\nThe limit is 4", "en", "RRW", "partial"},
        {"Calcula $\\lim_{x \\to 4} \\frac{x^2 - 16}{x - 4}$.", "$\\frac{x^2 - 16}{x - 4} = x + 4$\n$= 8$", "es", "RR", "correct"},
        {"Find $\\lim_{x \\to 0} \\frac{\\sin 5x}{x}$.",
         "$\\frac{\\sin 5x}{x} = 5 \\cdot \\frac{\\sin 5x}{5x}$\nas $x \\to 0$, $\\frac{\\sin 5x}{5x} \\to 1$\nThe limit is 5", "en", "RRR", "correct"},
        {"Find $\\lim_{x \\to 0} \\frac{\\sin 5x}{x}$.",
         "$\\frac{\\sin 5x}{x} = 5 \\cdot \\frac{\\sin 5x}{5x}$\nas $x \\to 0$, $\\frac{\\sin 5x}{5x} \\to 1$\nThe limit is 1", "en", "RRW", "partial"},
        // A candidate on its own line dropped on the next: the drop is the answer.
        {"Resuelve $\\frac{x}{x - 5} = \\frac{5}{x - 5}$.",
         "Multiplico por $x - 5$: $x = 5$\npero $x = 5$ anula el denominador, así que no hay solución: $\\varnothing$", "es", "RR", "correct"},
        {"Resuelve $\\frac{x^2}{x - 3} = \\frac{9}{x - 3}$.",
         "$x^2 = 9$\n$x = 3$\npero $x = 3$ anula el denominador, así que no hay solución: $\\varnothing$", "es", "RWF", "partial"},
        // Two formulas joined by words: each a step.
        {"Resuelve el sistema $x + y = 9$, $x - y = 1$.", "Sumando: $2x = 10$\n$x = 5$, y entonces $y = 4$", "es", "RRR", "correct"},
        {"Resuelve el sistema $x + y = 9$, $x - y = 1$.", "Sumando: $2x = 10$\n$x = 5$, y entonces $y = 5$", "es", "RRW", "partial"},
        {"Solve $\\ln x + \\ln(x - 2) = \\ln 3$.",
         "$\\ln(x(x - 2)) = \\ln 3$, so $x^2 - 2x = 3$\n$(x - 3)(x + 1) = 0$\n$x = 3$ ($x = -1$ is not in the domain)", "en", "RRRR", "correct"},
        {"Solve $\\ln x + \\ln(x - 2) = \\ln 3$.", "$\\ln(x(x - 2)) = \\ln 3$, so $x^2 - 2x = 5$", "en", "RW", "partial"},
    };
    expectStatesAndVerdicts(engine, pages);
}

// A unit written after the math is the whole value's, cubed or squared as
// written, after a quotient or a multiple of pi too; a percent sign after it
// makes the number hundredths. Before, "$15/60$ h" was 15 over 60 h (a right
// conversion called wrong) and a wrong factor of cm^3 to litres stayed open.
TEST(MathCheck, aUnitAfterTheMathIsTheWholeValuesAndAPercentSignMakesHundredths)
{
    math_engine::Engine engine(options());
    const char *cylinder = "A cylinder has a radius of 10 cm and a height of 30 cm. Find its volume in litres.";
    const char *walk = "Ana camina 15 minutos a 6 km/h. ¿Cuántos metros recorre?";
    const char *ticket = "A ticket goes up from 25 € to 30 €. By what percentage does it rise?";
    const StatedPage pages[] = {
        {walk, "$15$ min $= 15/60$ h $= 0{,}25$ h", "es", "R", "undecided"},
        {walk, "$15$ min $= 15/100$ h $= 0{,}15$ h", "es", "W", "partial"},
        {cylinder, "$V = \\pi r^2 h = \\pi \\cdot 10^2 \\cdot 30$\n$V = 3000\\pi$ cm^3\n$V = 3000\\pi/1000$ L $= 3\\pi$ L $\\approx 9.42$ L",
         "en", "RRR", "correct"},
        {cylinder, "$V = \\pi r^2 h = \\pi \\cdot 10^2 \\cdot 30$\n$V = 3000\\pi$ cm^3\n$V = 3000\\pi/100$ L $= 30\\pi$ L $\\approx 94.2$ L",
         "en", "RRW", "partial"},
        {ticket, "increase $30 - 25 = 5$ €\n$5/25 = 0.2$\nso $20$ %", "en", "RRR", "undecided"},
        {ticket, "increase $30 - 25 = 5$ €\n$5/25 = 0.2$\nso $2$ %", "en", "RRW", "partial"},
        {"Una ciudad tiene 2 500 000 habitantes y 150 000 son estudiantes. ¿Qué porcentaje son estudiantes?",
         "$150\\,000 / 2\\,500\\,000 = 0{,}06$\nluego el $6$ % son estudiantes", "es", "RR", "undecided"},
    };
    expectStatesAndVerdicts(engine, pages);
}

// Numbers joined by "and" or "or" in a line of words are a list of numbers,
// never a product with a letter: "4 y −3" is no "4y − 3".
TEST(MathCheck, numbersJoinedByAWordInALineOfWordsAreAListNotALetter)
{
    math_engine::Engine engine(options());
    const struct {
        const char *statement, *work, *language, *latex;
    } pages[] = {
        {"Busca dos números que sumen 1 y cuyo producto sea −12.", "Busco dos números que sumen 1 y multipliquen −12: 4 y −3", "es",
         "4,\\; -3"},
        {"Find two numbers whose sum is 1 and whose product is -12.", "The numbers are 4 and -3", "en", "4,\\; -3"},
        {"Dos números suman 9 y su producto es 20. ¿Cuáles son?", "Son 4 y 5.", "es", "4,\\; 5"},
    };
    for (const auto &p : pages) {
        const json::Object r = check(engine, QString::fromUtf8(p.statement), QString(), QString::fromUtf8(p.work), p.language);
        ASSERT_EQ(r.at("steps").get_array().size(), 1u) << json::write(r);
        EXPECT_EQ(text(stepAt(r, 0).if_contains("latex")), QString::fromUtf8(p.latex)) << json::write(r);
        EXPECT_NE(verdictOf(r), QStringLiteral("partial")) << json::write(r);
    }
}

// A value worked out in bare numbers with its unit written at the end is that
// quantity: 60 km/h is right where the data give 50/3 m/s, 60 m/s is not. A
// time said with a half or a quarter ("dos horas y media") is its number.
TEST(MathCheck, aValueWithItsUnitAtTheEndIsComparedAsAQuantity)
{
    math_engine::Engine engine(options());
    const char *car = "A car covers 150 km in 2.5 hours. Find its average speed.";
    const char *bus = "Un autobús recorre 150 km en dos horas y media. Calcula su velocidad media.";
    const StatedPage pages[] = {
        {car, "$v = 150/2.5 = 60$ km/h", "en", "R", "correct"},
        {car, "$v = 150/2.5 = 60$ m/s", "en", "W", "partial"},
        {car, "$v = 150/2.5 = 65$ km/h", "en", "W", "partial"},
        {bus, "$v = 150/2{,}5 = 60$ km/h", "es", "R", "correct"},
        {bus, "$v = 150/2 = 75$ km/h", "es", "W", "partial"},
        {"A cyclist rides 45 km in one and a half hours. Find her average speed.", "$v = 45/1.5 = 30$ km/h", "en", "R", "correct"},
        {"Un coche recorre 90 km en una hora y cuarto. ¿Cuál es su velocidad media?", "$t = 1{,}25$ h\n$v = 90/1{,}25 = 72$ km/h", "es",
         "UU", "correct"},
        {"Un ciclista recorre 36 km en una hora y media. ¿Cuál es su velocidad media en m/s?",
         "$v = 36/1{,}5 = 24$ km/h\n$v = 24/3{,}6 \\approx 6{,}67$ m/s", "es", "RR", "correct"},
        {"Un ciclista recorre 36 km en una hora y media. ¿Cuál es su velocidad media en m/s?",
         "$v = 36/1{,}5 = 24$ km/h\n$v = 24 \\cdot 3{,}6 = 86{,}4$ m/s", "es", "RW", "partial"},
    };
    expectStatesAndVerdicts(engine, pages);
}

// The amount after a rise or a discount, worked out from the statement's
// amount by adding or taking away: true arithmetic of the wrong operation is
// wrong at that line, and the hint is the amount asked.
TEST(MathCheck, aRiseTakenAwayOrADiscountAddedIsWrongWhereTheAmountChanges)
{
    math_engine::Engine engine(options());
    const char *bike = "Una bicicleta de 240 € sube un 10 %. ¿Cuál es el nuevo precio?";
    const char *jacket = "A jacket costs 90 € with a 30 % discount. What is the final price?";
    const StatedPage pages[] = {
        {bike, "subida $240 \\cdot 0{,}1 = 24$ €\nnuevo precio $240 + 24 = 264$ €", "es", "RR", "correct"},
        {bike, "subida $240 \\cdot 0{,}1 = 24$ €\nnuevo precio $240 - 24 = 216$ €", "es", "RW", "partial"},
        {jacket, "discount $90 \\cdot 0.3 = 27$ €\nfinal price $90 - 27 = 63$ €", "en", "RR", "correct"},
        {jacket, "discount $90 \\cdot 0.3 = 27$ €\nfinal price $90 + 27 = 117$ €", "en", "RW", "partial"},
    };
    expectStatesAndVerdicts(engine, pages);
    for (const auto &[page, asked] : {std::pair{pages[1], "264"}, std::pair{pages[3], "63"}}) {
        const json::Object r = check(engine, QString::fromUtf8(page.statement), QString(), QString::fromUtf8(page.work), page.language);
        EXPECT_TRUE(text(stepAt(r, 1).if_contains("comment")).endsWith(QStringLiteral("$%1$.").arg(QLatin1String(asked)))) << json::write(r);
    }
}
