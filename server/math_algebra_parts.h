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

// Inequalities in one unknown: a set is the values where one of the
// alternatives holds, an alternative where all its relations hold ("<",
// ">", "<=", ">=", "=", "!=").
struct Relation {
    GiNaC::ex l;
    std::string rel;
    GiNaC::ex r;
};
using Alternatives = std::vector<std::vector<Relation>>;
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
    std::string how; // also "cases" (absolute values), "substitute", "trigonometric"
    // "substitute": the letter of the polynomial form and what it stands
    // for (t = 2^x), and its roots that give no value of x (2^x = -3).
    std::optional<GiNaC::ex> stands;
    GiNaC::ex letter;
    std::vector<GiNaC::ex> noValue;
};
// within: the set the values must be in (an interval stated beside the
// equation); an equation whose values repeat (a trigonometric one) is
// solved only with a bounded one.
Solved solveOne(const GiNaC::ex &l, const GiNaC::ex &r, const GiNaC::symbol &x, const std::vector<Condition> &conditions,
                const Alternatives *within = nullptr);
// Why the value does not solve l = r as written; none when it does.
std::optional<Dropped> fails(const GiNaC::ex &l, const GiNaC::ex &r, const GiNaC::symbol &x, const GiNaC::ex &value,
                             const std::vector<Condition> &conditions);

// The real roots of a polynomial in x: its factors up to degree 2; false
// when a factor of higher degree stays.
bool realRoots(const GiNaC::ex &p, const GiNaC::symbol &x, std::vector<GiNaC::ex> &out);
// The greatest whole number not above v.
GiNaC::numeric floorOf(const GiNaC::numeric &v);
// A quotient of sums of logarithms of rationals as ln A / ln B (B > 1, A > 1,
// a minus sign before it otherwise), whatever order its terms came in; none
// for anything else, or for one logarithm over a number (2 ln 3 stays).
std::optional<GiNaC::ex> oneLogarithmQuotient(const GiNaC::ex &value);
// A value written exactly as a small fraction when it is one, else as
// oneLogarithmQuotient writes it, else as it is.
GiNaC::ex simplest(const GiNaC::ex &value);

// The first absolute value of an expression of x in e: |f| and f.
struct absolute {
    GiNaC::ex whole, inside;
};
std::optional<absolute> absoluteIn(const GiNaC::ex &e, const GiNaC::symbol &x);

// An expression in powers of one base with x in their exponents
// (4^x - 2^x - 12, 9^x - 4·3^x + 3) as a polynomial in t = B^(x/q).
struct PowerForm {
    GiNaC::ex polynomial; // in t
    GiNaC::symbol t;
    GiNaC::ex stands; // B^(x/q)
    GiNaC::ex base;   // B (e for powers of e)
    GiNaC::numeric q;
};
std::optional<PowerForm> powersOfOneBase(const GiNaC::ex &e, const GiNaC::symbol &x);

// Values first + k·period for every whole k.
struct Family {
    GiNaC::ex first, period;
};
// Whether e holds sin, cos or tan of an expression of x.
bool trigonometricIn(const GiNaC::ex &e, const GiNaC::symbol &x);
// Where e = 0 for e trigonometric in x (one angle a·x + c, or whole
// multiples of x; a polynomial in its sine and cosine whose factors are in
// one of them, or α sin + β cos): its families, each first value in
// [0, period); none when it is not of those kinds.
std::optional<std::vector<Family>> trigFamilies(const GiNaC::ex &e, const GiNaC::symbol &x);
// The families' values in a bounded set; none when it is not bounded.
std::optional<std::vector<GiNaC::ex>> valuesWithin(const std::vector<Family> &families, const GiNaC::symbol &x,
                                                   const Alternatives &set);
// Values of x an equation lists, a product of x − v equal to zero, each v
// perhaps with a whole-number letter ("x = π/3 + 2kπ"): a family of it, or
// a single value (period 0).
std::optional<std::vector<Family>> familiesOfValues(const GiNaC::ex &e, const GiNaC::symbol &x,
                                                    const std::vector<GiNaC::symbol> &whole);
// Whether two lists of repeating families hold the same values.
bool sameFamilies(const std::vector<Family> &a, const std::vector<Family> &b);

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
// Whether the value is in the set, where the conditions hold.
bool inSet(const Alternatives &a, const GiNaC::symbol &x, const GiNaC::ex &at, const std::vector<Condition> &where);
// Whether the value is a point where the set may begin or end: a root of a
// relation's sides' difference or of its denominator (a critical value).
bool criticalAt(const Alternatives &a, const GiNaC::symbol &x, const GiNaC::ex &at);

} // namespace math_algebra
