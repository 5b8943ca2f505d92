#pragma once

#include "handwriting/math_ink.h"

#include <boost/json/fwd.hpp>

#include <QString>

#include <cstddef>

// A page's strokes as the page keeps and sends them, read into the ink that
// math_ink::read takes.
namespace math_ink {

// Why a list of strokes cannot be read, as a finished sentence.
struct BadInk {
    QString sentence;
};

// What one page may hold: more is not a page written by hand (reading
// takes about a millisecond a stroke on one core).
inline constexpr std::size_t kMaxStrokes = 2000;
inline constexpr std::size_t kMaxPoints = 200'000;

// Reads a list of strokes in the page's own form ({"points": [[x, y], …],
// "times": [ms, …], "marker", "straight", "shape", …}): the writing strokes
// in order; markers, straight lines and shapes are not writing and are left
// out. Throws BadInk for anything else than such a list, or past the bounds.
Strokes strokesFromJson(const boost::json::value &strokes);

} // namespace math_ink
