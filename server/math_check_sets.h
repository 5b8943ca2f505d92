#pragma once

#include "math_check_reading.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// What the check of one's work needs beyond equations: sets of values
// (inequalities) as the algebra's operations and as LaTeX, the forms a
// finished number may take, and the value a percentage problem in words
// asks for.
namespace math_check_sets {

using math_check_reading::Reading;
using math_check_reading::Relation;
using math_notation::Tree;

// {"op": "sameSet"} of two sets of one letter, or {"op": "set"} of one
// (b empty); where: expressions whose domain holds.
json::Object setOp(const std::vector<std::vector<Relation>> &a, const std::vector<std::vector<Relation>> *b,
                   const QString &letter, const json::Array &where);

// The set of one letter an operation's values must be in ("within").
json::Object withinOf(const std::vector<std::vector<Relation>> &set, const QString &letter);

// The intervals of a "set" reply in LaTeX ("x < -2", "-2 < x \le 2",
// joined by "o"/"or"); "" when there are none or the reply has none.
QString setLatex(const json::Value *intervals, const QString &letter, bool english);

// A number as a result is written: digits, a fraction of numbers, a sign,
// perhaps a unit; roots and π count as written out too.
bool plainNumber(const Tree &t);
// A product or a power (perhaps negated): a factored result.
bool factoredForm(const Tree &t);

// A number written as a result may be: an exact number, a multiple of one
// root, logarithm, π or power of e of a number (2\ln 3, \frac{\ln 5}{2},
// 3\sqrt{2}), or a number plus one such term.
bool closedForm(const Tree &written);

// "el 15 % de 240" and "3/4 of 60" written as the products they are
// ("$15\% \cdot 240$", "$\frac{3}{4} \cdot 60$").
QString percentagesOf(QString text);

// A percentage problem in words ("a 40-euro shirt goes up 15 %", "25 % off,
// then 10 % tax"): its one quantity and its percentages, each rising or
// falling by the word nearest to it in its clause, applied in order, give
// the value asked for; none when the words do not tell.
// When the question asks for the value before the change ("What was its
// original price?", "¿Cuánto costaba antes?"), the quantity given is the one
// after it, and the changes are undone.
std::optional<Tree> percentageAsked(const QString &statement);
// Whether the question asks for the value before the changes.
bool asksBefore(const QString &statement);
// The question of a problem in words: from its opening "¿", else its last
// sentence.
QString questionOf(const QString &statement);
// A part of a number asked in words, with no rise or fall ("¿Cuánto es el
// 15 % de 240?", "What is 3/4 of 60?", "los 3/5 de 40"): its value, and
// whether it is a percentage (else a fraction).
struct Part {
    Tree value;
    bool percent = false;
};
std::optional<Part> partAsked(const QString &statement);
// The same problem's words: its one quantity, and each percentage with its
// direction (1 rising, -1 falling), in order.
struct PercentageWords {
    QString quantity;
    std::vector<std::pair<QString, int>> rates;
};
std::optional<PercentageWords> percentageWords(const QString &statement);

} // namespace math_check_sets
