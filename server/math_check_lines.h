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
};

// Reads one formula's LaTeX, perhaps after "=" or "⇒" (a continuation).
Read readLatexStep(QString latex);
// One formula's LaTeX read (past the reader's bounds: not read, and
// tooLarge set when given).
std::optional<Formula> readFormula(const QString &latex, bool *tooLarge = nullptr);
// A formula's LaTeX with "or" between solutions written as a list.
QString listed(QString latex);
// Formulas between "$" or "$$".
const QRegularExpression &dollars();
// The formulas of a line and its words: a line with "$" gives its formulas;
// a line with a backslash is LaTeX; any other line is typed notation.
std::pair<QStringList, QString> formulasOfLine(const QString &line);
// The statement's formulas: inline ones between "$", else the runs of typed
// notation.
QStringList formulasOfText(const QString &text);

} // namespace math_check_lines
