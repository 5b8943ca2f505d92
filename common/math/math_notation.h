#pragma once

#include "core/json.h"
#include "math_units.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

// Math text read into expressions and written back as LaTeX: formulas in
// LaTeX (read with the project's TeX parser) and plain notation as students
// type it (2x, x², √, ·, decimal commas, units after numbers). Expressions
// are the JSON trees of the algebra (math_algebra.h) plus, on this side:
//   ["n", "35/10", "3,5"]       a number with the text it was written as
//   ["u", value, "m/s"]         a quantity with a unit of the table
//   ["call", "f'", argument]    a named function applied (f, g, h with primes)
namespace math_notation {

using Tree = json::Value;

// Past these a formula is too large to work on here.
struct Bounds {
    int maxLength = 1000; // UTF-16 units of one formula
    int maxDepth = 30;
    int maxDigits = 40;
    int maxNodes = 400;
    int maxExponent = 64; // a whole exponent written in the formula
};

struct TooLarge : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Sides joined by relations ("=", "<", ">", "≤", "≥", "≠", "≈"): "a = b = c"
// has three sides; an expression alone has one.
struct Statement {
    std::vector<Tree> sides;
    QStringList relations;
    bool isEquation() const { return sides.size() == 2 && relations.value(0) == QLatin1String("="); }
};

// One formula: statements joined by "⇒" in turn (each one a system when it
// holds several equations, written with ";" or a cases environment).
struct Formula {
    std::vector<std::vector<Statement>> chain;
};

// None when the text does not read as math; TooLarge past the bounds.
std::optional<Formula> readLatex(const QString &latex, const Bounds &bounds = {});
std::optional<Formula> readPlain(const QString &text, const Bounds &bounds = {});

// LaTeX of an expression and of a statement. canonical: the order of a
// result (terms by falling degree, numbers first in products).
QString latexOf(const Tree &tree, bool canonical = false);
QString latexOf(const Statement &statement, bool canonical = false);

// Text as students and their keyboards write it, made plain: dashes and
// full-width or small minus signs are minus signs, control characters other
// than line breaks and tabs are dropped.
QString cleaned(const QString &text);

// Typed notation as LaTeX that the TeX parser reads, or none.
std::optional<QString> plainToLatex(const QString &text);

// For the algebra: quantities become their value times their unit's factor
// to SI; numbers lose their written text.
Tree algebraic(const Tree &tree);

// The variables of an expression, sorted; whether it holds units or calls.
QStringList variablesOf(const Tree &tree);
bool hasUnits(const Tree &tree);
bool hasCalls(const Tree &tree);
// Whether it is a number (perhaps negative, perhaps with a unit) alone.
bool isNumber(const Tree &tree);
// A function's name as written without a backslash ("sin", "sen", "ln", "tg").
bool isFunctionName(const QString &name);

// The dimension of an expression: units give theirs, numbers none, the
// variables what known says (unknown ones make the whole unknown). mismatch
// is set when a sum adds different dimensions or a function takes a
// quantity with one.
std::optional<math_units::Dimension> dimensionOf(const Tree &tree,
                                                 const QHash<QString, math_units::Dimension> &known,
                                                 bool &mismatch);

// Trees built by hand.
Tree number(qint64 value);
Tree variable(const QString &name);
Tree node(const char *head, std::initializer_list<Tree> children);

} // namespace math_notation
