#pragma once

#include "math/math_notation.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace math_engine {
class Engine;
}

// What the explanation, the check of one's work and the practice maker all
// do with the engine's trees: read their parts, build a few, write numbers
// for a person, word the change from one step to the next, and run the
// algebra's operations gathered in as few jobs as the helper takes.
namespace math_tree {

using math_notation::Tree;
using Equations = std::vector<std::pair<Tree, Tree>>;

// The head of a node ("+", "v", "n", …) and the text at a position; "" when
// there is none.
QString headOf(const Tree &t);
QString textAt(const Tree &t, size_t i);
// Whether the tree or any part of it has one of these heads.
bool contains(const Tree &t, const QStringList &heads);
// No variable and no call in it.
bool isConstant(const Tree &t);
// An integral without bounds: ["i", body, variable].
bool indefinite(const Tree &t);

// The tree with the values in place of their variables.
Tree substituted(const Tree &t, const std::map<QString, Tree> &values);

// Functions an exercise defines, "f(x) = …" or "y = …" in one other letter:
// the name → its variable and its expression, as written.
using Definitions = std::map<QString, std::pair<QString, Tree>>;
// The function an equation defines, when it defines one.
std::optional<std::pair<QString, std::pair<QString, Tree>>> definitionOf(const math_notation::Statement &s);
// What stands for a defined function's value or derivative, opened: f(a),
// f'(x), f''(x), y', y'', dy/dx and d²y/dx²; none for anything else or a
// name not defined. algebra turns the definition's and the argument's trees
// into the algebra's. A derivative at another point than its variable is
// left as it is.
std::optional<Tree> openedDefinition(const Tree &t, const Definitions &defined,
                                     const std::function<Tree(const Tree &)> &algebra);

Tree minus(const Tree &a, const Tree &b);
Tree over(const Tree &a, const Tree &b);

// A rational number's text ("3", "-3/4"), when the tree is one.
std::optional<QString> rationalOf(const Tree &t);
// Exact numbers written for a person: "3", "\frac{1}{2}", "-\frac{3}{4}".
QString numberLatex(const QString &rational);
// A value's LaTeX: a rational as above, anything else in its canonical order.
QString valueLatex(const Tree &t);
QString inMath(const QString &latex);

json::Array pairsOf(const Equations &equations);
json::Array namesOf(const QStringList &names);
json::Object valueOp(const Tree &e);

// An exercise's step as the replies carry it: {"latex", "explanation",
// "origin"}, the origin "ai" for a step the engine wrote, else "notes".
json::Object stepObject(const QString &latex, const QString &explanation, bool ai);

// The change from one step to the next, worded for a person.
enum class Change {
    Add, Subtract, Multiply, Divide, Negate, Isolate, Simplify, Substitute, Pose, Compute, Transform, Quadratic,
    System, Combine, Derive, Limit, Integrate, Expand, Factor, Cancel, Roots, Percent, ZeroProduct, DerivePower,
    DeriveProduct, DeriveChain, IntegratePower, Antiderivative, Barrow, InsideLimit, LimitAt, LimitAtInfinity,
    SubstituteFound, NoSolution, Square, JoinLogs, UndoLog, TakeLogs, Drop, Angles, Cases, EachCase
};
QString say(Change what, bool english, const QString &a = {});

// Operations gathered, then run in as few jobs as the helper takes; their
// results are read by the index add() gave.
class Jobs {
public:
    Jobs(math_engine::Engine &engine, const std::function<bool()> &gone);

    size_t add(json::Object op);
    // constantIn: the two may differ by a constant in that variable;
    // decimals: b was written rounded to that many places (-1: exact).
    size_t equal(const Tree &a, const Tree &b, const QString &constantIn = {}, int decimals = -1);
    // Equal expressions; against an indefinite integral, an antiderivative
    // (any constant added is right): its derivative is the integrand.
    size_t equalUpToConstant(const Tree &a, const Tree &b, int decimals = -1);
    // where: expressions whose domain holds for both (the statement's
    // equations, whose denominators a later step may have lost).
    // decimals: b's values were written rounded to that many places.
    // original: the exercise's equation of one unknown; b also follows from
    // a when it keeps the original's solutions and brings in none that are
    // not a's candidates (a root squared, a candidate dropped).
    size_t same(const Equations &a, const Equations &b, const QStringList &vars, const json::Array &where = {},
                int decimals = -1, const Equations &original = {});
    size_t value(const Tree &e);
    // Whether a rel b holds between two numbers ("=", "!=", "<", ">", "<=",
    // ">="), as "equal"; decimals as for equal().
    size_t relation(const Tree &a, const QString &rel, const Tree &b, int decimals = -1);
    // The set of one unknown its values must be in ({"var", "set"}: an
    // interval stated beside the equation), for every same, solve and
    // domain operation added after it.
    void setWithin(json::Object within) { _within = std::move(within); }
    const json::Object &within() const { return _within; }
    // original: solutions that do not solve it are dropped.
    size_t solve(const Equations &eqs, const QStringList &vars, const Equations &original = {});

    // Runs what was added since the last run. Throws math_engine::TooLarge
    // when an operation is past the algebra's bounds, unless such
    // operations are to be left undecided (each then answers nothing).
    void run();
    void leaveTooLargeUndecided() { _tooLargeUndecided = true; }

    const json::Value *field(size_t index, const char *key) const;
    std::optional<bool> decision(size_t index, const char *key) const;
    bool isTrue(size_t index) const { return decision(index, "equal").value_or(false); }
    std::optional<Tree> valueOf(size_t index) const;
    // The single solution of a solve, as variable → value.
    std::optional<std::map<QString, Tree>> solution(size_t index) const;
    // The solutions as LaTeX ("x = 5", "x_1 = 2,\; x_2 = 3"), or "".
    QString solutionsLatex(size_t index) const;

    // The change one equation makes into the next when it does the same to
    // both sides ("Se resta 3 en ambos lados."), from the values of their
    // sides' differences (dL, dR) and quotients (qL, qR); none otherwise.
    std::optional<QString> bothSidesChange(std::optional<size_t> dL, std::optional<size_t> dR, std::optional<size_t> qL,
                                           std::optional<size_t> qR, bool english) const;

private:
    math_engine::Engine &_engine;
    std::function<bool()> _gone;
    std::vector<json::Object> _ops;
    std::vector<json::Value> _results;
    bool _tooLargeUndecided = false;
    json::Object _within;
};

} // namespace math_tree
