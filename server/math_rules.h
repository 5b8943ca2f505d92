#pragma once

#include "math_tree.h"

#include <QStringList>

#include <optional>

// The rule a step of worked math used, read from its trees as written: what
// rewriting one expression as another did (expanding, factoring, cancelling,
// taking squares out of roots, writing a percentage as a fraction), and the
// rule that works out a derivative, integral or limit.
namespace math_rules {

using math_tree::Tree;

// No product of a sum and no power of one: multiplied out.
bool expandedForm(const Tree &t);
// A product with a sum among its factors ("(x - 2)(x + 2)", "3(x + 2)").
bool productOfSums(const Tree &t);
// What rewriting one expression as another did; none for plain arithmetic
// or for letters replaced by numbers.
std::optional<math_tree::Change> rewriteOf(const Tree &before, const Tree &after);
// The first node with one of these heads.
std::optional<Tree> firstOf(const Tree &t, const QStringList &heads);
// The rule that works out a derivative ("d"), integral ("i") or limit ("l")
// node: the power, product or chain rule; an integral term by term; a
// limit by putting the value in, or at infinity by the degrees.
math_tree::Change calculusRuleOf(const Tree &node);
// The rule of a step that solves an equation from the one before (their
// trees for the algebra): a root squared away, logarithms joined or undone,
// the unknown brought down from an exponent; none for any other step.
std::optional<math_tree::Change> solvingRuleOf(const math_tree::Equations &before, const math_tree::Equations &after);

} // namespace math_rules
