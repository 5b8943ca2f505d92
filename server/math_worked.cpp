/*
 * Works an exercise through to its answer in explained steps, and gives none where the algebra
 * does not settle one. work() reads the statement into an Asked, which fixes one kind of task and
 * its data; a Worker then queues operations on the engine, runs them and words the results as
 * pairs of LaTeX and explanation. The Worker's methods share one Jobs object, so an interval set
 * on it at the start holds for each solve queued later. Rounding takes two routes: triangles use
 * the places in the Asked, equations a field that work() fills before run().
 */
#include "math_worked.h"

#include "math_check_lines.h"
#include "math_check_reading.h"
#include "math_check_sets.h"
#include "math_rules.h"
#include "math_tree.h"
#include "math_worked_words.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <map>

namespace math_worked {

namespace {

using math_check_reading::Knowns;
using math_check_reading::Reading;
using math_notation::Statement;
using math_notation::Tree;
using namespace math_tree;

// Explanations particular to worked solutions; the shared ones belong to Change. Each value needs
// its pair in the table of say() below, since a missing one yields two null pointers and so an
// empty text.
enum class Say { Denominators, Square, Exponentiate, Logarithm, Polynomial, Candidates, Kept, Dropped, DroppedEquation, NoneLeft, Set, Moved,
                 Triangle, Excluded, Substitute, NoValue, Cases, Angles };

// Picks the text in one of the two languages and fills in a and b. This function hides
// math_tree::say from ordinary lookup; calls with a Change still reach that one through
// argument-dependent lookup, so Say and Change must stay distinct enum types.
QString say(Say what, bool english, const QString &a = {}, const QString &b = {})
{
    static const QHash<int, std::pair<const char *, const char *>> table = {
        {int(Say::Denominators), {"Se multiplican los dos lados por los denominadores (puede traer valores que los anulan).",
                                  "Multiply both sides by the denominators (this may bring in values that make them zero)."}},
        {int(Say::Square), {"Se aísla la raíz y se elevan al cuadrado los dos lados (puede traer valores que no son solución).",
                            "Isolate the root and square both sides (this may bring in values that are no solution)."}},
        {int(Say::Exponentiate), {"Se juntan los logaritmos y se quitan: el argumento es la potencia de la base.",
                                  "Join the logarithms and undo them: the argument is the power of the base."}},
        {int(Say::Logarithm), {"Se toman logaritmos en los dos lados y se bajan los exponentes.",
                               "Take logarithms of both sides and bring the exponents down."}},
        {int(Say::Polynomial), {"Se pasa todo a un lado.", "Bring everything to one side."}},
        {int(Say::Candidates), {"Se hallan los valores candidatos.", "Find the candidate values."}},
        {int(Say::Kept), {"Se comprueba en la ecuación dada: %1 es solución.",
                          "Check in the equation as given: %1 is a solution."}},
        {int(Say::Dropped), {"Se comprueba en la ecuación dada: %1 no es solución (%2) y se descarta.",
                             "Check in the equation as given: %1 is no solution (%2), so it is dropped."}},
        {int(Say::DroppedEquation), {"queda %1", "it gives %1"}},
        {int(Say::NoneLeft), {"Ningún candidato es solución: no hay solución.", "No candidate is a solution: there is none."}},
        {int(Say::Set), {"Se estudia dónde se cumple la desigualdad.", "Find where the inequality holds."}},
        {int(Say::Moved), {"Se agrupan los términos con la incógnita.", "Gather the terms with the unknown."}},
        {int(Say::Triangle), {"En el triángulo rectángulo (hipotenusa $c$, el cateto $a$ opuesto al ángulo $A$): se usa la razón que une lo que se busca con los datos.",
                              "In the right triangle (hypotenuse $c$, the leg $a$ opposite the angle $A$): use the ratio that links what is asked with the data."}},
        {int(Say::Excluded), {"%1 queda fuera: anula el denominador %2.", "%1 is left out: it makes the denominator %2 zero."}},
        {int(Say::Substitute), {"Se hace el cambio %1: queda una ecuación polinómica.", "Substitute %1: a polynomial equation is left."}},
        {int(Say::NoValue), {"%1 no da ningún valor: una potencia de base positiva nunca es negativa ni cero.",
                             "%1 gives no value: a power of a positive base is never negative or zero."}},
        {int(Say::Cases), {"Se separa el valor absoluto en sus dos casos.", "Split the absolute value into its two cases."}},
        {int(Say::Angles), {"Se hallan los ángulos del intervalo con esas razones.", "Find the angles in the interval with those ratios."}},
    };
    const auto &[es, en] = table.value(int(what));
    QString text = QString::fromUtf8(english ? en : es);
    // Both values go in with one arg call, so a mark inside a is not taken for the place of b. A
    // text without marks is returned untouched, which lets a caller pass a value whatever the
    // case.
    if (text.contains(QLatin1String("%2")))
        return text.arg(a, b);
    return text.contains(QLatin1String("%1")) ? text.arg(a) : text;
}

// Why a candidate is dropped: the condition it breaks, about what.
QString droppedWhy(const QString &kind, const QString &what, bool english)
{
    // Two kinds are told apart by name and the logarithm is the fallback for the rest. droppedStep
    // replaces that wording when the kind is "equation".
    if (kind == QLatin1String("denominator"))
        return english ? QStringLiteral("it makes the denominator %1 zero").arg(what)
                       : QStringLiteral("anula el denominador %1").arg(what);
    if (kind == QLatin1String("root"))
        return english ? QStringLiteral("it makes %1, under the root, negative").arg(what)
                       : QStringLiteral("deja negativo lo que está bajo la raíz, %1").arg(what);
    return english ? QStringLiteral("the logarithm of %1 is not defined there").arg(what)
                   : QStringLiteral("el logaritmo de %1 no está definido ahí").arg(what);
}

// What the statement asks, read for the algebra.
struct Asked {
    // None also tells that no task was recognised among the formulas; run() then hands the text to
    // the reader of problems in words.
    enum class Kind { None, Equations, Inequality, Value, Derivative, Triangle } kind = Kind::None;
    Reading reading;     // equations, inequality or value
    QString letter;      // the unknown, or the variable of a derivative
    Tree function;       // a derivative: the function, for the algebra
    QString name;        // its name as written ("f", "y"), or ""
    json::Object within; // equations: the set of the unknown stated beside them, or empty
    // A right triangle: its data (letter → value as written) and the letters asked.
    std::map<QString, Tree> data;
    // Kept as the statement writes them, so "A" stays "A", while the data of a right triangle are
    // keyed by α and β. triangle() maps one to the other before it looks up a formula.
    QStringList asked;
    int decimals = 2; // places of the values worked out
    // Decides the solver that run() calls, and with it the keys of data: α and β for the angles
    // when true, A, B and C when false.
    bool right = true; // a right triangle, else any triangle ABC
    QString text;      // the statement, for a problem in words
};

// Used before differentiating an expression, so that a plain number beside the word "derivative"
// is not taken for the function.
bool lettersIn(const std::vector<Statement> &system)
{
    for (const Statement &s : system)
        for (const Tree &side : s.sides)
            if (!math_notation::variablesOf(side).isEmpty())
                return true;
    return false;
}

} // namespace

// The decimal places a statement asks its values to ("to 2 decimal
// places", "con dos decimales", "redondeando a las décimas", "to the nearest
// hundredth", "al entero más próximo", "to the nearest degree"); 2 when it
// does not say.
std::optional<int> placesSaid(const QString &text)
{
    // A count in digits or in words up to three. It is tried before the named places, so "2
    // decimal places" wins over tenths mentioned in the same text.
    static const QRegularExpression places(
        QStringLiteral("\\b(\\d+|zero|one|two|three|cero|un|una|dos|tres) (?:decimal places?|decimales|decimal|cifras? decimal(?:es)?|d\\.p\\.)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // A place named by its unit: tenths, hundredths, thousandths, or whole units.
    static const QRegularExpression named(
        QStringLiteral("\\b(?:(d[eé]cimas?|tenths?)|(cent[eé]simas?|hundredths?)|(mil[eé]simas?|thousandths?)|"
                       "(unidad(?:es)?|entero|n[uú]mero entero|grado|whole number|integer|unit|degree))\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Matched against the text that ends where the place's name begins, hence the closing anchor:
    // "redondeando a las " fits, while the "angle of 30 " before "degree" does not, so a unit in
    // the data is no request to round.
    static const QRegularExpression rounding(
        QStringLiteral("\\b(?:redonde\\w*|aproxim\\w*|round\\w*|nearest|correct to|to the|a las?|al|hasta las?)\\s+(?:\\w+\\s+){0,2}$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QString plain = QString(text).remove(math_check_lines::dollars());
    if (const QRegularExpressionMatch m = places.match(plain); m.hasMatch()) {
        const QStringList spelled = {QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
        const QStringList spanish = {QStringLiteral("cero"), QStringLiteral("una"), QStringLiteral("dos"), QStringLiteral("tres")};
        const QString word = m.captured(1).toLower();
        bool ok = false;
        const int n = m.captured(1).toInt(&ok);
        if (ok)
            return n;
        // The Spanish list below holds "una" for one, so the masculine form needs its own case.
        if (word == QLatin1String("un"))
            return 1;
        // A word found in one list gives -1 in the other, so the larger index is the number: "dos"
        // gives max(-1, 2) = 2.
        return std::max(spelled.indexOf(word), spanish.indexOf(word));
    }
    // "… a las décimas", "to the nearest tenth": the place's name after a
    // word of rounding, no more than two words before it.
    for (auto it = named.globalMatch(plain); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A name with no word of rounding before it is passed over, and the search goes on to
        // later ones.
        if (!rounding.match(plain.left(m.capturedStart())).hasMatch())
            continue;
        // The number of the group that matched is the number of places, from 1 for tenths to 3 for
        // thousandths; group 4 holds the whole units and means no decimals.
        for (int place = 1; place <= 4; ++place)
            if (m.capturedLength(place) > 0)
                return place == 4 ? 0 : place;
    }
    return std::nullopt;
}

int placesAsked(const QString &text)
{
    // For callers that need a number in any case. equation() must know whether the statement said
    // anything, so the Worker is given the optional from placesSaid instead.
    return placesSaid(text).value_or(2);
}

namespace {

// A formula that names a figure by its vertices ("ABC"): capitals only.
bool figureName(const Tree &t)
{
    // "ABC" reads as a product of three variables. At least two one-letter capitals are required,
    // and the rendered text without spaces and dots must be nothing but capitals, so "A + B" or
    // "2AB" remains an expression to work out.
    const QStringList vars = math_notation::variablesOf(t);
    if (vars.size() < 2)
        return false;
    for (const QString &v : vars)
        if (v.size() != 1 || !v[0].isUpper())
            return false;
    static const QRegularExpression capitals(QStringLiteral("^[A-Z]+$"));
    return capitals.match(math_notation::latexOf(t).remove(u' ').remove(QLatin1String("\\cdot"))).hasMatch();
}

// A number alone, perhaps with a unit or as a percentage ("3 h", "25\\%"):
// a datum of a problem, never what it asks.
bool bareNumber(const Tree &t)
{
    // A quantity with a unit keeps its number at position 1 and the unit at position 2, so the
    // test looks through to the number.
    const Tree &v = headOf(t) == QLatin1String("u") ? t.get_array()[1] : t;
    return headOf(v) == QLatin1String("n");
}

// A percentage alone ("25\\%", read as hundredths).
bool percentage(const Tree &t)
{
    // Both parts must be plain numbers and the lower one exactly 100: 25/100 passes, 25/50 and
    // x/100 do not.
    return headOf(t) == QLatin1String("/") && headOf(t.get_array()[1]) == QLatin1String("n") && t.get_array()[2].is_array()
           && headOf(t.get_array()[2]) == QLatin1String("n") && textAt(t.get_array()[2], 1) == QLatin1String("100");
}

// Any triangle ABC in words (sides a, b, c opposite the angles A, B, C)
// given by three of them: the data and the letters asked.
std::optional<Asked> anyTriangleAsked(const QString &text, const Knowns &k, const QStringList &lone)
{
    static const QRegularExpression words(QStringLiteral("tri[aá]ngulo|triangle"),
                                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!words.match(QString(text).remove(math_check_lines::dollars())).hasMatch())
        return std::nullopt;
    const QString letters = QStringLiteral("abcABC");
    Asked out;
    out.kind = Asked::Kind::Triangle;
    out.right = false;
    for (const auto &[letter, value] : k.givenWritten) {
        // The length is tested as well because contains() on a string looks for a substring and
        // would accept "ab". One given letter outside the six means the data are not just a
        // triangle's, so the whole reading is given up.
        if (letter.size() != 1 || !letters.contains(letter))
            return std::nullopt;
        out.data[letter] = value;
    }
    // A letter standing alone is taken as asked unless its value is given; a repeated one is
    // listed once.
    for (const QString &letter : lone)
        if (letter.size() == 1 && letters.contains(letter) && !out.data.count(letter) && !out.asked.contains(letter))
            out.asked << letter;
    if (out.data.size() != 3 || out.asked.isEmpty())
        return std::nullopt;
    out.decimals = placesAsked(text);
    return out;
}

// A right triangle in words with its sides a, b (legs) and c (hypotenuse)
// and the angles α (A) opposite a and β (B) opposite b: the data given and
// the letters asked, when at least one side and one more value are given.
std::optional<Asked> rightTriangle(const QString &text, const Knowns &k, const QStringList &lone)
{
    static const QRegularExpression words(QStringLiteral("tri[aá]ngulo rect[aá]ngulo|right(?:-angled)? triangle|right angle"),
                                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!words.match(QString(text).remove(math_check_lines::dollars())).hasMatch())
        return std::nullopt;
    // Both ways to write an angle lead to one key, so "A = 30°" and "α = 30°" find the same
    // formulas later. The asked letters are not mapped, since the answer is to show them as
    // written.
    const QHash<QString, QString> names = {{QStringLiteral("a"), QStringLiteral("a")}, {QStringLiteral("b"), QStringLiteral("b")},
                                           {QStringLiteral("c"), QStringLiteral("c")}, {QStringLiteral("α"), QStringLiteral("α")},
                                           {QStringLiteral("A"), QStringLiteral("α")}, {QStringLiteral("β"), QStringLiteral("β")},
                                           {QStringLiteral("B"), QStringLiteral("β")}};
    Asked out;
    out.kind = Asked::Kind::Triangle;
    int sides = 0;
    for (const auto &[letter, value] : k.givenWritten) {
        if (!names.contains(letter))
            return std::nullopt;
        out.data[names[letter]] = value;
        // α and β count as lower case letters too, so they must be excluded by name or an angle
        // would pass for a side.
        sides += names[letter].size() == 1 && names[letter][0].isLower() && names[letter] != QStringLiteral("α")
                 && names[letter] != QStringLiteral("β");
    }
    for (const QString &letter : lone)
        if (names.contains(letter) && !out.data.count(names[letter]) && !out.asked.contains(letter))
            out.asked << letter;
    // Two data fix a right triangle only when a side is among them: two angles give its shape but
    // not its size. Three data are refused here as well and may still be read as any triangle.
    if (sides < 1 || out.data.size() != 2 || out.asked.isEmpty())
        return std::nullopt;
    out.decimals = placesAsked(text);
    return out;
}

// Sorts the statement's formulas into equations, inequalities and expressions, then settles on one
// task by priority: a derivative when the words ask for it, a triangle when there is no equation,
// then equations, an inequality, an expression, and last a percentage or change told in words.
// When nothing fits, the kind stays None.
Asked readAsked(const QString &statement)
{
    const QString text = math_check_sets::percentagesOf(statement);
    Knowns k;
    std::vector<std::vector<Statement>> equations, inequalities, expressions;
    QStringList lone;
    std::optional<std::pair<QString, std::pair<QString, Tree>>> function;
    for (const std::vector<Statement> &system : math_check_reading::statementSystems(text, k)) {
        // Lone letters are collected for the triangles, where they are what is asked; further down
        // they are kept out of the expressions.
        if (system.size() == 1 && system[0].sides.size() == 1 && headOf(system[0].sides[0]) == QLatin1String("v"))
            lone << textAt(system[0].sides[0], 1);
        if (system.size() == 1)
            if (auto defined = definitionOf(system[0])) {
                // Stored in k so that formulas read later can use the function, and kept out of
                // the equations, where "y = x^2" would look like something to solve. With several
                // definitions, a derivative takes the last one.
                k.defined[defined->first] = defined->second;
                function = defined;
                continue;
            }
        const Reading r = math_check_reading::readingOf(system, k, {});
        if (r.kind == Reading::Kind::Equations)
            equations.push_back(system);
        else if (r.kind == Reading::Kind::Inequality)
            inequalities.push_back(system);
        else if (r.kind == Reading::Kind::Expression && headOf(system[0].sides[0]) != QLatin1String("v") && !figureName(system[0].sides[0]))
            expressions.push_back(system);
    }
    // The numbers of a problem in words are its data, not what it asks.
    const QString spelledOut = math_worked_words::periodsSpelledOut(text);
    const bool inPercent = math_check_sets::percentageAsked(spelledOut).has_value();
    // A question about how much something changed goes to changeAsked below, even when it is asked
    // as a percentage.
    const bool percentages = inPercent && !math_worked_words::asksTheChange(text);
    static const QRegularExpression toRadians(QStringLiteral("radian"), QRegularExpression::CaseInsensitiveOption);
    // Degrees alone are data in most problems, but in a text that speaks of radians they may be
    // what is to be converted, so they are kept as an expression.
    const bool angles = !toRadians.match(text).hasMatch();
    // Without this, "3 h" in a problem told in words would become the expression to evaluate and
    // the real question would never be reached. Percentages alone go only when the text asks for
    // one; otherwise "25%" may itself be the exercise.
    std::erase_if(expressions, [&](const auto &e) {
        if (e.size() != 1 || e[0].sides.size() != 1)
            return false;
        const Tree &t = e[0].sides[0];
        return bareNumber(t) || (inPercent && percentage(t)) || (angles && math_check_reading::degreesAlone(t));
    });
    Asked out;
    out.text = statement;
    static const QRegularExpression derive(QStringLiteral("deriv|differentiat"), QRegularExpression::CaseInsensitiveOption);
    // The word is searched in the text left after removing dollars(), and this test comes before
    // the others, so a derivative wins even when the statement also holds equations.
    if (derive.match(QString(text).remove(math_check_lines::dollars())).hasMatch()) {
        Tree e;
        // A definition brings its own variable. A bare expression does not, so it must hold
        // exactly one letter; with none or several the kind stays None.
        if (function) {
            out.name = function->first;
            out.letter = function->second.first;
            e = function->second.second;
        } else if (!expressions.empty() && lettersIn(expressions.back())) {
            e = expressions.back()[0].sides[0];
        } else {
            return out;
        }
        if (out.letter.isEmpty()) {
            const QStringList vars = math_notation::variablesOf(e);
            if (vars.size() != 1)
                return out;
            out.letter = vars.front();
        }
        out.kind = Asked::Kind::Derivative;
        out.function = math_check_reading::forAlgebra(e, k);
        return out;
    }
    // Tried only when there is no equation, and the right triangle first, because its words also
    // satisfy the looser test for any triangle.
    if (equations.empty()) {
        if (std::optional<Asked> triangle = rightTriangle(text, k, lone))
            return *triangle;
        if (std::optional<Asked> triangle = anyTriangleAsked(text, k, lone))
            return *triangle;
    }
    if (!equations.empty()) {
        std::vector<Statement> system;
        // The equations of the whole statement form one system, even when they were written in
        // separate formulas.
        for (const auto &e : equations)
            system.insert(system.end(), e.begin(), e.end());
        // Read again because k now holds all the definitions, while the reading in the loop knew
        // only those that came before it.
        out.reading = math_check_reading::readingOf(system, k, {});
        out.kind = Asked::Kind::Equations;
        // An interval of the unknown stated beside it ("en $[0, 2\pi)$").
        QStringList unknowns;
        for (const auto &[l, r] : out.reading.equations)
            unknowns << math_notation::variablesOf(l) + math_notation::variablesOf(r);
        unknowns.removeDuplicates();
        for (const std::vector<Statement> &set : inequalities) {
            const Reading interval = math_check_reading::readingOf(set, k, {});
            QStringList letters;
            for (const auto &all : interval.alternatives)
                for (const auto &rel : all)
                    letters << math_notation::variablesOf(rel.left) + math_notation::variablesOf(rel.right);
            letters.removeDuplicates();
            // Accepted only when the equations have a single unknown and the inequality is about
            // that same letter: for an equation in x, a range stated for t is ignored. Of several
            // ranges that qualify, the last one stays.
            if (unknowns.size() == 1 && letters == unknowns)
                out.within = math_check_sets::withinOf(interval.alternatives, unknowns.front());
        }
    } else if (!inequalities.empty()) {
        // With several inequalities the last is the one worked, and the same goes for expressions
        // below.
        out.reading = math_check_reading::readingOf(inequalities.back(), k, {});
        out.kind = Asked::Kind::Inequality;
    } else if (!expressions.empty()) {
        out.reading = math_check_reading::readingOf(expressions.back(), k, {});
        out.kind = Asked::Kind::Value;
    } else if (const std::optional<Tree> asked = percentages ? math_check_sets::percentageAsked(spelledOut)
                                                             : math_worked_words::changeAsked(text)) {
        out.reading.kind = Reading::Kind::Expression;
        out.reading.sides = {*asked};
        out.reading.writtenSides = {*asked};
        out.kind = Asked::Kind::Value;
    }
    return out;
}

QString letterLatex(const QString &letter) { return math_notation::latexOf(math_notation::variable(letter)); }

class Worker {
public:
    Worker(bool english, math_engine::Engine &engine, const std::function<bool()> &gone)
        : _english(english), _jobs(engine, gone)
    {
        // An operation past the algebra's bounds then answers nothing instead of making run()
        // throw, and the methods below turn a missing answer into no result or leave out a step.
        _jobs.leaveTooLargeUndecided();
    }

    std::optional<Worked> run(const Asked &a)
    {
        // Must come before any operation is queued, since the set applies only to same, solve and
        // domain operations added after it.
        if (!a.within.empty())
            _jobs.setWithin(a.within);
        switch (a.kind) {
        case Asked::Kind::Triangle:
            return a.right ? triangle(a) : math_worked_words::anyTriangle(a.data, a.asked, a.decimals, _english, _jobs);
        case Asked::Kind::Equations:
            // A single equation is shown with its forms and candidates; several give just their
            // common solution.
            return a.reading.equations.size() == 1 ? equation(a.reading) : system(a.reading);
        case Asked::Kind::Inequality:
            return inequality(a.reading);
        case Asked::Kind::Derivative:
            return derivative(a);
        case Asked::Kind::Value:
            return value(a.reading);
        case Asked::Kind::None:
            return math_worked_words::workInWords(a.text, _english, _jobs);
        }
        return std::nullopt;
    }

private:
    // Runs at once, along with whatever else is waiting in the queue. Use it when the next step
    // depends on the answer; where it does not, queue the operations and run them together, as
    // inequality() does, to spare jobs.
    std::optional<Tree> valueNow(const Tree &e)
    {
        const size_t op = _jobs.value(e);
        _jobs.run();
        return _jobs.valueOf(op);
    }

    // An undecided comparison counts as not equal, so derivative() and value() withhold a result
    // they could not confirm.
    bool equalNow(const Tree &a, const Tree &b, const QString &constantIn = {})
    {
        const size_t op = _jobs.equal(a, b, constantIn);
        _jobs.run();
        return _jobs.isTrue(op);
    }

    // One equation in one unknown: the forms the algebra went through, the
    // candidates, each checked, and the values that solve it.
    std::optional<Worked> equation(const Reading &r)
    {
        const QStringList vars = math_notation::variablesOf(r.equations[0].first) + math_notation::variablesOf(r.equations[0].second);
        QStringList letters;
        for (const QString &v : vars)
            if (!letters.contains(v))
                letters << v;
        // Equations with parameters end here, as nothing tells which letter is the unknown.
        if (letters.size() != 1)
            return std::nullopt;
        const QString x = letters.front();
        // The equation is passed as the original too, so that values brought in by squaring or
        // clearing denominators are dropped against the equation as given.
        const size_t op = _jobs.solve(r.equations, {x}, r.equations);
        _jobs.run();
        const json::Value *solutions = _jobs.field(op, "solutions");
        // No list means the algebra did not decide, and nothing is claimed. An empty list is an
        // answer, handled below as no solution.
        if (!solutions || !solutions->is_array())
            return std::nullopt;
        Worked w;
        const json::Value *forms = _jobs.field(op, "forms");
        const json::Value *how = _jobs.field(op, "how");
        const QString method = how && how->is_string() ? json::qstr(how->get_string()) : QString();
        if (forms && forms->is_array())
            for (const json::Value &f : forms->get_array()) {
                const json::Array *pair = f.if_array();
                if (!pair || pair->size() != 2)
                    continue;
                // One method name stands for the whole solution, so each form gets the same
                // explanation. A name not listed here falls to the logarithm text, so a new method
                // needs its own branch.
                const Say why = method == QLatin1String("denominators") ? Say::Denominators
                                : method == QLatin1String("square")     ? Say::Square
                                : method == QLatin1String("exponentiate") ? Say::Exponentiate
                                : method == QLatin1String("cases")      ? Say::Cases
                                : method == QLatin1String("substitute") ? Say::Substitute
                                                                         : Say::Logarithm;
                // A substitution names its letter: "t = 3^x".
                const json::Value *letter = _jobs.field(op, "letter"), *stands = _jobs.field(op, "stands");
                // Handed to say() for each method, but among these texts only the one for
                // Substitute has a mark to receive it.
                const QString named = letter && stands ? inMath(valueLatex(*letter) + QStringLiteral(" = ") + valueLatex(*stands)) : QString();
                w.steps.emplace_back(valueLatex((*pair)[0]) + QStringLiteral(" = ") + valueLatex((*pair)[1]), say(why, _english, named));
            }
        // Roots of the substitution that give no value ("3^x = -1").
        if (const json::Value *none = _jobs.field(op, "noValue"); none && none->is_array())
            for (const json::Value &t : none->get_array())
                if (const json::Value *stands = _jobs.field(op, "stands"))
                    w.steps.emplace_back(valueLatex(*stands) + QStringLiteral(" = ") + valueLatex(t),
                                         say(Say::NoValue, _english, inMath(valueLatex(*stands) + QStringLiteral(" = ") + valueLatex(t))));
        const json::Value *candidates = _jobs.field(op, "candidates");
        const json::Value *dropped = _jobs.field(op, "dropped");
        QStringList all;
        if (candidates && candidates->is_array() && dropped && dropped->is_array()) {
            int n = 0;
            // An index is written only when there is more than one candidate: "x = 5" alone, but
            // "x_1 = 2" and "x_2 = 3" together.
            const bool several = candidates->get_array().size() > 1;
            for (const json::Value &c : candidates->get_array())
                all << letterLatex(x) + (several ? QStringLiteral("_{%1}").arg(++n) : QString()) + QStringLiteral(" = ") + valueLatex(c);
            if (!all.isEmpty())
                w.steps.emplace_back(all.join(QStringLiteral(",\\; ")), say(Say::Candidates, _english));
            // These steps come after the list of candidates and before the result, so the reader
            // sees each value before it is ruled out.
            for (const json::Value &d : dropped->get_array())
                w.steps.push_back(droppedStep(d, x));
        }
        QStringList kept;
        // A solution is an object keyed by the variable's name; an entry without x is skipped.
        for (const json::Value &s : solutions->get_array())
            if (const json::Value *v = s.is_object() ? s.get_object().if_contains(x.toStdString()) : nullptr)
                kept << letterLatex(x) + QStringLiteral(" = ") + valueLatex(*v);
        // Returns before the rounding below, which has no values to work on.
        if (kept.isEmpty()) {
            w.result = letterLatex(x) + QStringLiteral(" \\in \\emptyset");
            w.steps.emplace_back(w.result, say(Say::NoneLeft, _english));
            return w;
        }
        const QString solved = _jobs.solutionsLatex(op);
        w.result = solved.isEmpty() ? kept.join(QStringLiteral(",\\; ")) : solved;
        // The wording follows what happened. When no candidates were listed or none was dropped
        // there is no check to tell, so two values are explained as a quadratic and any other
        // count as isolating the unknown. If 2 and -1 were candidates and -1 was dropped, the step
        // says that 2 was checked and holds.
        if (method == QLatin1String("trigonometric"))
            w.steps.emplace_back(w.result, say(Say::Angles, _english));
        else if (all.isEmpty() || !(dropped && dropped->is_array() && !dropped->get_array().empty()))
            w.steps.emplace_back(w.result, kept.size() == 2 ? say(Change::Quadratic, _english)
                                                            : say(Change::Isolate, _english, inMath(letterLatex(x))));
        else
            w.steps.emplace_back(w.result, say(Say::Kept, _english, inMath(kept.join(QStringLiteral(",\\; ")))));
        // The angles of a trigonometric equation keep their exact form even when the statement
        // names a place to round to.
        if (placesSaid && method != QLatin1String("trigonometric"))
            roundAsSaid(w, *solutions, x);
        return w;
    }

    // The statement asks for values rounded to a place: the exact values
    // that are not whole numbers or fractions are given at that place too,
    // as the result.
    void roundAsSaid(Worked &w, const json::Value &solutions, const QString &x)
    {
        std::vector<std::pair<Tree, size_t>> values;
        // All reading of solutions happens before run(), and the values are kept as copies, so
        // nothing below depends on a reference into earlier results while new ones are added.
        for (const json::Value &s : solutions.get_array())
            if (const json::Value *v = s.is_object() ? s.get_object().if_contains(x.toStdString()) : nullptr)
                values.emplace_back(*v, _jobs.add(json::Object{{"op", "numeric"}, {"e", *v}}));
        _jobs.run();
        QStringList shown;
        bool rounded = false;
        for (size_t k = 0; k < values.size(); ++k) {
            const json::Value *n = _jobs.field(values[k].second, "value");
            // One value without a decimal form leaves w as it was, with its exact result, rather
            // than rounding only part of the solutions.
            if (!n || !n->is_double())
                return;
            // A rational value is written exactly with "=". With -√2 and √2 at two places the
            // Spanish text is "x_1 \approx -1{,}41" and "x_2 \approx 1{,}41"; the braces keep
            // LaTeX from adding a space after the comma.
            const bool exact = headOf(values[k].first) == QLatin1String("n");
            QString number = exact ? valueLatex(values[k].first) : QString::number(n->get_double(), 'f', *placesSaid);
            if (!exact && !_english)
                number.replace(u'.', QStringLiteral("{,}"));
            rounded = rounded || !exact;
            shown << letterLatex(x) + (values.size() > 1 ? QStringLiteral("_{%1}").arg(k + 1) : QString())
                         + (exact ? QStringLiteral(" = ") : QStringLiteral(" \\approx ")) + number;
        }
        // When all values are rational the exact result already says everything, so no second step
        // repeats it.
        if (!rounded)
            return;
        w.result = shown.join(QStringLiteral(",\\; "));
        w.steps.emplace_back(w.result, say(Change::Compute, _english));
    }

public:
    // Set by work() before run(). Left empty, equation() keeps its exact result; the other methods
    // do not read it.
    std::optional<int> placesSaid; // the places the statement asks its values to, if it says

private:

    std::pair<QString, QString> droppedStep(const json::Value &d, const QString &x)
    {
        // Each field is optional in the reply, so a missing one leaves its part of the sentence
        // empty instead of failing.
        const json::Object *o = d.if_object();
        const json::Value *v = o ? o->if_contains(x.toStdString()) : nullptr;
        const json::Value *kind = o ? o->if_contains("kind") : nullptr;
        const QString value = inMath(letterLatex(x) + QStringLiteral(" = ") + (v ? valueLatex(*v) : QString()));
        const json::Value *e = o ? o->if_contains("e") : nullptr;
        QString why = droppedWhy(kind && kind->is_string() ? json::qstr(kind->get_string()) : QString(),
                                 e ? inMath(valueLatex(*e)) : QString(), _english);
        // The candidate breaks no condition here but makes the two sides differ, so the reason
        // shows them, as in "1 \ne -1". It overrides the logarithm wording that droppedWhy gives
        // for a kind it does not know.
        if (kind && *kind == json::Value("equation") && o->if_contains("left") && o->if_contains("right"))
            why = say(Say::DroppedEquation, _english,
                      inMath(valueLatex(o->at("left")) + QStringLiteral(" \\ne ") + valueLatex(o->at("right"))));
        // The formula of a step is stored bare, so the mark that inMath puts at each end is cut
        // off, while the sentence keeps both.
        return {value.mid(1, value.size() - 2), say(Say::Dropped, _english, value, why)};
    }

    std::optional<Worked> system(const Reading &r)
    {
        QStringList vars;
        for (const auto &[l, rr] : r.equations)
            for (const QString &v : math_notation::variablesOf(l) + math_notation::variablesOf(rr))
                if (!vars.contains(v))
                    vars << v;
        // Systems of up to three unknowns are tried; beyond that, or with no letter at all, there
        // is no worked answer.
        if (vars.isEmpty() || vars.size() > 3)
            return std::nullopt;
        const size_t op = _jobs.solve(r.equations, vars);
        _jobs.run();
        const json::Value *list = _jobs.field(op, "solutions");
        // Only a single solution can be written as one value for each unknown, so none, several or
        // an undecided system give no result.
        if (!list || !list->is_array() || list->get_array().size() != 1 || !list->get_array()[0].is_object())
            return std::nullopt;
        QStringList parts;
        for (const QString &v : vars)
            if (const json::Value *value = list->get_array()[0].get_object().if_contains(v.toStdString()))
                parts << letterLatex(v) + QStringLiteral(" = ") + valueLatex(*value);
        // A solution that leaves an unknown free has fewer values than letters and is not
        // presented as complete.
        if (parts.size() != vars.size())
            return std::nullopt;
        Worked w;
        w.result = parts.join(QStringLiteral(",\\; "));
        w.steps.emplace_back(w.result, say(Change::System, _english));
        return w;
    }

    std::optional<Worked> inequality(const Reading &r)
    {
        QStringList letters;
        // The outer list holds alternatives, of which one must hold, and each inner list the
        // relations that must hold together.
        for (const auto &all : r.alternatives)
            for (const auto &rel : all)
                for (const QString &v : math_notation::variablesOf(rel.left) + math_notation::variablesOf(rel.right))
                    if (!letters.contains(v))
                        letters << v;
        if (letters.size() != 1)
            return std::nullopt;
        json::Array where;
        for (const auto &all : r.alternatives)
            for (const auto &rel : all) {
                where.push_back(rel.left);
                where.push_back(rel.right);
            }
        // Queued but not run yet: the set, the zeros of the denominators and the two coefficients
        // below all go in the single run() further down.
        const size_t set = _jobs.add(math_check_sets::setOp(r.alternatives, nullptr, letters.front(), where));
        Worked w;
        // The values that make a denominator zero are left out.
        std::vector<std::pair<Tree, size_t>> denominators;
        // Walks the whole tree and goes on into the parts of a fraction, so a denominator inside
        // another is found too. Those without a variable are skipped, as no value of the unknown
        // can make them zero.
        std::function<void(const Tree &)> findDenominators = [&](const Tree &t) {
            if (!t.is_array())
                return;
            if (headOf(t) == QLatin1String("/") && !math_notation::variablesOf(t.get_array()[2]).isEmpty())
                denominators.emplace_back(t.get_array()[2], _jobs.solve({{t.get_array()[2], math_notation::number(0)}}, letters));
            for (const Tree &c : t.get_array())
                findDenominators(c);
        };
        for (const auto &all : r.alternatives)
            for (const auto &rel : all) {
                findDenominators(rel.left);
                findDenominators(rel.right);
            }
        // One relation of a first-degree side: the terms with the unknown on
        // one side, then divided by their coefficient.
        std::optional<size_t> slope, rest;
        // Seen as left minus right = a·x + b, the derivative gives a and the value at 0 gives b.
        // For 2x + 3 < 7 the difference is 2x - 4, so a = 2 and b = -4. Whether it really is of
        // first degree is decided after the run, by a being a number.
        if (r.alternatives.size() == 1 && r.alternatives[0].size() == 1) {
            const auto &rel = r.alternatives[0][0];
            const Tree difference = minus(rel.left, rel.right);
            slope = _jobs.value(math_notation::node("d", {difference, json::val(letters.front()), Tree(1)}));
            rest = _jobs.value(substituted(difference, {{letters.front(), math_notation::number(0)}}));
        }
        _jobs.run();
        const QString result = math_check_sets::setLatex(_jobs.field(set, "intervals"), letters.front(), _english);
        if (result.isEmpty())
            return std::nullopt;
        for (const auto &[denominator, op] : denominators) {
            // Empty when the denominator has no zero, as with x^2 + 1, or when its zeros were not
            // decided; then nothing is said about it.
            const QString zero = _jobs.solutionsLatex(op);
            if (!zero.isEmpty())
                w.steps.emplace_back(zero, say(Say::Excluded, _english, inMath(zero), inMath(valueLatex(denominator))));
        }
        if (slope && rest) {
            const std::optional<Tree> a = _jobs.valueOf(*slope), b = _jobs.valueOf(*rest);
            const std::optional<QString> ra = a ? rationalOf(*a) : std::nullopt;
            // A rational derivative means that the difference is of first degree. Zero is refused
            // because the next step divides by it, and any other inequality falls through to the
            // general wording at the end.
            if (ra && b && isConstant(*b) && *ra != QLatin1String("0")) {
                const auto &rel = r.alternatives[0][0];
                const QString written = rel.rel == QLatin1String("<=") ? QStringLiteral("\\le")
                                        : rel.rel == QLatin1String(">=") ? QStringLiteral("\\ge")
                                                                         : rel.rel;
                // The constant changes sign as it crosses over: with a = 2 and b = -4 the step
                // reads "2x < 4", with the relation as it was written. If the negation is not
                // decided, this step alone is left out.
                const std::optional<Tree> negated = valueNow(math_notation::node("-", {*b}));
                if (negated)
                    w.steps.emplace_back(valueLatex(*a) + letterLatex(letters.front()) + u' ' + written + u' ' + valueLatex(*negated),
                                         say(Say::Moved, _english));
                QString why = say(Change::Divide, _english, inMath(valueLatex(*a)));
                // The result comes from the set operation and already has its sense reversed; the
                // sentence only explains it. For 5 - 2x ≤ 1, a = -2 and b = 4 give "-2x \le -4",
                // and the set is x ≥ 2.
                if (ra->startsWith(u'-'))
                    why += _english ? QStringLiteral(" Being negative, it reverses the inequality.")
                                    : QStringLiteral(" Al ser negativo, cambia el sentido de la desigualdad.");
                w.steps.emplace_back(result, why);
                w.result = result;
                return w;
            }
        }
        w.steps.emplace_back(result, say(Say::Set, _english));
        w.result = result;
        return w;
    }

    // A right triangle: each letter asked from the two data by the
    // formula of the triangle that gives it, its value written to the
    // places asked (an angle in degrees).
    std::optional<Worked> triangle(const Asked &a)
    {
        // Formulas in the letters a, b, c, α, β from each pair of data.
        static const std::map<QString, std::map<QString, QString>> formulas = {
            {QStringLiteral("cα"), {{QStringLiteral("a"), QStringLiteral("c \\sin\\alpha")}, {QStringLiteral("b"), QStringLiteral("c \\cos\\alpha")}, {QStringLiteral("β"), QStringLiteral("90^\\circ - \\alpha")}}},
            {QStringLiteral("cβ"), {{QStringLiteral("a"), QStringLiteral("c \\cos\\beta")}, {QStringLiteral("b"), QStringLiteral("c \\sin\\beta")}, {QStringLiteral("α"), QStringLiteral("90^\\circ - \\beta")}}},
            {QStringLiteral("aα"), {{QStringLiteral("c"), QStringLiteral("\\frac{a}{\\sin\\alpha}")}, {QStringLiteral("b"), QStringLiteral("\\frac{a}{\\tan\\alpha}")}, {QStringLiteral("β"), QStringLiteral("90^\\circ - \\alpha")}}},
            {QStringLiteral("aβ"), {{QStringLiteral("b"), QStringLiteral("a \\tan\\beta")}, {QStringLiteral("c"), QStringLiteral("\\frac{a}{\\cos\\beta}")}, {QStringLiteral("α"), QStringLiteral("90^\\circ - \\beta")}}},
            {QStringLiteral("bα"), {{QStringLiteral("a"), QStringLiteral("b \\tan\\alpha")}, {QStringLiteral("c"), QStringLiteral("\\frac{b}{\\cos\\alpha}")}, {QStringLiteral("β"), QStringLiteral("90^\\circ - \\alpha")}}},
            {QStringLiteral("bβ"), {{QStringLiteral("a"), QStringLiteral("\\frac{b}{\\tan\\beta}")}, {QStringLiteral("c"), QStringLiteral("\\frac{b}{\\sin\\beta}")}, {QStringLiteral("α"), QStringLiteral("90^\\circ - \\beta")}}},
            {QStringLiteral("ab"), {{QStringLiteral("c"), QStringLiteral("\\sqrt{a^2 + b^2}")}, {QStringLiteral("α"), QStringLiteral("\\arctan\\frac{a}{b}")}, {QStringLiteral("β"), QStringLiteral("\\arctan\\frac{b}{a}")}}},
            {QStringLiteral("ac"), {{QStringLiteral("b"), QStringLiteral("\\sqrt{c^2 - a^2}")}, {QStringLiteral("α"), QStringLiteral("\\arcsin\\frac{a}{c}")}, {QStringLiteral("β"), QStringLiteral("\\arccos\\frac{a}{c}")}}},
            {QStringLiteral("bc"), {{QStringLiteral("a"), QStringLiteral("\\sqrt{c^2 - b^2}")}, {QStringLiteral("β"), QStringLiteral("\\arcsin\\frac{b}{c}")}, {QStringLiteral("α"), QStringLiteral("\\arccos\\frac{b}{c}")}}},
        };
        QStringList keys;
        for (const auto &[letter, value] : a.data)
            keys << letter;
        // The table's keys are written in the order a, b, c, α, β, so the letters are sorted the
        // same way before they are joined: an angle and a hypotenuse always give "cα".
        std::sort(keys.begin(), keys.end(), [](const QString &l, const QString &r) { return QStringLiteral("abcαβ").indexOf(l) < QStringLiteral("abcαβ").indexOf(r); });
        const auto table = formulas.find(keys.join(QString()));
        // The table has nine of the ten possible pairs. Two angles are missing because they fix no
        // length.
        if (table == formulas.end())
            return std::nullopt;
        // The lengths' unit, and the data as the numbers written.
        QString unit;
        std::map<QString, Tree> values;
        for (const auto &[letter, value] : a.data) {
            Tree v = value;
            // The unit is set aside for the results, and the algebra works on the number alone.
            if (headOf(v) == QLatin1String("u")) {
                unit = textAt(v, 2);
                v = v.get_array()[1];
            }
            values[letter == QStringLiteral("α") ? QStringLiteral("α") : letter] = math_notation::algebraic(v);
        }
        // The letters as the statement writes them (A for α).
        const auto written = [&](const QString &canonical) {
            for (const QString &l : a.asked + QStringList{QStringLiteral("A"), QStringLiteral("B")})
                if ((l == QStringLiteral("A") && canonical == QStringLiteral("α")) || (l == QStringLiteral("B") && canonical == QStringLiteral("β")))
                    if (a.asked.contains(l) || a.data.count(canonical))
                        return l;
            return canonical == QStringLiteral("α") ? QStringLiteral("\\alpha") : canonical == QStringLiteral("β") ? QStringLiteral("\\beta") : canonical;
        };
        Worked w;
        QStringList results;
        for (const QString &asked : a.asked) {
            const QString canonical = asked == QStringLiteral("A") ? QStringLiteral("α") : asked == QStringLiteral("B") ? QStringLiteral("β") : asked;
            const auto formula = table->second.find(canonical);
            // One letter without a formula, such as one whose value is already given, ends the
            // whole answer rather than leaving a gap in it.
            if (formula == table->second.end())
                return std::nullopt;
            // The table holds LaTeX, so a formula goes through the same reader as the statement's
            // own and then gets the data in place of its letters. This way the text shown and the
            // expression computed cannot drift apart.
            const std::optional<math_notation::Formula> read = math_check_lines::readFormula(formula->second);
            if (!read || read->chain.empty() || read->chain.back().size() != 1)
                return std::nullopt;
            Tree e = math_check_reading::forAlgebra(read->chain.back().front().sides[0], {});
            e = substituted(e, values);
            // Worked out twice on purpose: the exact value closes the formula's line, and the
            // decimal one gives the result shown after it.
            const std::optional<Tree> exact = valueNow(e);
            const size_t numeric = _jobs.add(json::Object{{"op", "numeric"}, {"e", e}});
            _jobs.run();
            const json::Value *v = _jobs.field(numeric, "value");
            if (!exact || !v || !v->is_double())
                return std::nullopt;
            const bool angle = canonical == QStringLiteral("α") || canonical == QStringLiteral("β");
            // Angles come out of the algebra in radians and are shown in degrees: with a = 3 and b
            // = 4, arctan(3/4) = 0.6435 becomes 36.87.
            double number = v->get_double() * (angle ? 180.0 / M_PI : 1.0);
            QString shown = QString::number(number, 'f', a.decimals);
            // Floating error may leave a whole value slightly off, so anything within 1e-9 is
            // written as an integer with "=". For a = 3 and b = 4 this gives "c = 5", not "c
            // \approx 5.00".
            const bool whole = std::abs(number - std::round(number)) < 1e-9;
            if (whole)
                shown = QString::number(std::llround(number));
            else if (!_english)
                shown.replace(u'.', QStringLiteral("{,}"));
            QString formulaLatex = formula->second;
            // The spaces matter: without them "\sin\alpha" would turn into "\sinA", which LaTeX
            // reads as one unknown command.
            formulaLatex.replace(QStringLiteral("\\alpha"), written(QStringLiteral("α")) == QStringLiteral("A") ? QStringLiteral(" A ") : QStringLiteral("\\alpha "));
            formulaLatex.replace(QStringLiteral("\\beta"), written(QStringLiteral("β")) == QStringLiteral("B") ? QStringLiteral(" B ") : QStringLiteral("\\beta "));
            const QString result = letterLatex(asked) + (whole ? QStringLiteral(" = ") : QStringLiteral(" \\approx ")) + shown
                                   + (angle ? QStringLiteral("^\\circ") : unit.isEmpty() ? QString() : QStringLiteral("\\,\\text{%1}").arg(unit));
            w.steps.emplace_back(letterLatex(asked) + QStringLiteral(" = ") + formulaLatex + QStringLiteral(" = ") + valueLatex(*exact), say(Say::Triangle, _english));
            w.steps.emplace_back(result, say(Change::Compute, _english));
            results << result;
        }
        // Several letters asked are answered together, in the order the statement names them.
        w.result = results.join(QStringLiteral(",\\; "));
        return w;
    }

    std::optional<Worked> derivative(const Asked &a)
    {
        // The node holds the function, the variable and the order of the derivative, here the
        // first.
        const Tree d = math_notation::node("d", {a.function, json::val(a.letter), Tree(1)});
        const std::optional<Tree> v = valueNow(d);
        // The result is compared with the derivative node itself in a second run, and an undecided
        // comparison is enough to give no answer.
        if (!v || !equalNow(*v, d))
            return std::nullopt;
        // f'(x), y' for a letter defined as "y = …", else d/dx of the expression.
        const bool call = !a.name.isEmpty() && a.name != QLatin1String("y");
        // A function named f gives "f'(x)", the letter y gives "y'", and an expression without a
        // name is written in full under d/dx.
        const QString left = a.name.isEmpty()
                                 ? QStringLiteral("\\frac{d}{d%1}\\left(%2\\right)").arg(letterLatex(a.letter), valueLatex(a.function))
                                 : call ? a.name + QStringLiteral("'(") + letterLatex(a.letter) + u')' : a.name + u'\'';
        Worked w;
        w.result = left + QStringLiteral(" = ") + valueLatex(*v);
        w.steps.emplace_back(w.result, say(math_rules::calculusRuleOf(d), _english));
        return w;
    }

    std::optional<Worked> value(const Reading &r)
    {
        if (r.sides.empty())
            return std::nullopt;
        // In a chain of equal expressions the last one is worked.
        const Tree &e = r.sides.back();
        const std::optional<Tree> node = math_rules::firstOf(e, math_check_reading::kCalculus);
        Worked w;
        // A definite integral has five entries: the head, the body, the variable, the lower bound
        // at 3 and the upper one at 4. An indefinite one stops after the variable and needs no
        // step of its own here.
        if (node && headOf(*node) == QLatin1String("i") && node->get_array().size() == 5) {
            // A definite integral: an antiderivative, then its values at the bounds.
            const Tree &body = node->get_array()[1];
            const QString x = textAt(*node, 2);
            const std::optional<Tree> antiderivative = valueNow(math_notation::node("i", {body, json::val(x)}));
            // Without an antiderivative the steps would have a hole, so there is no answer even if
            // the integral's value could be had.
            if (!antiderivative)
                return std::nullopt;
            w.steps.emplace_back(QStringLiteral("F(%1) = ").arg(letterLatex(x)) + valueLatex(*antiderivative),
                                 say(Change::Antiderivative, _english));
            // These two only show the rule at work. For 2x from 0 to 2, F(x) = x^2 is taken at 2
            // and at 0, while the final 4 comes from evaluating the whole expression below.
            const Tree upper = substituted(*antiderivative, {{x, node->get_array()[4]}});
            const Tree lower = substituted(*antiderivative, {{x, node->get_array()[3]}});
            w.steps.emplace_back(QStringLiteral("F(%1) - F(%2) = ").arg(valueLatex(node->get_array()[4]), valueLatex(node->get_array()[3]))
                                     + QStringLiteral("\\left(%1\\right) - \\left(%2\\right)").arg(valueLatex(upper), valueLatex(lower)),
                                 say(Change::Barrow, _english));
        } else if (node && headOf(*node) == QLatin1String("l")) {
            // A limit: the expression simplified, then the limit taken.
            const std::optional<Tree> inside = valueNow(node->get_array()[1]);
            // Shown only when simplifying changed something; otherwise the step would repeat the
            // exercise. Unlike the antiderivative, a missing value here does not end the work.
            if (inside && *inside != node->get_array()[1])
                w.steps.emplace_back(QStringLiteral("\\lim_{%1 \\to %2} %3")
                                         .arg(letterLatex(textAt(*node, 2)), valueLatex(node->get_array()[3]), valueLatex(*inside)),
                                     say(Change::InsideLimit, _english));
        }
        const std::optional<Tree> v = valueNow(e);
        // A limit, derivative or integral still present in the value means the algebra handed it
        // back unsolved, and that is no answer. Results with more than one variable are refused as
        // well.
        if (!v || !(isConstant(*v) || math_notation::variablesOf(*v).size() <= 1) || contains(*v, math_check_reading::kCalculus))
            return std::nullopt;
        // Qualified because the variable being declared already hides the function of the same
        // name at this point.
        const bool indefinite = node && math_tree::indefinite(*node);
        // Checked again: the value's difference from the expression is zero
        // (an antiderivative's derivative is the integrand).
        if (indefinite ? !equalNow(node->get_array()[1], math_notation::node("d", {*v, node->get_array()[2], Tree(1)}))
                       : !equalNow(*v, e))
            return std::nullopt;
        // The constant is added to the text only after the comparison, which must see the
        // antiderivative without it.
        w.result = valueLatex(*v) + (indefinite ? QStringLiteral(" + C") : QString());
        const Change rule = node ? math_rules::calculusRuleOf(*node) : Change::Compute;
        w.steps.emplace_back(w.result, say(rule, _english));
        return w;
    }

    bool _english;
    Jobs _jobs;
};

} // namespace

// The caller's text is cleaned once, and the reading, the places and the problem in words all
// start from that form.
std::optional<Worked> work(const QString &statement, bool english, math_engine::Engine &engine, const std::function<bool()> &gone)
{
    const QString cleaned = math_notation::cleaned(statement);
    // A right triangle's sides named in words are read with its letters.
    Asked asked;
    // The lettered version is used only if it does lead to a triangle; otherwise the next test
    // reads the statement again as it was written, so a failed rewording cannot change any other
    // exercise.
    if (const std::optional<QString> lettered = math_worked_words::rightTriangleLettered(cleaned))
        asked = readAsked(*lettered);
    if (asked.kind != Asked::Kind::Triangle)
        asked = readAsked(cleaned);
    Worker worker(english, engine, gone);
    // Taken from the cleaned statement rather than the lettered one, and set before run(), since
    // equation() consults it while building the result.
    worker.placesSaid = placesSaid(cleaned);
    return worker.run(asked);
}

// Gives the interval stated beside an equation, by the same reading that work() uses but without
// cleaning the text first. Empty when no range fits or the task is not an equation.
json::Object statedWithin(const QString &statement)
{
    return readAsked(statement).within;
}

} // namespace math_worked
