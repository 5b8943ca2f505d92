#pragma once

#include "math/math_notation.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// A student's lines read into formulas: the formulas of a line and its
// words, a formula's LaTeX made ready for the reader (a set of values as a
// list, an antiderivative at its bounds as a difference, "or" between
// values), and the formula read with both signs of "±".
namespace math_check_lines {

using math_notation::Formula;
using math_notation::Statement;

// One formula of the work as read.
struct Read {
    QString latex;                       // as shown
    std::vector<std::vector<Statement>> systems; // one, or two for "±"
    bool continues = false;              // written "= …" after the step before
    bool evaluated = false;              // an antiderivative written at its bounds, "[F]_a^b"
    bool noSolution = false;             // "x \in \emptyset": no value solves it
    bool tooLarge = false;               // past the reader's bounds (numbers of more than 40 digits, …)
    bool both = false;                   // relations joined by "and" ("x > 0 y x > 2"): all of them hold
    bool either = false;                 // joined by "or": one of them holds
    bool set = false;                    // written as a set or intervals of the unknown ("S = \{-4\}", "[-4, \infty)")
};

// Reads one formula's LaTeX, perhaps after "=" or "⇒" (a continuation).
// unknown: the letter a set or intervals written alone are of; pair: the
// two unknowns of a system, in order, that a point written alone gives
// values to ("(7, 3)").
Read readLatexStep(QString latex, const QString &unknown = QStringLiteral("x"), const QStringList &pair = {});
// A point as the values of its letters: "(x, y) = (2, -1)" → "x = 2,\; y = -1",
// and "(7, 3)" alone → "x = 7,\; y = 3" with pair {x, y}; the LaTeX as it is otherwise.
QString pointAsValues(const QString &latex, const QStringList &pair);
// One formula's LaTeX read (past the reader's bounds: not read, and
// tooLarge set when given).
std::optional<Formula> readFormula(const QString &latex, bool *tooLarge = nullptr);
// A letter's values written as a set or intervals ("x \in [0, 2\pi)") as
// equations or inequalities of it, an interval alone as one of x; the LaTeX
// as it is otherwise.
QString setsAsRelations(const QString &latex);
// A formula's LaTeX with "or" between solutions written as a list; both
// is set when "and" joined them and "or" did not, either when "or" did.
QString listed(QString latex, bool *both = nullptr, bool *either = nullptr);
// Formulas between "$" or "$$".
const QRegularExpression &dollars();
// A line of the work read: the formulas it states and its words. A line
// with "$" gives its formulas; a line with a backslash is LaTeX, its words
// set apart ("Isolate the root: \sqrt{x} = 3"); any other line is typed
// notation. Of several formulas, the line states those after its last
// colon ("Multiply by $x - 1$: $3 = x + 2$"), else those at its start; the
// words may reject what it states ("$x = -2$ is not in the domain"), say
// there is no solution, or be a remark with formulas inside it ("the sign
// is + for $x < -2$, - for $x > 1$"), which states nothing to check.
struct Line {
    enum class Kind { States, Remark, Rejects, NoSolution };
    // Every field has a default, so a line is made from its first fields.
    Line(QStringList formulas = {}, QString words = {}, QStringList before = {}, Kind kind = Kind::States,
         QString restated = {}, QString then = {})
        : formulas(std::move(formulas)), words(std::move(words)), before(std::move(before)), kind(kind),
          restated(std::move(restated)), then(std::move(then))
    {
    }
    QStringList formulas; // what it states: one formula, or values joined into one list
    QString words;
    QStringList before;   // formulas in its words before what it states ("Let $t = \cos x$:")
    Kind kind = Kind::States;
    QString restated;     // what it states said again after "es decir", "i.e." ("x < 7, i.e. $(-\infty, 7)$")
    QString then;         // a second formula it states after "so", "y entonces" ("$x = 2$, so $y = 3$"): a step of its own
    bool saysLimit = false; // its formula is the limit's value ("as $x \to \infty$ this tends to $2$")
};
// points: a point typed after words ("Solución (7, 3)") is a formula, as
// in a system's work.
Line lineOf(const QString &line, bool points = true);
// A line that names the common denominator ("mcm = 12", "m.c.m.(4, 6) = 12",
// "lcd = 24", "the lcd is 12", "denominador común: 12"): (1) a least one's
// name, (2) the denominators it names, (3) the number.
const QRegularExpression &namedDenominator();
// On a page whose decimal mark is the comma, a dot before exactly three
// digits groups thousands ("16.000 \cdot 2.500 = 40.000.000"): the text with
// such numbers joined. usesDecimalPoint tells a page that writes a dot
// before one, two or more than three digits ("2.5", "0.3825"), where no dot
// is joined.
bool usesDecimalPoint(const QString &text);
QString dotThousandsJoined(const QString &text);
// The statement's formulas: inline ones between "$", else the runs of typed
// notation.
QStringList formulasOfText(const QString &text);

} // namespace math_check_lines
