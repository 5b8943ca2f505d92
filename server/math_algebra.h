#pragma once

#include "core/json.h"

#include <stdexcept>

// The algebra of the math engine on GiNaC, for the helper program velora-math
// alone (GiNaC is not thread-safe: one process does one job at a time).
//
// Expressions travel as JSON trees:
//   ["n", "25/10"]              a rational number (digits, optionally "/" digits)
//   ["v", "x"]                  a variable
//   ["c", "pi"] ["c", "e"]      π, Euler's number
//   ["inf"] ["-inf"]            only as the point of a limit
//   ["+", a, b, …] ["*", a, b, …] ["/", a, b] ["-", a] ["^", a, b]
//   ["f", name, a]              sin cos tan asin acos atan exp ln log sqrt abs
//   ["d", e, "x", n]            the n-th derivative of e in x
//   ["i", e, "x"] ["i", e, "x", lo, hi]   an integral
//   ["l", e, "x", to]           the limit of e as x tends to `to`
// Results come back in the same form (without "d", "i" or "l").
//
// Operations (one JSON object each, "op" naming it):
//   {"op": "value", "e": T, "form": "expanded" or "factored"?}
//                                              → {"e": T} exact, normalised (and so written)
//   {"op": "numeric", "e": T}                  → {"value": number or null}
//   {"op": "equal", "a": T, "b": T, "constantIn": "x"?, "decimals": n?}
//                                              → {"equal": true, false or null}
//   {"op": "solve", "eqs": [[l, r], …], "vars": ["x", …]}
//                                              → {"solutions": [{"x": T, …}, …] or null}
//   {"op": "same", "a": [[l, r], …], "b": [[l, r], …], "vars": […], "where": [T, …]?, "decimals": n?}
//                                              → {"same": true, false or null}
//   {"op": "domain", "e": [T, …], "at": {"x": T, …}}
//                                              → {"inside": true} or {"inside": false,
//                                                 "kind": "denominator", "root" or "log", "e": T}
// Two expressions are equal when their difference normalises to zero, not
// equal when it normalises to a nonzero rational, or else as they compare at
// fixed rational points: exactly where both values are rational, to far
// more digits than any written number otherwise; with "constantIn" they are
// antiderivatives of each other (their derivatives in that variable are
// equal); with "decimals", b was written rounded to that many places and
// the two are equal within half a unit of the last. Two equation sets are
// the same when they have the same solutions
// (roots up to degree 2, linear systems) where the equations are defined
// (no denominator zero, nothing negative under an even root, a logarithm
// of a positive number; the first set's conditions, and those of "where",
// hold for the second), or
// when one is a nonzero constant multiple of the other; with "decimals",
// the second set's values were written rounded and a root matches one of
// them within half a unit of its last place. "domain" tells
// whether the values stand where every expression is defined, else the
// first condition they break and what it is about. null: not decided.
namespace math_algebra {

// A job past the bounds of size: number digits, nesting, nodes, exponents,
// or a result grown too large.
struct TooLarge : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A construct the algebra does not handle (an integral without a rule, a
// limit that cancelling does not give, a malformed tree).
struct Unsupported : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr int kMaxDigits = 40;    // per number
inline constexpr int kMaxDepth = 40;     // nesting of a tree
inline constexpr int kMaxNodes = 600;    // nodes of a tree
inline constexpr int kMaxExponent = 64;  // |integer exponent| of a non-number base
inline constexpr int kMaxTerms = 2000;   // terms of any result

json::Object run(const json::Object &op);

} // namespace math_algebra
