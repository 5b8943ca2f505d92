// Practice exercises made by the server's math engine in process, with real
// velora-math helpers: the form of a worked exercise found from its statement
// and solution, and the exercises made for it worked out, confirmed, read
// without error by the explanation and graded correct by the check of one's
// own work.
#include "math_check.h"
#include "math_engine.h"
#include "math_explain.h"
#include "math_practice.h"
#include "math_practice_made.h"
#include "math_tree.h"

#include "core/json.h"
#include "math/tex.h"
#include "build_paths.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <iostream>

namespace {

using math_practice::Form;

// Engine settings shared by every test that works with the engine. The program path comes from a
// build macro and is read as UTF-8, so a build folder with accented letters still resolves.
math_engine::Options options()
{
    math_engine::Options o;
    o.program = QString::fromUtf8(VELORA_MATH_EXE);
    return o;
}

// Reads a JSON value as text and gives an empty string for a value of another kind. A field
// holding a number or an object therefore fails the checks that a title, a result or an
// explanation is not empty, and does not stop the test with an exception.
QString text(const json::Value &v) { return v.is_string() ? json::qstr(v.get_string()) : QString(); }

// Builds a request for three exercises. That count is what the tests rely on when they expect
// three per call, or nine over three rounds. Statement and solution are read as UTF-8 because they
// hold accents and euro signs, while the language code is plain ASCII.
math_practice::Request request(const char *statement, const char *solution, bool harder, const char *language)
{
    math_practice::Request r;
    r.statement = QString::fromUtf8(statement);
    r.solution = QString::fromUtf8(solution);
    r.count = 3;
    r.harder = harder;
    r.language = QString::fromLatin1(language);
    return r;
}

// Worked exercises as the explanation gives them: statement, and the
// solution as the client sends it (each step's LaTeX, then the result).
struct Base {
    // The text with its LaTeX between dollar signs. Backslashes are doubled for the C++ literal,
    // and a price in dollars is written with an escaped sign so that it does not open a formula.
    const char *statement;
    // May be empty, and then the form has to be found from the statement alone.
    const char *solution;
    // The form the statement must be given. No value marks a statement that has to be declined,
    // which the test of forms checks strictly.
    std::optional<Form> form;
    const char *language;
};

// Order matters in two ways. The first row of a form that is recognised becomes the base its
// exercises are made from, and the row about the pump is fetched by its distance from the end, so
// rows added or removed after it move that index.
const Base kBases[] = {
    {"Resuelve $2x + 3 = 11$.", "2x = 8\nx = 4\nResultado: $x = 4$", Form::Linear, "es"},
    {"Solve $7x + 2 = 30$.", "7x = 28\nx = 4\nResultado: $x = 4$", Form::Linear, "en"},
    {"Resuelve $4(x - 1) = 12$.", "x - 1 = 3\nx = 4", Form::Linear, "es"},
    {"Solve $\\frac{3x}{4} = 6$.", "3x = 24\nx = 8", Form::Linear, "en"},
    {"Resuelve $6x = 3x + 9$.", "3x = 9\nx = 3\nResultado: $x = 3$", Form::Linear, "es"},
    {"Resuelve $x^2 - 5x + 6 = 0$.", "(x - 2)(x - 3) = 0\nResultado: $x_{1} = 2,\\; x_{2} = 3$", Form::Quadratic, "es"},
    {"Solve $x^2 = 49$.", "x^2 - 49 = 0\n(x - 7)(x + 7) = 0", Form::Quadratic, "en"},
    {"Resuelve $x^2 + 2x = 0$.", "x(x + 2) = 0", Form::Quadratic, "es"},
    {"Solve $2x^2 - 8 = 0$.", "x^2 = 4\nx = \\pm 2", Form::Quadratic, "en"},
    // A square root of a polynomial equal to one: squaring brings in a candidate to reject.
    {"Resuelve $\\sqrt{x + 5} = x - 1$.", "", Form::Radical, "es"},
    {"Solve $\\sqrt{2x + 3} = x$.", "2x + 3 = x^2\nx^2 - 2x - 3 = 0\n(x - 3)(x + 1) = 0\nx = 3", Form::Radical, "en"},
    {"Resuelve $\\sqrt{x} = \\ln x$.", "", std::nullopt, "es"},
    // Powers of one base in x: a quadratic in t = b^x.
    {"Resuelve $4^x - 6 \\cdot 2^x + 8 = 0$.", "", Form::Exponential, "es"},
    {"Solve $9^x - 4 \\cdot 3^x + 3 = 0$.", "", Form::Exponential, "en"},
    {"Solve $\\log_3(x + 1) + \\log_3(x - 1) = 1$.", "", Form::Logarithmic, "en"},
    {"Resuelve $2\\sen^2 x + \\sen x - 1 = 0$ en $[0, 2\\pi)$.", "", Form::TrigInterval, "es"},
    {"Solve $2\\cos^2 x - \\cos x - 1 = 0$ in $[0, 2\\pi)$.", "", Form::TrigInterval, "en"},
    {"A phone costs \\$240. Its price goes up 15% and then goes down 15%. What is the final price?", "", Form::Percentage, "en"},
    {"Una chaqueta cuesta 80 €. Tiene un descuento del 25 %. ¿Cuánto se paga?", "", Form::Percentage, "es"},
    {"Solve $\\frac{1 - 2x}{3} \\ge x + 2$.", "", Form::Inequality, "en"},
    {"Resuelve $3 - 2x < x + 9$.", "-3x < 6\nx > -2", Form::Inequality, "es"},
    {"Simplifica $\\frac{(a^3)^2 \\cdot a^{-4}}{a^5}$.", "", Form::Powers, "es"},
    {"Simplify $\\frac{a^7 \\cdot a^{-2}}{(a^2)^4}$.", "", Form::Powers, "en"},
    // Powers of one number, a power of a power with a negative exponent.
    {"Simplifica $(3^2)^3 \\cdot 3^{-4}$.", "", Form::Powers, "es"},
    {"Simplify $(5^{-2})^3 \\cdot 5^{8}$.", "", Form::Powers, "en"},
    {"Resuelve $\\log_2 x + \\log_2 (x - 2) = 3$.", "\\log_2 (x(x - 2)) = 3\nx^2 - 2x = 8\n(x - 4)(x + 2) = 0\nx = 4",
     Form::Logarithmic, "es"},
    {"Resuelve el sistema.\n$$\\begin{cases} x + y = 5 \\\\ x - y = 1 \\end{cases}$$", "2x = 6\nx = 3\ny = 2",
     Form::System, "es"},
    {"Solve the system $\\begin{cases} 2x + y = 7 \\\\ x - y = 2 \\end{cases}$.", "3x = 9\nx = 3\ny = 1", Form::System, "en"},
    {"Resuelve $\\begin{cases} 3x - 2y = 4 \\\\ x + y = 3 \\end{cases}$", "x = 3 - y\n3(3 - y) - 2y = 4\ny = 1\nx = 2",
     Form::System, "es"},
    {"Calcula $\\frac{2}{3} + \\frac{1}{4}$.", "\\frac{2}{3} + \\frac{1}{4} = \\frac{8}{12} + \\frac{3}{12}\n\\frac{11}{12}",
     Form::Fraction, "es"},
    {"Work out $\\frac{5}{6} - \\frac{1}{3}$.", "\\frac{5}{6} - \\frac{2}{6} = \\frac{3}{6} = \\frac{1}{2}", Form::Fraction, "en"},
    {"Calcula $\\frac{3}{4} \\cdot \\frac{2}{9} + \\frac{1}{2}$.", "\\frac{6}{36} + \\frac{1}{2}\n\\frac{2}{3}", Form::Fraction, "es"},
    {"Desarrolla $(x + 2)(x + 3)$.", "x^2 + 3x + 2x + 6\nx^2 + 5x + 6", Form::Expand, "es"},
    {"Expand $(2x - 1)^2$.", "4x^2 - 4x + 1", Form::Expand, "en"},
    {"Simplifica $3(x + 4) - 2(x - 1)$.", "3x + 12 - 2x + 2\nx + 14", Form::Expand, "es"},
    {"Factoriza $x^2 + 5x + 6$.", "(x + 2)(x + 3)", Form::Factor, "es"},
    {"Factor $x^2 - 9$.", "(x - 3)(x + 3)", Form::Factor, "en"},
    {"Factoriza $2x^2 - 8x$.", "2x(x - 4)", Form::Factor, "es"},
    {"Deriva $x^3 + 2x$.", "\\frac{\\mathrm d}{\\mathrm dx}\\left(x^3 + 2x\\right) = 3x^2 + 2", Form::DerivativePolynomial, "es"},
    {"Differentiate $f(x) = 4x^5 - x^2 + 7$.", "f'(x) = 20x^4 - 2x", Form::DerivativePolynomial, "en"},
    {"Deriva $f(x) = (x + 1)(x^2 - 3)$.",
     "\\frac{d}{dx}\\left((x + 1)(x^2 - 3)\\right) = (x^2 - 3) + (x + 1) \\cdot 2x\n3x^2 + 2x - 3", Form::DerivativeProduct,
     "es"},
    {"Differentiate $f(x) = x^2 (3x - 2)$.", "\\frac{d}{dx}\\left(x^2 (3x - 2)\\right) = 2x(3x - 2) + 3x^2", Form::DerivativeProduct,
     "en"},
    {"Deriva $f(x) = (2x + 3)^4$.", "\\frac{d}{dx}(2x + 3)^4 = 4(2x + 3)^3 \\cdot 2\n8(2x + 3)^3", Form::DerivativeChain, "es"},
    {"Differentiate $\\sin(x^2)$.", "\\frac{d}{dx}\\sin(x^2) = 2x\\cos(x^2)", Form::DerivativeChain, "en"},
    {"Deriva $y = x^3 - 5x$.", "\\frac{dy}{dx} = 3x^2 - 5", Form::DerivativePolynomial, "es"},
    {"Find $\\frac{dy}{dx}$ for $y = (x + 2)(x^2 - 1)$.", "\\frac{dy}{dx} = (x^2 - 1) + (x + 2) \\cdot 2x",
     Form::DerivativeProduct, "en"},
    // A product with a trigonometric, exponential or logarithmic factor.
    {"Deriva $f(x) = x^2 \\sin x$.", "", Form::DerivativeProduct, "es"},
    {"Differentiate $f(x) = x e^{2x}$.", "", Form::DerivativeProduct, "en"},
    {"Deriva $f(x) = x^2 \\ln x$.", "", Form::DerivativeProduct, "es"},
    {"Calcula $\\int_{0}^{2} 3x^2 \\, \\mathrm{d}x$.", "\\int_{0}^{2} 3x^2 \\, \\mathrm{d}x = 2^3 - 0^3 = 8", Form::Integral, "es"},
    {"Evaluate $\\int_1^3 2x\\,dx$.", "\\int_1^3 2x\\,dx = 3^2 - 1^2 = 8", Form::Integral, "en"},
    {"Calcula el área $\\int_{-1}^{1} (x^2 + 1)\\,dx$.", "\\frac{8}{3}", Form::Integral, "es"},
    {"Calcula $\\lim_{x \\to 2} \\frac{x^2 - 4}{x - 2}$.", "\\lim_{x \\to 2} (x + 2) = 4", Form::Limit, "es"},
    {"Find $\\lim_{x \\to 1} \\frac{x^2 - 3x + 2}{x^2 - 1}$.", "\\lim_{x \\to 1} \\frac{x - 2}{x + 1} = -\\frac{1}{2}", Form::Limit,
     "en"},
    {"Un coche recorre $d = 120\\,\\mathrm{m}$ en $t = 10\\,\\mathrm{s}$. Calcula su velocidad.",
     "v = \\frac{d}{t}\nv = \\frac{120\\,\\mathrm{m}}{10\\,\\mathrm{s}}\nv = 12\\,\\mathrm{m/s}", Form::Physics, "es"},
    {"A body of mass $m = 4\\,\\mathrm{kg}$ accelerates at $a = 3\\,\\mathrm{m/s^2}$. Find the force.",
     "F = m a\nF = 4\\,\\mathrm{kg} \\cdot 3\\,\\mathrm{m/s^2}\nF = 12\\,\\mathrm{N}", Form::Physics, "en"},
    {"Una resistencia $R = 20\\,\\mathrm{\\Omega}$ lleva $I = 2\\,\\mathrm{A}$. Calcula la tensión.",
     "V = I R\nV = 2\\,\\mathrm{A} \\cdot 20\\,\\mathrm{\\Omega}\nV = 40\\,\\mathrm{V}", Form::Physics, "es"},
    {"A force $F = 50\\,\\mathrm{N}$ moves a box $d = 3\\,\\mathrm{m}$. Find the work.", "W = F d\nW = 150\\,\\mathrm{J}",
     Form::Physics, "en"},
    {"Resuelve $\\frac{x}{2} + 3 = 7$.", "\\frac{x}{2} = 4\nx = 8", Form::Linear, "es"},
    {"Solve $3(x - 2) = 2x + 5$.", "3x - 6 = 2x + 5\nx = 11", Form::Linear, "en"},
    {"Resuelve $x^2 - 4x = 5$.", "x^2 - 4x - 5 = 0\n(x - 5)(x + 1) = 0", Form::Quadratic, "es"},
    {"Deriva $f(x) = \\sqrt{x^2 + 1}$.", "f'(x) = \\frac{x}{\\sqrt{x^2 + 1}}", Form::DerivativeChain, "es"},
    {"Un coche va a $v = 20\\,\\mathrm{m/s}$ y recorre $d = 100\\,\\mathrm{m}$. ¿Cuánto tarda?",
     "v = \\frac{d}{t}\nt = \\frac{d}{v}\nt = 5\\,\\mathrm{s}", Form::Physics, "es"},
    {"A pump does $W = 1200\\,\\mathrm{J}$ of work with a power of $P = 60\\,\\mathrm{W}$. How long does it take?",
     "P = \\frac{W}{t}\nt = 20\\,\\mathrm{s}", Form::Physics, "en"},
    // Not among the forms: the engine declines.
    {"Demuestra que $\\sin^2 x + \\cos^2 x = 1$.", "", std::nullopt, "es"},
    {"Explain why a triangle's angles add up to 180 degrees.", "", std::nullopt, "en"},
    {"Resuelve $x^3 - x = 0$.", "x(x - 1)(x + 1) = 0", std::nullopt, "es"},
    {"Calcula la primitiva $\\int \\sin x\\,dx$.", "-\\cos x + C", std::nullopt, "es"},
    // Trigonometry stays trigonometry: no linear equations in its place.
    {"En un triángulo rectángulo la hipotenusa mide 8 y un ángulo agudo mide 30°. Calcula el cateto opuesto $a$.",
     "a = 8 \\sin 30°\na = 4", std::nullopt, "es"},
    {"A right triangle has hypotenuse $c = 10$ and an angle of $30^\\circ$. Find the opposite side.",
     "a = c \\sin 30^\\circ\na = 5", std::nullopt, "en"},
    {"Resuelve $2 \\sin x = 1$.", "\\sin x = \\frac{1}{2}\nx = \\frac{\\pi}{6}", std::nullopt, "es"},
};

// Whether every formula the client shows of an exercise parses: the
// formulas in its texts, and each step's LaTeX.
bool shows(const json::Value &exercise)
{
    // A dollar sign after a backslash is a price and not a delimiter, so the lookbehinds skip it
    // at both ends. In "\$240 and $x = 4$" only "x = 4" is captured. The content may hold no
    // dollar sign, which keeps one match from running over into the next formula.
    static const QRegularExpression inlineFormula(QStringLiteral("(?<!\\\\)\\$([^$]+?)(?<!\\\\)\\$"));
    // Prose fields go through the pattern to have their formulas cut out. The LaTeX of a step
    // carries no delimiters and goes straight into the list of formulas below.
    QStringList texts{text(exercise.at("statement")), text(exercise.at("result")), text(exercise.at("unknown")),
                      text(exercise.at("unitsCheck"))};
    for (const json::Value &g : exercise.at("givens").get_array())
        texts << text(g);
    QStringList formulas;
    for (const json::Value &s : exercise.at("steps").get_array()) {
        formulas << text(s.at("latex"));
        texts << text(s.at("explanation"));
    }
    for (const QString &t : texts) {
        // An odd number of dollar signs means that a formula was opened and not closed. The
        // pattern would pass over such a formula in silence, as "$x = 4" gives no match at all, so
        // this has to be caught before the matching.
        if (t.count(u'$') % 2 != 0)
            return false;
        auto it = inlineFormula.globalMatch(t);
        while (it.hasNext())
            formulas << it.next().captured(1);
    }
    // One formula that does not parse fails the whole exercise. The caller prints the exercise as
    // JSON, so the faulty formula is looked for there.
    for (const QString &f : formulas)
        if (!tex::parse(f).ok)
            return false;
    return true;
}

} // namespace

// Two standards apply here. Statements outside the forms must each be declined, while those with a
// form may miss now and then, as long as nine in ten are found.
TEST(MathPractice, theFormOfAWorkedExerciseIsFoundFromItsStatementAndSolution)
{
    int inForms = 0, found = 0;
    for (const Base &b : kBases) {
        const std::optional<Form> form = math_practice::formOf(QString::fromUtf8(b.statement), QString::fromUtf8(b.solution));
        // A form given to one of these would lead to exercises of the wrong kind, so a single one
        // fails the test. They are left out of the count, or they would loosen the share asked for
        // below.
        if (!b.form) {
            EXPECT_FALSE(form.has_value()) << b.statement;
            continue;
        }
        ++inForms;
        // A wrong form and no form count the same, as a miss. It is only printed, so the log names
        // the statements even when the share is still high enough to pass.
        if (form == b.form)
            ++found;
        else
            std::cout << "form not found: " << b.statement << "\n";
    }
    std::cout << "forms found: " << found << " of " << inForms << "\n";
    // The share is compared in whole numbers to avoid rounding. The table has 63 rows with a form,
    // so 63 times 9 is 567 and at least 57 must be found: 570 passes and 560 does not.
    EXPECT_GE(found * 10, inForms * 9);
}

// Makes three exercises for each form, in both languages and at both levels, which is 19 x 2 x 2 x
// 3 = 228 when none is lacking. Each goes through four separate readers: the confirmation, the
// formula parser, the check of a student's work and the explanation.
TEST(MathPractice, everyExerciseMadeIsWorkedOutAndConfirmedAndHarderOnesTakeMoreSteps)
{
    math_engine::Engine engine(options());
    // One base of each form in each language.
    std::map<Form, const Base *> each;
    // Takes the first row of each form that is really recognised, so one missed statement does not
    // leave its form out when a later row can stand in. The row's own language plays no part, as
    // each base is used for both languages below. The pointers stay valid because the table is
    // static.
    for (const Base &b : kBases)
        if (b.form && !each.count(*b.form) && math_practice::formOf(QString::fromUtf8(b.statement), QString::fromUtf8(b.solution)) == b.form)
            each[*b.form] = &b;
    // The number of distinct forms in the table. It is an assertion because a form without a
    // recognised base would otherwise drop out of the loops below unnoticed. A form added to the
    // table needs this number raised.
    ASSERT_EQ(each.size(), 19u);
    double stepsNormal = 0, stepsHarder = 0;
    // Counts for the line printed at the end. Only the step totals kept apart by level are
    // compared with each other in an expectation.
    int decided = 0, steps = 0, graded = 0;
    int made = 0;
    for (const auto &[form, b] : each)
        for (const char *language : {"es", "en"})
            for (bool harder : {false, true}) {
                // Neither the base's language nor its level limits what is asked for: a Spanish
                // statement must give English exercises too. The round is fixed at 0, so every run
                // makes the same exercises and a failure can be repeated.
                const std::optional<json::Object> result =
                    math_practice::practice(request(b->statement, b->solution, harder, language), 0, engine);
                ASSERT_TRUE(result) << b->statement;
                // A reference into the result, which lives until the end of this pass of the loop,
                // so the exercises are not copied.
                const json::Array &exercises = result->at("exercises").get_array();
                EXPECT_EQ(exercises.size(), 3u) << b->statement << " harder " << harder << " " << language;
                // Collects the statements to find repeated ones. Two equal statements among three
                // exercises leave two entries in the set, and the comparison after the loop fails.
                QSet<QString> statements;
                for (const json::Value &e : exercises) {
                    ++made;
                    statements.insert(text(e.at("statement")));
                    // The engine confirms it again, read from the object the client stores.
                    EXPECT_TRUE(math_practice::worksOut(e.get_object(), form, engine)) << json::write(e);
                    EXPECT_TRUE(shows(e)) << json::write(e);
                    // The explanation's own reading of the steps finds none wrong.
                    math_explain::Written written{text(e.at("title")), text(e.at("statement")), {}};
                    for (const json::Value &s : e.at("steps").get_array())
                        written.steps << text(s.at("latex"));
                    math_explain::Request how;
                    how.language = QString::fromLatin1(language);
                    // The check of one's own work grades the exercise's steps, as a
                    // student's, correct against its statement.
                    {
                        math_check::Request checked;
                        checked.statement = text(e.at("statement"));
                        // A student's work is one line for each step with the answer last. The
                        // result goes in with its dollar signs, as the exercise stores it, so the
                        // check has to cope with bare and delimited LaTeX together.
                        checked.work = written.steps.join(u'\n') + u'\n' + text(e.at("result"));
                        checked.language = QString::fromLatin1(language);
                        const json::Object verdict = math_check::check(checked, engine);
                        EXPECT_EQ(verdict.at("verdict"), json::Value("correct")) << json::write(e) << "\n" << json::write(verdict);
                        // Adds one for a correct verdict and nothing otherwise. It serves the
                        // printed summary, while the expectation above is what fails the test.
                        graded += verdict.at("verdict") == json::Value("correct");
                    }
                    // A single exercise is passed in, so the answer is read from the front of the
                    // list returned.
                    const std::vector<math_explain::Worked> worked = math_explain::work({written}, how, engine);
                    for (size_t i = 0; i < worked.front().follows.size(); ++i) {
                        // There are three possible answers for a step: it follows, it does not
                        // follow, or no value when the reading could not decide.
                        const std::optional<bool> &f = worked.front().follows[i];
                        // Only a definite "does not follow" fails. An undecided step passes here,
                        // since an empty optional differs from one holding false, and shows up in
                        // the summary as the gap between the steps decided and all the steps.
                        EXPECT_NE(f, std::optional<bool>(false)) << "step " << i << " of " << json::write(e);
                        decided += f.has_value();
                        ++steps;
                    }
                    EXPECT_FALSE(text(e.at("title")).isEmpty());
                    EXPECT_FALSE(text(e.at("result")).isEmpty());
                    // Every step must be marked as coming from "ai" and carry an explanation of
                    // its own, whatever its form or level.
                    for (const json::Value &s : e.at("steps").get_array()) {
                        EXPECT_EQ(s.at("origin"), json::Value("ai"));
                        EXPECT_FALSE(text(s.at("explanation")).isEmpty());
                    }
                    (harder ? stepsHarder : stepsNormal) += double(e.at("steps").get_array().size());
                    if (form == Form::Physics) {
                        EXPECT_FALSE(text(e.at("unitsCheck")).isEmpty());
                    }
                }
                // Compared with the number made and not with three, so that a short list is
                // reported once, by the size check above, and this one speaks only of repeated
                // statements.
                EXPECT_EQ(statements.size(), exercises.size()) << b->statement;
            }
    // A formula the engine first solves for the unknown.
    const Base &pump = kBases[std::size(kBases) - 8];
    ASSERT_TRUE(QString::fromUtf8(pump.statement).startsWith(QStringLiteral("A pump")));
    // The base has W = 1200 J and P = 60 W and asks for t. The formula P = W/t has the unknown
    // below the line, so it must be turned into t = W/P before the numbers go in, here giving 20
    // s.
    for (bool harder : {false, true}) {
        const json::Object result = *math_practice::practice(request(pump.statement, pump.solution, harder, "en"), 0, engine);
        ASSERT_EQ(result.at("exercises").get_array().size(), 3u) << harder;
        for (const json::Value &e : result.at("exercises").get_array()) {
            EXPECT_TRUE(math_practice::worksOut(e.get_object(), Form::Physics, engine)) << json::write(e);
            // The rearrangement has to be the second step, at index 1, and its explanation is
            // compared word for word. A change of wording in the English text, or a step put in
            // before it, fails here.
            EXPECT_EQ(text(e.at("steps").at(1).at("explanation")), QStringLiteral("Solve for $t$."));
        }
    }
    std::cout << "exercises made and confirmed: " << made << "; steps, normal " << stepsNormal << ", harder "
              << stepsHarder << "; the explanation's reading decided " << decided << " of " << steps << " steps, all right; the check graded " << graded << " of " << made << " correct\n";
    // Totals over all the forms are compared, not each form with itself, so a form whose harder
    // exercises take no more steps is accepted as long as the whole grows. The comparison is fair
    // because both levels are asked for the same number of exercises.
    EXPECT_GT(stepsHarder, stepsNormal);
}

// The three exercises made for a base, plain or harder (in Spanish unless
// told).
static json::Array exercisesFor(const char *statement, bool harder, math_engine::Engine &engine,
                                const char *language = "es")
{
    // The solution is left empty, so these tests also require the form to be found from the
    // statement alone. The round is 0, which keeps the exercises the same from run to run.
    const std::optional<json::Object> result = math_practice::practice(request(statement, "", harder, language), 0, engine);
    // A function that returns a value cannot use the asserting macros, which return without one.
    // The failure is recorded here, and the fallback to an empty list lets the caller go on with a
    // loop that does nothing.
    EXPECT_TRUE(result) << statement;
    json::Array out = result ? result->at("exercises").get_array() : json::Array{};
    EXPECT_EQ(out.size(), 3u) << statement;
    return out;
}

// The check route grades an exercise's own steps, sent as a student's work
// under its statement, "correct".
static void expectGradedCorrect(const json::Value &exercise, math_engine::Engine &engine)
{
    math_check::Request checked;
    checked.statement = text(exercise.at("statement"));
    // Only the steps are sent, without the result as a closing line. The last step therefore has
    // to reach the answer by itself for the check to call the work correct.
    for (const json::Value &s : exercise.at("steps").get_array())
        checked.work += text(s.at("latex")) + u'\n';
    // Fits the callers, which leave the language of their exercises at the Spanish default even
    // when the base statement is in English.
    checked.language = QStringLiteral("es");
    EXPECT_EQ(math_check::check(checked, engine).at("verdict"), json::Value("correct")) << json::write(exercise);
}

// Practice for a product with a function factor keeps that kind of
// factor: products of a power of x and a sine or cosine, a power of e, or
// the logarithm, and of two such functions, each confirmed and graded
// correct by the check.
TEST(MathPractice, aProductWithAFunctionFactorGivesProductsWithAFactorOfItsKind)
{
    math_engine::Engine engine(options());
    const struct {
        const char *statement;
        const char *factor; // what every exercise's function holds
        const char *other = ""; // and its second function, when it has two
    } bases[] = {
        {"Deriva $f(x) = x^2 \\sin x$.", "\\sin"},
        {"Deriva $f(x) = x^3 \\cos x$.", "\\cos"},
        {"Differentiate $f(x) = x e^{2x}$.", "e^{"},
        {"Deriva $f(x) = x^2 \\ln x$.", "\\ln"},
        {"Deriva $f(x) = e^{3x} \\cos 2x$.", "e^{", "\\cos"},
        {"Differentiate $f(x) = \\sin x \\cos x$.", "\\sin", "\\cos"},
    };
    for (const auto &b : bases)
        for (bool harder : {false, true}) {
            // The list comes straight from the call into the loop, so it stays alive until the
            // loop ends. Taking a part of a temporary object here would not give that guarantee.
            for (const json::Value &e : exercisesFor(b.statement, harder, engine)) {
                const QString statement = text(e.at("statement"));
                // A plain search in the LaTeX, so the fragments in the table are cut to fit any
                // argument: "e^{" is found in an exponential whatever its exponent.
                EXPECT_TRUE(statement.contains(QString::fromUtf8(b.factor))) << b.statement << " -> " << json::write(e);
                EXPECT_TRUE(statement.contains(QString::fromUtf8(b.other))) << b.statement << " -> " << json::write(e);
                // The form is passed as well as the exercise, so a correct derivative that is not
                // read as a product is refused too.
                EXPECT_TRUE(math_practice::worksOut(e.get_object(), Form::DerivativeProduct, engine)) << json::write(e);
                expectGradedCorrect(e, engine);
            }
        }
}

// The chain rule's exercises keep the base's outer function: a sine or a
// cosine, an exponential, a logarithm or a square root of a polynomial, or a
// power of a binomial; each worked out and its steps checked right.
TEST(MathPractice, aChainRulesExercisesKeepItsOuterFunction)
{
    math_engine::Engine engine(options());
    const struct {
        const char *statement;
        // One of the fragments is enough. A sine base may give a sine or a cosine, so its row
        // lists both, while the other rows have a single fragment.
        QStringList outer; // the statement holds one of these
        // A fragment that belongs to a different outer function, such as a logarithm in the
        // exercises of an exponential. The trailing underscore is needed because "not" is a
        // reserved word in C++.
        const char *not_ = nullptr; // and never this
    } bases[] = {
        {"Deriva $f(x) = \\sin(x^2 + 1)$.", {QStringLiteral("\\sin("), QStringLiteral("\\cos(")}, "^{2})^"},
        {"Differentiate $f(x) = e^{3x^2 - x}$.", {QStringLiteral("= e^{")}, "\\ln"},
        {"Deriva $f(x) = \\ln(x^2 + 4)$.", {QStringLiteral("\\ln(")}, "e^{"},
        {"Differentiate $f(x) = \\sqrt{2x + 5}$.", {QStringLiteral("\\sqrt{")}, "\\ln"},
        {"Deriva $f(x) = (2x + 3)^4$.", {QStringLiteral(")^{")}, "\\sqrt"},
    };
    for (const auto &b : bases)
        for (bool harder : {false, true}) {
            // Kept in a variable so that it can be tested for being empty first: a loop over no
            // exercises would pass every expectation inside it.
            const json::Array made = exercisesFor(b.statement, harder, engine);
            EXPECT_FALSE(made.empty()) << b.statement;
            for (const json::Value &e : made) {
                const QString statement = text(e.at("statement"));
                EXPECT_TRUE(std::any_of(b.outer.begin(), b.outer.end(), [&](const QString &o) { return statement.contains(o); }))
                    << b.statement << " -> " << json::write(e);
                EXPECT_FALSE(statement.contains(QString::fromUtf8(b.not_))) << b.statement << " -> " << json::write(e);
                EXPECT_TRUE(math_practice::worksOut(e.get_object(), Form::DerivativeChain, engine)) << json::write(e);
                expectGradedCorrect(e, engine);
            }
        }
}

// A definite integral's exercises keep the powers of x of the base's terms:
// a sum stays a sum of the same degree, a single term a single term.
TEST(MathPractice, anIntegralsExercisesKeepTheTermsOfItsBase)
{
    math_engine::Engine engine(options());
    const struct {
        const char *statement;
        // The exponents of x in the order of the terms, with 0 for a constant: 2x + 1 gives 1, 0
        // and x^3 - 4x + 2 gives 3, 1, 0. Comparing the whole list checks the number of terms,
        // their degrees and their order, and leaves the coefficients free.
        std::vector<int> powers;
    } bases[] = {
        {"Calcula $\\int_1^{3} (2x + 1)\\,dx$.", {1, 0}},
        {"Calcula $\\int_{0}^{2} 3x^2 \\, dx$.", {2}},
        {"Evaluate $\\int_{-1}^{1} (x^3 - 4x + 2)\\,dx$.", {3, 1, 0}},
    };
    for (const auto &b : bases)
        for (bool harder : {false, true}) {
            for (const json::Value &e : exercisesFor(b.statement, harder, engine)) {
                const QString statement = text(e.at("statement"));
                // The statement is taken to hold one formula, so its first and last dollar signs
                // enclose it. With two formulas the piece would run from the first through the
                // words between them to the second.
                const qsizetype open = statement.indexOf(u'$'), close = statement.lastIndexOf(u'$');
                // The length leaves out both delimiters. In "Calcula $ab$." they stand at 8 and
                // 11, so two characters are read from position 9.
                const std::optional<math_notation::Formula> f = math_notation::readLatex(statement.mid(open + 1, close - open - 1));
                // An assertion, because the lines below reach into the formula and its chain
                // without further checks.
                ASSERT_TRUE(f && !f->chain.empty()) << json::write(e);
                const json::Value &integral = f->chain.back().front().sides[0];
                // Checked before the node's parts are used: element 1 is read as the integrand
                // below, which holds only for a node with this head.
                ASSERT_EQ(math_tree::headOf(integral), QStringLiteral("i")) << json::write(e);
                EXPECT_EQ(math_practice_made::termPowers(integral.get_array()[1], QStringLiteral("x")), b.powers) << json::write(e);
                EXPECT_TRUE(math_practice::worksOut(e.get_object(), Form::Integral, engine)) << json::write(e);
            }
        }
}

// Exercises depend on the request and the round and on nothing else, such as the clock or an
// unseeded random source. Asking again for a round gives back what was made before, and the next
// round gives something new.
TEST(MathPractice, theSameRoundGivesTheSameBytesAndAnotherRoundOtherExercises)
{
    math_engine::Engine engine(options());
    const math_practice::Request r = request("Resuelve $2x + 3 = 11$.", "2x = 8\nx = 4", false, "es");
    const std::string first = json::write(*math_practice::practice(r, 7, engine));
    // The written JSON is compared, not the exercises one by one, so a change in a title, an
    // explanation or the order of the fields between two calls is noticed as well.
    EXPECT_EQ(json::write(*math_practice::practice(r, 7, engine)), first);
    QSet<QString> seen;
    // Three rounds of three exercises must give nine different statements. A statement that came
    // back in a later round would leave fewer in the set.
    for (std::uint64_t round = 0; round < 3; ++round)
    {
        const json::Object made = *math_practice::practice(r, round, engine);
        for (const json::Value &e : made.at("exercises").get_array())
            seen.insert(text(e.at("statement")));
    }
    EXPECT_EQ(seen.size(), 9);
}

// Sets correct exercises beside close variants with one thing wrong, to show that the confirmation
// used all over these tests can refuse. Without it, a confirmation that accepted everything would
// let the other tests pass.
TEST(MathPractice, wrongExercisesAreNotConfirmed)
{
    math_engine::Engine engine(options());
    // Fills in only the statement, the LaTeX of each step and the result. The correct cases below
    // are accepted with just these, so a title or an explanation is not needed for an exercise to
    // be confirmed.
    const auto exercise = [](const char *statement, QStringList steps, const char *result) {
        json::Object e;
        e["statement"] = json::val(QString::fromUtf8(statement));
        json::Array list;
        for (const QString &s : steps) {
            json::Object step;
            step["latex"] = json::val(s);
            list.push_back(std::move(step));
        }
        e["steps"] = std::move(list);
        e["result"] = json::val(QString::fromUtf8(result));
        return e;
    };
    // Each wrong case breaks a different link. In one, 3x = 23 does not follow from 3x + 4 = 19
    // although the answer is right; in another the factors (x + 3)(x - 2) give x^2 + x - 6; in a
    // third only one of two roots is given. For the prices, 400 becomes 440 and then 396, so an
    // answer of 400 is refused although both lines hold.
    const struct {
        json::Object exercise;
        Form form;
        // The answer the confirmation must give for this exercise under this form. The same
        // exercise can be right under one form and wrong under another.
        bool right;
    } cases[] = {
        {exercise("Resuelve $3x + 4 = 19$.", {"3x = 15", "x = 5"}, "$x = 5$"), Form::Linear, true},
        {exercise("Resuelve $3x + 4 = 19$.", {"3x = 23", "x = 5"}, "$x = 5$"), Form::Linear, false},
        {exercise("Resuelve $3x + 4 = 19$.", {"3x = 15", "x = 5"}, "$x = 6$"), Form::Linear, false},
        {exercise("Resuelve $x^2 - x - 6 = 0$.", {"(x - 3)(x + 2) = 0"}, "$x_{1} = -2,\\; x_{2} = 3$"), Form::Quadratic, true},
        {exercise("Resuelve $x^2 - x - 6 = 0$.", {"(x - 3)(x + 2) = 0"}, "$x = 3$"), Form::Quadratic, false},
        {exercise("Resuelve $x^2 - x - 6 = 0$.", {"(x + 3)(x - 2) = 0"}, "$x_{1} = -2,\\; x_{2} = 3$"), Form::Quadratic, false},
        {exercise("Deriva $f(x) = x^3$.", {"\\frac{d}{dx}\\left(x^3\\right) = 3x^2"}, "$f'(x) = 3x^2$"), Form::DerivativePolynomial, true},
        {exercise("Deriva $f(x) = x^3$.", {"\\frac{d}{dx}\\left(x^3\\right) = 3x^3"}, "$f'(x) = 3x^3$"), Form::DerivativePolynomial, false},
        {exercise("Deriva $y = x^3 - 5x$.", {"\\frac{dy}{dx} = 3x^2 - 5"}, "$\\frac{dy}{dx} = 3x^2 - 5$"), Form::DerivativePolynomial, true},
        {exercise("Deriva $y = x^3 - 5x$.", {"\\frac{dy}{dx} = 3x^2 - 5x"}, "$\\frac{dy}{dx} = 3x^2 - 5x$"), Form::DerivativePolynomial, false},
        {exercise("Calcula $\\int_{0}^{3} 2x\\,dx$.", {"\\int_{0}^{3} 2x\\,dx = 9"}, "$9$"), Form::Integral, true},
        {exercise("Calcula $\\int_{0}^{3} 2x\\,dx$.", {"\\int_{0}^{3} 2x\\,dx = 6"}, "$6$"), Form::Integral, false},
        // An inequality divided by a negative number: its sign turns.
        {exercise("Resuelve $\\frac{1 - 2x}{3} \\ge x + 2$.", {"1 - 2x \\ge 3x + 6", "-5x \\ge 5", "x \\le -1"}, "$x \\le -1$"),
         Form::Inequality, true},
        {exercise("Resuelve $\\frac{1 - 2x}{3} \\ge x + 2$.", {"1 - 2x \\ge 3x + 6", "-5x \\ge 5", "x \\ge -1"}, "$x \\ge -1$"),
         Form::Inequality, false},
        // Percentages in words: each line holds and the result is the price asked.
        {exercise("Un artículo cuesta 400 €. Su precio sube un 10 % y después baja un 10 %. ¿Cuál es el precio final?",
                  {"400 \\cdot 1{,}1 = 440", "440 \\cdot 0{,}9 = 396"}, "$396$"), Form::Percentage, true},
        {exercise("Un artículo cuesta 400 €. Su precio sube un 10 % y después baja un 10 %. ¿Cuál es el precio final?",
                  {"400 \\cdot 1{,}1 = 440", "440 \\cdot 0{,}9 = 396"}, "$400$"), Form::Percentage, false},
        // The right form is asked for: a linear equation is no quadratic.
        {exercise("Resuelve $3x + 4 = 19$.", {"3x = 15", "x = 5"}, "$x = 5$"), Form::Quadratic, false},
    };
    // The cases go on after a failure, and the exercise is printed, so one run shows every case
    // that is judged wrongly.
    for (const auto &c : cases)
        EXPECT_EQ(math_practice::worksOut(c.exercise, c.form, engine), c.right) << json::write(c.exercise);
}

// Word problems with no formula: distance, time and speed told in words give
// exercises for the same unknown in its unit, and percentages give exercises
// that rise and fall as the base does, in its order; each confirmed by the
// engine. A model's exercise of another order of changes is refused.
// A price asked before one rise or fall keeps that question and that turn:
// each exercise gives the price after the change and asks the one before,
// whole, and its division is checked by the engine.
TEST(MathPractice, aPriceAskedBeforeItsChangeGivesExercisesAskingTheSame)
{
    math_engine::Engine engine(options());
    const struct {
        const char *statement;
        const char *language;
        // A word from the statement's language, which also tells the direction: "rebaja" is a
        // fall, and the comparison at the end of the loop depends on that exact word.
        const char *turn; // the change every exercise names
        const char *asked;
    } bases[] = {
        {"Tras una rebaja del 20 %, un libro cuesta 24 euros. ¿Cuánto costaba antes?", "es", "rebaja", "¿Cuánto costaba antes?"},
        {"After a 25% increase, a ticket costs 50 dollars. What was its original price?", "en", "increase",
         "What was its original price?"},
    };
    for (const auto &b : bases) {
        // No solution is given, so the percentage has to be recognised from the words, with no
        // formula to go by.
        EXPECT_EQ(math_practice::formOf(QString::fromUtf8(b.statement), QString()), Form::Percentage) << b.statement;
        for (const json::Value &e : exercisesFor(b.statement, false, engine, b.language)) {
            const QString statement = text(e.at("statement"));
            EXPECT_TRUE(statement.contains(QString::fromUtf8(b.turn))) << json::write(e);
            EXPECT_TRUE(statement.endsWith(QString::fromUtf8(b.asked))) << json::write(e);
            EXPECT_TRUE(math_practice::worksOut(e.get_object(), Form::Percentage, engine)) << json::write(e);
            // The price before is more than the price after a fall, less after a rise.
            static const QRegularExpression amount(QStringLiteral("cuesta (\\d+)|costs (\\d+)"));
            // Exercises are written in the base's language, so the price after the change follows
            // either "cuesta" or "costs". The match is asserted before its groups are read.
            const QRegularExpressionMatch m = amount.match(statement);
            ASSERT_TRUE(m.hasMatch()) << json::write(e);
            // Just one of the two groups captures, and the other gives an empty string, so joining
            // them yields the number in either language: for "costs 50" it is nothing followed by
            // "50".
            const int after = (m.captured(1) + m.captured(2)).toInt();
            const int before = text(e.at("result")).remove(u'$').toInt();
            // Both sides are truth values, so one line covers both directions. A book at 24 after
            // a fall of 20 % cost 24 / 0.8 = 30, which is more, and the turn is "rebaja". A ticket
            // at 50 after a rise of 25 % cost 50 / 1.25 = 40, which is less, and the turn is not.
            EXPECT_EQ(before > after, QString::fromUtf8(b.turn) == QLatin1String("rebaja")) << json::write(e);
        }
    }
}

// "In a group of N, P % are …; how many are not?": the base's own story with
// another group and percentage, the rest worked out and checked; a result
// changed by one is no longer confirmed.
TEST(MathPractice, theRestOfAGroupGivesTheSameStoryWithOtherWholeNumbers)
{
    math_engine::Engine engine(options());
    const struct {
        const char *statement;
        const char *language;
    } bases[] = {
        {"En un grupo de 30 alumnos, el 40 % son chicas. ¿Cuántos alumnos no son chicas?", "es"},
        {"In a club of 50 members, 30 % play chess. How many members do not play chess?", "en"},
    };
    // Matches each run of digits. It serves both to blank out the numbers when two stories are
    // compared and to read them back from the exercise.
    static const QRegularExpression number(QStringLiteral("\\d+"));
    for (const auto &b : bases) {
        const QString base = QString::fromUtf8(b.statement);
        EXPECT_EQ(math_practice::formOf(base, QString()), Form::Percentage) << b.statement;
        for (const json::Value &e : exercisesFor(b.statement, false, engine, b.language)) {
            const QString statement = text(e.at("statement"));
            // With every number replaced by N, the exercise must be the base word for word, so
            // only the numbers may change. Copies are made because replacing edits the string in
            // place, and the originals are used again below.
            EXPECT_EQ(QString(statement).replace(number, QStringLiteral("N")), QString(base).replace(number, QStringLiteral("N"))) << json::write(e);
            EXPECT_NE(statement, base);
            // Filled in reading order, so the first is the size of the group and the second the
            // percentage. The size is asserted before either is used.
            QList<qint64> n;
            for (auto it = number.globalMatch(statement); it.hasNext();)
                n << it.next().captured().toLongLong();
            ASSERT_EQ(n.size(), 2) << json::write(e);
            // The part must be a whole number of people. A group of 30 with 40 % gives 1200, which
            // 100 divides, so 12 are in the part and 18 are not; 40 % of 31 would give 1240 and is
            // refused.
            EXPECT_EQ(n[0] * n[1] % 100, 0) << json::write(e);
            // The expected answer is worked out here from the numbers in the statement, without
            // the engine, so a mistake shared by the making and the confirmation would still be
            // seen.
            EXPECT_EQ(text(e.at("result")).remove(u'$').toLongLong(), n[0] - n[0] * n[1] / 100) << json::write(e);
            EXPECT_TRUE(math_practice::worksOut(e.get_object(), Form::Percentage, engine)) << json::write(e);
            // A copy with only the result raised by one. Its steps still reach the right number,
            // so the confirmation has to compare the result with them or with the statement to
            // refuse it.
            json::Object wrong = e.get_object();
            wrong["result"] = json::val(QString::number(n[0] - n[0] * n[1] / 100 + 1));
            EXPECT_FALSE(math_practice::worksOut(wrong, Form::Percentage, engine)) << json::write(wrong);
        }
    }
}

// The story must keep its wording while the amounts and the price change. Each exercise is held
// against a pattern with the numbers open, worked out again here in cents, confirmed by the
// engine, and then refused once its result is changed.
TEST(MathPractice, aPriceProportionalToTheAmountGivesTheSameStoryWithOtherAmountsAndPrice)
{
    math_engine::Engine engine(options());
    const struct {
        const char *statement;
        const char *language;
        const char *shape; // the story with its numbers left open
    } bases[] = {
        {"Tres cajas de galletas cuestan 5,85 €. ¿Cuánto cuestan 7 cajas?", "es",
         "^(?:Dos|Tres|Cuatro|Cinco|Seis|Siete|Ocho|Nueve) cajas de galletas cuestan (?<euros>\\d+),(?<cents>\\d\\d) €\\. ¿Cuánto cuestan "
         "(?<second>\\d+) cajas\\?$"},
        {"6 bottles of juice cost 7.50 dollars. How much do 10 bottles cost?", "en",
         "^(?<first>\\d+) bottles of juice cost (?<euros>\\d+)\\.(?<cents>\\d\\d) dollars\\. How much do (?<second>\\d+) bottles cost\\?$"},
        {"4 entradas cuestan 36 euros. ¿Cuánto cuestan 9 entradas?", "es", "^(?<first>\\d+) entradas cuestan (?<euros>\\d+) euros\\. ¿Cuánto cuestan (?<second>\\d+) entradas\\?$"},
    };
    for (const auto &b : bases) {
        const QString base = QString::fromUtf8(b.statement);
        EXPECT_EQ(math_practice::formOf(base, QString()), Form::Percentage) << b.statement;
        // The patterns name their groups so that one piece of code can read them all, although not
        // every pattern has every group: the first has no amount in digits, and the last has no
        // cents.
        const QRegularExpression shape(QString::fromUtf8(b.shape));
        const json::Array made = exercisesFor(b.statement, false, engine, b.language);
        EXPECT_FALSE(made.empty()) << b.statement;
        for (const json::Value &e : made) {
            const QString statement = text(e.at("statement"));
            const QRegularExpressionMatch m = shape.match(statement);
            ASSERT_TRUE(m.hasMatch()) << json::write(e);
            EXPECT_NE(statement, base);
            // Worked here when the first amount is in digits: the price over it times the second.
            const QString result = text(e.at("result")).remove(u'$').replace(QStringLiteral("{,}"), QStringLiteral("."));
            // A group the pattern lacks gives an empty string, which reads as 0. A price without
            // cents is then right as it stands, and an amount written as a word leaves the first
            // amount at 0, which the next line tests for.
            const qint64 first = m.captured(u"first").toLongLong(), second = m.captured(u"second").toLongLong(),
                         cents = m.captured(u"euros").toLongLong() * 100 + m.captured(u"cents").toLongLong();
            // Multiplied crosswise to avoid a division: 4 tickets at 36 euros and 9 asked for give
            // 3600 x 9 = 32400, and the result of 81 euros gives 8100 x 4 = 32400. Rounding to
            // whole cents removes the error of the floating-point number first.
            if (first > 0)
                EXPECT_EQ(std::llround(result.toDouble() * 100) * first, cents * second) << json::write(e);
            EXPECT_TRUE(math_practice::worksOut(e.get_object(), Form::Percentage, engine)) << json::write(e);
            json::Object wrong = e.get_object();
            wrong["result"] = json::val(QString::number(result.toDouble() + 1));
            EXPECT_FALSE(math_practice::worksOut(wrong, Form::Percentage, engine)) << json::write(wrong);
        }
    }
    // Workers and days are not a price: no such exercise.
    EXPECT_NE(math_practice::formOf(QStringLiteral("Si 3 obreros tardan 12 días, ¿cuántos días tardan 4 obreros?"), QString()), Form::Percentage);
}

// Covers rates told in words and percentages in one table. The last part takes exercises from a
// ready-made reply and shows that only those changing the price as the base does are kept.
TEST(MathPractice, wordProblemsGiveExercisesOfTheirOwnKind)
{
    math_engine::Engine engine(options());
    const struct {
        const char *statement;
        const char *language;
        // No value means that the story must be declined, both when its form is looked for and
        // when exercises are asked for.
        std::optional<Form> form;
        const char *unknown; // a rate's unknown; a percentage's "sube"/"baja" order
        const char *unit;
    } bases[] = {
        {"Un coche recorre 150 km en 1 h 15 min. ¿Cuál es su velocidad media en km/h?", "es", Form::Physics, "$v$", "km/h"},
        {"A train travels at 90 km/h for 3 hours. How far does it go?", "en", Form::Physics, "$d$", "km"},
        {"Un atleta corre a 5 m/s una distancia de 400 m. ¿Cuánto tarda?", "es", Form::Physics, "$t$", "s"},
        // Two legs of a trip are no single rate.
        {"Un coche recorre 150 km en 2 h y después 80 km en 1 h. ¿Cuál es su velocidad media?", "es", std::nullopt, "", ""},
        {"Un artículo de 80 € sube un 12 %. ¿Cuánto cuesta ahora?", "es", Form::Percentage, "sube", ""},
        {"Un abrigo de 250 € baja un 20 %. ¿Cuál es el nuevo precio?", "es", Form::Percentage, "baja", ""},
        {"Un precio de 500 € baja un 20 % y después sube un 10 %. ¿Cuál es el precio final?", "es", Form::Percentage, "baja sube",
         ""},
    };
    for (const auto &b : bases) {
        // Both sides are optional, so a row without a form requires that none is found, and a row
        // with one requires that very form.
        EXPECT_EQ(math_practice::formOf(QString::fromUtf8(b.statement), QString()), b.form) << b.statement;
        const std::optional<json::Object> result = math_practice::practice(request(b.statement, "", false, b.language), 0, engine);
        // Exercises must come back exactly when the row has a form. It is an assertion because the
        // lines below read the row's form and the result without asking again.
        ASSERT_EQ(result.has_value(), b.form.has_value()) << b.statement;
        if (!result)
            continue;
        const json::Array &exercises = result->at("exercises").get_array();
        EXPECT_EQ(exercises.size(), 3u) << b.statement;
        for (const json::Value &e : exercises) {
            EXPECT_TRUE(math_practice::worksOut(e.get_object(), *b.form, engine)) << json::write(e);
            if (b.form == Form::Physics) {
                // Told in words as its base is, and read back as the same kind.
                EXPECT_FALSE(text(e.at("statement")).contains(u'$')) << json::write(e);
                // The exercise is fed back as if it were a new base. This shows that its wording
                // can be understood without its solution, so a made exercise can itself be
                // practised.
                EXPECT_EQ(math_practice::formOf(text(e.at("statement")), QString()), Form::Physics) << json::write(e);
                EXPECT_EQ(text(e.at("unknown")), QString::fromUtf8(b.unknown)) << json::write(e);
                // The one who moves is the base's.
                EXPECT_TRUE(text(e.at("statement")).startsWith(QString::fromUtf8(b.statement).section(u' ', 0, 1) + u' ')) << json::write(e);
                // The unit closes the result inside its dollar signs. The first car covers 150 km
                // in 1.25 h, which is 120 km/h, and the exercises made from it must answer in km/h
                // as well.
                EXPECT_TRUE(text(e.at("result")).endsWith(QStringLiteral("\\mathrm{%1}$").arg(QString::fromUtf8(b.unit)))) << json::write(e);
                // What follows in the loop concerns percentages only, where the column for the
                // unknown holds the order of the changes.
                continue;
            }
            // Whole words only, so that a longer word containing one of them, such as "rebaja", is
            // not taken for a change.
            static const QRegularExpression turn(QStringLiteral("\\b(sube|baja)\\b"));
            QStringList turns;
            for (auto it = turn.globalMatch(text(e.at("statement"))); it.hasNext();)
                turns << it.next().captured(1);
            // The changes are joined in the order they are told, so "baja sube" is not satisfied
            // by a rise followed by a fall, nor by a fall alone.
            EXPECT_EQ(turns.join(u' '), QString::fromUtf8(b.unknown)) << json::write(e);
        }
    }
    // A model's exercises for a single rise: one rise is kept, a rise and a fall are not.
    const auto written = [](const char *statement, QStringList steps, const char *result) {
        // These exercises carry a title and an explanation for each step, besides the statement,
        // the LaTeX and the result.
        json::Object e;
        e["title"] = "Porcentajes";
        e["statement"] = json::val(QString::fromUtf8(statement));
        json::Array list;
        for (const QString &s : steps) {
            json::Object step;
            step["latex"] = json::val(s);
            step["explanation"] = "Se opera.";
            list.push_back(std::move(step));
        }
        e["steps"] = std::move(list);
        e["result"] = json::val(QString::fromUtf8(result));
        return e;
    };
    json::Object reply;
    json::Array list;
    list.push_back(written("Un libro de 40 € sube un 15 %. ¿Cuánto cuesta ahora?", {"40 \\cdot 1{,}15 = 46"}, "$46$"));
    // Its arithmetic holds: 40 rises to 44, and 44 falls to 39.6. It must be refused for having a
    // rise and a fall where the base has a single rise, not for a mistake in its lines.
    list.push_back(written("Un libro de 40 € sube un 10 % y después baja un 10 %. ¿Cuánto cuesta ahora?",
                           {"40 \\cdot 1{,}1 = 44", "44 \\cdot 0{,}9 = 39{,}6"}, "$39{,}6$"));
    reply["exercises"] = std::move(list);
    const std::vector<json::Object> kept =
        math_practice::confirmed(reply, request("Un artículo de 80 € sube un 12 %. ¿Cuánto cuesta ahora?", "", false, "es"), engine);
    // One exercise must remain, and this is asserted before the first is read. The opening words
    // compared next show that it is the one with the single rise, from 40 to 46.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(text(kept[0].at("statement")).startsWith(QStringLiteral("Un libro de 40 € sube un 15 %")));
}

// Powers of one number (a power of a power with a negative exponent) give
// exercises in powers of another number, easy and harder, each confirmed by
// the engine.
TEST(MathPractice, powersOfANumberGiveExercisesInPowersOfANumber)
{
    math_engine::Engine engine(options());
    // The first base uses powers of 2 and the second powers of 5, each with a negative exponent
    // and each practised in the language it is written in.
    for (const auto &[statement, language] : {std::pair{"Simplifica $(2^3)^2 \\cdot 2^{-4}$.", "es"},
                                              std::pair{"Simplify $(5^{-2})^3 \\cdot 5^{8}$.", "en"}})
        for (bool harder : {false, true}) {
            const std::optional<json::Object> result = math_practice::practice(request(statement, "", harder, language), 0, engine);
            ASSERT_TRUE(result) << statement;
            const json::Array &exercises = result->at("exercises").get_array();
            EXPECT_EQ(exercises.size(), 3u) << statement;
            for (const json::Value &e : exercises) {
                const QString made = text(e.at("statement"));
                EXPECT_TRUE(math_practice::worksOut(e.get_object(), Form::Powers, engine)) << json::write(e);
                // The form also covers powers of a letter, so an exercise in powers of a would be
                // confirmed as correct. This line is what refuses it for a base made of numbers.
                EXPECT_FALSE(made.contains(QLatin1String("a^"))) << json::write(e);
                // A negative exponent has to appear at both levels, so the easier exercises may
                // not leave out the part that makes the base difficult.
                EXPECT_TRUE(made.contains(QLatin1String("^{-"))) << json::write(e);
            }
        }
}

// A percentage or a fraction of a number asked in words gives exercises
// asking the same kind of part, each confirmed by the engine and graded
// correct by the check of one's own work; a fraction offered for a
// percentage is refused.
TEST(MathPractice, aPartOfANumberAskedInWordsGivesExercisesOfTheSamePart)
{
    math_engine::Engine engine(options());
    const struct {
        const char *statement;
        const char *language;
        // Tells the two kinds apart by how they are written: a percentage must show a percent sign
        // and no slash, a fraction a slash and no percent sign.
        bool percent;
    } bases[] = {
        {"¿Cuánto es el 35 % de 120?", "es", true},
        {"Find 40% of 65.", "en", true},
        {"What is 2/5 of 35?", "en", false},
        {"Calcula los 3/4 de 48.", "es", false},
    };
    for (const auto &b : bases) {
        EXPECT_EQ(math_practice::formOf(QString::fromUtf8(b.statement), QString()), Form::Percentage) << b.statement;
        for (const json::Value &e : exercisesFor(b.statement, false, engine, b.language)) {
            const QString statement = text(e.at("statement"));
            EXPECT_TRUE(math_practice::worksOut(e.get_object(), Form::Percentage, engine)) << json::write(e);
            EXPECT_EQ(statement.contains(u'%'), b.percent) << json::write(e);
            EXPECT_EQ(statement.contains(u'/'), !b.percent) << json::write(e);
            math_check::Request checked;
            checked.statement = statement;
            // Only the first step and the result are sent, so the opening line must already carry
            // the calculation that leads from the statement to the answer.
            checked.work = text(e.at("steps").get_array().front().at("latex")) + u'\n' + text(e.at("result"));
            checked.language = QString::fromLatin1(b.language);
            EXPECT_EQ(math_check::check(checked, engine).at("verdict"), json::Value("correct")) << json::write(e);
        }
    }
    json::Object reply;
    json::Array list;
    // Both candidates are worked out correctly, 45 x 20/100 = 9 and 45 x 2/3 = 30. The only thing
    // that sets them apart is the kind of part they ask for, so that alone decides which is kept.
    for (const char *statement : {"¿Cuánto es el 20 % de 45?", "¿Cuánto son los 2/3 de 45?"}) {
        json::Object e;
        e["title"] = "Porcentajes";
        e["statement"] = statement;
        json::Array steps;
        json::Object step;
        step["latex"] = QString::fromUtf8(statement).contains(u'%') ? "45 \\cdot \\frac{20}{100} = 9" : "45 \\cdot \\frac{2}{3} = 30";
        step["explanation"] = "Se opera.";
        steps.push_back(std::move(step));
        e["steps"] = std::move(steps);
        e["result"] = QString::fromUtf8(statement).contains(u'%') ? "$9$" : "$30$";
        list.push_back(std::move(e));
    }
    reply["exercises"] = std::move(list);
    // The request has a percentage as its base, so the fraction has to be dropped although it
    // belongs to the same form. The statement compared below makes sure that the right one of the
    // two was kept.
    const std::vector<json::Object> kept = math_practice::confirmed(reply, request("¿Cuánto es el 35 % de 120?", "", false, "es"), engine);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(text(kept[0].at("statement")), QStringLiteral("¿Cuánto es el 20 % de 45?"));
}
