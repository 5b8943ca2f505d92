// The check of a student's own resolution with real velora-math helpers: the
// team's table of worked solutions (right ones, reordered or typed in plain
// notation, and ones with one planted error), and how steps are read,
// commented and graded.
#include "math_check.h"
#include "math_engine.h"
#include "build_paths.h"

#include <QFile>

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
    ASSERT_EQ(cases.size(), 44u);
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
        // of the school formulas.
        {"Un coche recorre 150 m en 12 s. Calcula su velocidad.", "v = 150 m / 12 s\nv = 12,5 m/s", "correct", "es"},
        // A letter the work works out is the work's own, not a datum.
        {"Un círculo tiene un radio de 3 cm. Calcula su diámetro.", "d = 2 \\cdot 3 = 6\\,\\mathrm{cm}", "partial", "es"},
        // A value from an open step (the mass from words, the acceleration
        // worked out aside) put in two steps later: never called wrong.
        {"Un cuerpo de 2 kg pasa de 0 a 10 m/s en 5 s. Calcula la fuerza.",
         "a = \\frac{10}{5} = 2\\,\\mathrm{m/s^2}\nF = m a\nF = 2 \\cdot 2 = 4\\,\\mathrm{N}", "partial", "es"},
        // Coefficients named before the formula that uses them.
        {"Resuelve $x^2 - 5x + 6 = 0$.", "a = 1, b = -5, c = 6\n\\Delta = b^2 - 4ac = 1\nx = \\frac{5 \\pm 1}{2}\nx = 3 o x = 2",
         "partial", "es"},
        // A step the engine does not handle.
        {"Resuelve $3x - 5 = 10$.", "3x = 15\nx \\le 5\nx = 5", "partial", "es"},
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
    EXPECT_EQ(text(stepAt(partial, 0).if_contains("comment")), QStringLiteral("Quito el paréntesis: Se transforma la ecuación."));
    EXPECT_EQ(text(stepAt(partial, 1).if_contains("comment")),
              QStringLiteral("Paso el 8 Este paso no se sigue del anterior: debería ser $4x = 20$."));
    EXPECT_EQ(text(stepAt(partial, 1).if_contains("latex")), QStringLiteral("4x = 12 - 8"));
    EXPECT_TRUE(stepAt(partial, 2).at("ok").get_bool()); // follows from the step before it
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

