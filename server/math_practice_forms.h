#pragma once

#include "math_check_reading.h"
#include "math_practice_form.h"
#include "math_practice_made.h"
#include "math/math_notation.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

// What a base exercise is: its formulas read, and the form the practice
// makes for it with what that form works on (the equations, the value asked,
// a physics formula's data and unknown, an inequality, a percentage's turns).
namespace math_practice_forms {

using math_check_reading::Relation;
using math_notation::Formula;
using math_notation::Statement;
using math_notation::Tree;

struct Given {
    QString name;
    Tree quantity; // ["u", value, unit]
};

// What the checks need of an exercise: its form and the values its steps
// are compared with.
struct Analysis {
    math_practice::Form form = math_practice::Form::Linear;
    Tree target;                               // the value asked for (identity forms)
    Tree body;                                 // a limit's function
    Tree integrand;                            // a definite integral's integrand
    std::vector<std::pair<Tree, Tree>> equations; // the statement's equations
    QStringList vars;
    std::vector<Given> givens;                 // physics
    std::optional<std::pair<Tree, Tree>> formula;  // physics: the formula in letters
    QString unknown;                           // physics
    QString resultUnit;                        // physics
    QStringList factors;                       // a product's factors other than powers: "sin", "cos", "exp", "ln"
    std::optional<Relation> inequality;        // the statement's inequality
    std::vector<int> turns;                    // percentages: each change rising (1) or falling (-1), in order
    bool before = false;                       // percentages: the value before the changes asked
    int part = 0; // asked in words: 1 a percentage of a number, 2 a fraction of it, 3 the rest of a group outside a percentage,
                  // 4 the price of an amount from the price of another
    bool inWords = false;                      // physics: a rate told in words, with no letters
    QString base;                              // powers: of this whole number; of a letter when empty
};

// A physics exercise being made: its data and the one given in another unit.
struct PhysicsDraft {
    std::map<QString, math_practice_made::Q> values;        // each datum in its base unit
    const Given *converted = nullptr;   // the datum given in another unit
    math_practice_made::Q convertedValue;                   // its value in that unit
};

// The i-th child of a node.
const Tree &childOf(const Tree &t, size_t i);
// The first node of that head, depth first; none when the tree has none.
const Tree *find(const Tree &t, const QString &head);
// Whether a tree holds a node of that head (and size, when not negative).
bool contains(const Tree &t, const QString &head, int size = -1);
// A tree with no letters and no calls.
bool constant(const Tree &t);
// The tree with the values put in, for the algebra.
Tree forAlgebra(const Tree &t, const std::map<QString, Tree> &values = {});
// The formulas of a statement or a solution: between dollars or brackets;
// a solution line without dollars is a formula.
QStringList formulasOf(const QString &text, bool linesAreFormulas);
// One formula read, a stop or comma at its end left out.
std::optional<Formula> readOne(const QString &latex);
// A statement of one inequality between lines in one letter.
std::optional<Relation> linearInequality(const Statement &s);
// "En un grupo de 30 alumnos, el 40 % son chicas. ¿Cuántos alumnos no son
// chicas?": a group's size and a whole percentage of it given, and the
// question asking how many are not. None when it says anything else or the
// part is not a whole number.
std::optional<math_practice_made::GroupRest> groupRest(const QString &statement);
// "Dos kilos de manzanas cuestan 3,60 €. ¿Cuánto cuestan 5 kilos?": two
// whole amounts of one thing (the first perhaps a word) and the price of the
// first, the price of the second asked. None when it says anything else.
std::optional<math_practice_made::PriceProportion> priceProportion(const QString &statement);
// What an exercise is: its form and what the form works on, or none when no
// form is made for it.
std::optional<math_practice_forms::Analysis> analyse(const QString &statement, const QString &solution);

} // namespace math_practice_forms
