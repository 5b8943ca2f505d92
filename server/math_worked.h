#pragma once

#include "core/json.h"
#include "math_worked_result.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace math_engine {
class Engine;
}

// A statement worked out by the engine alone, for an explanation without
// steps of its own: an equation to its polynomial form, its candidates and
// each one checked in the equation as given (the result holds those that
// solve it, and a step says which were dropped and why); a system; an
// inequality to its set; a derivative, an integral, a limit; a value
// (fractions, roots, powers, long products, special angles, a percentage).
// The result is checked by the algebra once more before it is given.
namespace math_worked {

// None when the statement is none of those kinds, the algebra cannot work
// it out, or its result does not check. Throws math_engine::TooLarge and
// math_engine::Failure as the engine does.
std::optional<Worked> work(const QString &statement, bool english, math_engine::Engine &engine,
                           const std::function<bool()> &gone = {});

// The decimal places a statement asks its values to be rounded to, in words
// ("con dos decimales", "redondeando a las décimas", "to one decimal place",
// "to the nearest whole number": 0); 2 when it does not say. The one reader
// of that request.
int placesAsked(const QString &text);

// The set of the unknown stated beside the statement's one equation ("en
// $[0, 2\pi)$") as an operation's "within" ({"var", "set"}); empty when
// there is none.
json::Object statedWithin(const QString &statement);

} // namespace math_worked
