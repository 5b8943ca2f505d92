#pragma once

#include "core/json.h"

#include <ginac/ginac.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The pieces of the algebra that its operations share (velora-math only):
// the bounds, values at points, where an expression is defined, and the
// solution sets of one unknown: the candidates an equation's polynomial
// form gives (radicals squared away, logarithms and powers undone,
// denominators cleared), each checked in the equation as written; and the
// sets where inequalities hold, as intervals.
namespace math_algebra {

[[noreturn]] void unsupported(const char *why);
[[noreturn]] void tooLarge(const char *why);
// The expression, or TooLarge past the bound of a result's size.
GiNaC::ex checked(const GiNaC::ex &e);

// Where an expression is defined: its denominators are not zero, what is
// under an even root is not negative, what a logarithm takes is positive.
struct Condition {
    enum Kind { NonZero, NonNegative, Positive } kind;
    GiNaC::ex e;
};

std::optional<GiNaC::numeric> numericValue(const GiNaC::ex &e);
// A value at a point: exact when the algebra keeps it a rational, else to
// many digits.
std::optional<GiNaC::numeric> pointValue(const GiNaC::ex &e);
bool isZero(const GiNaC::ex &e);
// The first condition the substitution breaks; none when all hold or
// cannot be told.
std::optional<Condition> broken(const std::vector<Condition> &conditions, const GiNaC::lst &at);
// Square roots of numbers with their square factors taken out (√50 is 5√2).
GiNaC::ex rootsTakenOut(const GiNaC::ex &e);

// An expression as a tree of the operations' JSON.
json::Value tree(const GiNaC::ex &e, int depth = 0);

// A candidate that does not solve the equation as written: a condition it
// breaks (kind "denominator", "root" or "log", what is the expression) or
// the equation's sides unequal there (kind "equation", left and right their
// values).
struct Dropped {
    GiNaC::ex value;
    std::string kind;
    GiNaC::ex what, left, right;
};

// An equation in one unknown solved.
struct Solved {
    bool solved = false;   // every candidate found
    bool identity = false; // every value where it is defined solves it
    std::vector<GiNaC::ex> candidates; // the roots of its polynomial form
    std::vector<GiNaC::ex> values;     // the candidates that solve it as written
    std::vector<Dropped> dropped;      // the others, and why
    // The equations it went through to its polynomial form, and how:
    // "square" (a root isolated and squared), "exponentiate" (logarithms
    // joined and undone), "logarithm" (powers of the unknown's exponent
    // taken apart), "denominators" (both sides multiplied by the written
    // denominators), "" (already a polynomial).
    std::vector<std::pair<GiNaC::ex, GiNaC::ex>> forms;
    std::string how;
};
Solved solveOne(const GiNaC::ex &l, const GiNaC::ex &r, const GiNaC::symbol &x, const std::vector<Condition> &conditions);
// Why the value does not solve l = r as written; none when it does.
std::optional<Dropped> fails(const GiNaC::ex &l, const GiNaC::ex &r, const GiNaC::symbol &x, const GiNaC::ex &value,
                             const std::vector<Condition> &conditions);

// Inequalities in one unknown: a set is the values where one of the
// alternatives holds, an alternative where all its relations hold ("<",
// ">", "<=", ">=", "=", "!=").
struct Relation {
    GiNaC::ex l;
    std::string rel;
    GiNaC::ex r;
};
using Alternatives = std::vector<std::vector<Relation>>;
// Whether two sets are the same where the conditions hold; none when the
// algebra cannot tell (a relation that is no quotient of polynomials).
std::optional<bool> sameSet(const Alternatives &a, const Alternatives &b, const GiNaC::symbol &x,
                            const std::vector<Condition> &where);
// The set as intervals, in order: {lo, hi, lo closed, hi closed}, an end
// at infinity as none; a single point has lo = hi, both closed.
struct Interval {
    std::optional<GiNaC::ex> lo, hi;
    bool loClosed = false, hiClosed = false;
};
std::optional<std::vector<Interval>> setOf(const Alternatives &a, const GiNaC::symbol &x, const std::vector<Condition> &where);

} // namespace math_algebra
