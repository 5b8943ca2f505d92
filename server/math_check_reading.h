#pragma once

#include "math_check_lines.h"
#include "math/math_notation.h"
#include "math_tree.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

// How the work checked by math_check reads for the algebra: the statement's
// data (given values, functions it defines, data given in words), each
// formula of the work as equations, an expression or a list of values, and
// the work's lines as steps with the words around them.
namespace math_check_reading {

using math_notation::Statement;
using math_notation::Tree;
using math_tree::Equations;
using math_check_lines::Read;

// The heads of a derivative, a limit and an integral.
extern const QStringList kCalculus;

// The exercise's data for the algebra: given values in their letters' place,
// functions defined in the statement, units written as letters.
struct Knowns {
    std::map<QString, Tree> given;                  // letter → value (SI)
    std::map<QString, std::pair<QString, Tree>> defined; // f → (variable, expression), as written
    bool units = false;                              // the exercise has quantities with units
    QStringList letters;                             // every letter of the statement
    QStringList fromWords;                           // givens read from the statement's words
    std::map<QString, Tree> givenWritten;            // letter → value as written (perhaps with a unit)
    QSet<QString> givenUnits;                        // the units the statement's data are written in
    QSet<QString> named;                             // letters the work names on the left of "=": no units
    bool eulerNumber = false;                        // the statement writes e^…: e alone in the work is that number
    bool plain = false; // givens and quantities in those units read as the numbers written
    // Letters the work brings in for an expression of the statement's
    // letters ("t = 2^x", "u = e^{2x}"): each stands for its expression.
    std::map<QString, Tree> stands;
};

// The unit texts written in a tree.
void unitsOf(const Tree &t, QSet<QString> &out);
// A quantity's number as written: the unit a label only.
Tree unitsDropped(const Tree &t);

// The tree for the algebra: numbers without their text, quantities in SI,
// π as the constant, the givens in their letters' place, calls of defined
// functions (and their derivatives, with primes) opened, and, in an exercise
// with units, a letter that names a unit and nothing of the statement taken
// for that unit.
Tree forAlgebra(const Tree &t, const Knowns &k);

// A relation of an inequality for the algebra: left, "<", ">", "<=", ">="
// or "=", right.
struct Relation {
    Tree left;
    QString rel;
    Tree right;
};

// A relation between two numbers a step states besides what it does to
// the equations ("x = \frac{-3 + 5}{4} = \frac{1}{2}", "\sqrt{4} = 2 \neq -2").
struct Claim {
    Tree a;
    QString rel; // "=", "!=", "<", ">", "<=", ">="
    Tree b;
    int decimals = -1;     // b written rounded to that many places
    Tree writtenA, writtenB; // as written
};

// How one formula of the work reads for the algebra.
struct Reading {
    enum class Kind { None, Equations, Expression, Solutions, Inequality };
    Kind kind = Kind::None;
    std::vector<Tree> sides;        // one statement: its sides (for the algebra)
    std::vector<Tree> writtenSides; // as written
    Equations equations;            // for the algebra
    Equations written;
    QString variable;               // Solutions: the unknown
    std::vector<Tree> values;       // Solutions: its values
    bool calculus = false;          // its first side is a derivative, limit or integral to work out
    int decimals = -1;              // the most decimal places of a number written in it; -1 none
    bool solvedForm = false;        // every equation is "letter = constant"
    bool noSolution = false;        // the empty set: no value solves it
    // Inequality: the values where one alternative holds, an alternative
    // where all its relations hold ("x < -2, x > 2"; "-2 < x < 2").
    std::vector<std::vector<Relation>> alternatives;
    // Relations between numbers it states: a line of numbers alone, or a
    // value worked out along a chain ("x = a = b"), each to hold.
    std::vector<Claim> claims;
    bool numbers = false; // numbers alone, related by its claims

    bool hasEquations() const { return kind == Kind::Equations || kind == Kind::Solutions; }
    // Its set of values as alternatives of relations, for a comparison with
    // an inequality (one equation, or a list of values); empty otherwise.
    std::vector<std::vector<Relation>> asSet() const;
    // "x < 3", "-2 < x ≤ 2" and such, in one letter and numbers alone.
    bool solvedInequality() const;
    std::optional<Tree> value() const
    {
        if (sides.empty())
            return std::nullopt;
        return sides.back();
    }
    // Its equations, a list of solutions as one equation with those roots.
    Equations equationsForSolving() const
    {
        if (kind != Kind::Solutions)
            return equations;
        json::Array product{Tree("*")};
        for (const Tree &v : values)
            product.push_back(math_tree::minus(math_notation::variable(variable), v));
        return {{product.size() == 2 ? product[1] : Tree(std::move(product)), math_notation::number(0)}};
    }
};

// The most decimal places of a number written in a tree; -1 for none.
int decimalsOf(const Tree &t);

// A relation's name for the algebra ("<=" for "≤"), or "" for none of an
// inequality's.
QString relationName(const QString &written);

// "x = 2" or "x ≈ 1.41": a letter's value, exact or rounded.
bool statesValue(const Statement &s);

// A letter without its numeric subscript ("x_1" → "x").
QString baseName(const QString &name);

// A formula's last system, read for the algebra. unknowns: those of the
// exercise, so that x_1, x_2 read as values of x.
// both: relations joined by "and" hold together (an inequality's one
// alternative).
Reading readingOf(const std::vector<Statement> &system, const Knowns &k, const QStringList &unknowns, bool both = false);

// One step of the work: a formula with the words before it and on its line.
struct Step {
    Read read;
    math_check_lines::Line::Kind kind = math_check_lines::Line::Kind::States;
    std::vector<Read> before; // formulas in the words before it ("Let $t = \cos x$:")
    QString words;  // lines of words before it, and words of its own line
    Reading reading;
    Reading plain; // with the statement's numbers as written (Knowns::plain)
    bool aside = false; // a value worked out aside ("\Delta = 25 - 24 = 1"), not a step of the equation
    std::optional<Read> restated; // the line's formula said again ("x < 7, i.e. (-\infty, 7)")
    Reading again;                // restated, read
    bool namesQuantity = false; // names a quantity of the work ("mcm = 12"): checked by its claims alone
    bool identity = false; // holds for every value ("9^x = (3^x)^2", "t = 2^x" for its letter)
    bool antiderivative = false; // "F(x) = …" for the integral of the statement
    bool saysLimit = false;      // the value of the statement's limit, said in words ("this tends to $2$")
};

// The canonical text of a step, to find it among the reference's steps.
QString shapeOf(const Reading &r);

// The work's steps: each line that states a formula, or that there is no
// solution, is one (lineOf); lines of words alone go to the step after
// them. unknown: the letter of sets and intervals written alone; pair: the
// two unknowns of a system, that a point written alone gives values to.
std::vector<Step> stepsOfWork(const QString &work, const QString &unknown = QStringLiteral("x"), const QStringList &pair = {});

// The formulas of a statement read, each as its last system: the letters
// noted in k, and a letter equal to a number (perhaps with a unit) or to a
// value without letters (an angle in degrees) taken as a given; the other
// systems in order.
std::vector<std::vector<Statement>> statementSystems(const QString &text, Knowns &k);

// Data given in words ("a car travels 120 km in 2 h"): each quantity with a
// unit outside the formulas becomes a given under the letter the school
// formulas use for its dimension, when it is the only one of that dimension
// and the statement gives that letter nothing else.
void givensInWords(const QString &text, Knowns &k);

// The quantity a question in words asks for ("What is her average speed?",
// "¿Cuánto tarda?"), worked out by the school formula that gives it from
// the statement's givens; none when the words name no one quantity or no
// formula gives it.
std::optional<Tree> askedQuantity(const QString &text, const Knowns &k);

// A length leaning at an angle (a ladder, a ramp, a kite's string) of one
// length in metres and one angle in degrees, measured from the ground or
// from the wall: the height it reaches or the distance of its foot, when
// the question asks for one of them; none otherwise.
std::optional<Tree> leaningSide(const QString &text, const Knowns &k);

// An angle in degrees alone ("40^\\circ", read as 40π/180): a datum of a
// problem in words, never what it asks.
bool degreesAlone(const Tree &t);

// A side of a right triangle written with its letters (hypotenuse c, the
// leg a opposite α, b beside it), from the two data given by those letters,
// when it asks for one letter alone. lettered: the statement was written
// with those letters from its words; otherwise its own letters count only
// when it names its legs and the hypotenuse $c$. plain: the side with the
// data's numbers as written in their units.
std::optional<Tree> rightTriangleSide(const QString &text, bool lettered, Tree *plain = nullptr);

// The unit a statement asks a quantity to be written in ("Expresa 72 km/h
// en m/s", "Convert … to m/s"); empty when it asks for none.
QString conversionUnit(const QString &text);

} // namespace math_check_reading
