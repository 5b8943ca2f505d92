#pragma once

#include "models.h"

#include <QRectF>

#include <optional>

// Measures of strokes used to pick and size handwriting for recognition.
namespace ink_geometry {

// A handwriting stroke: not a marker, not straight, not a snapped shape, and
// with at least one point.
bool isWriting(const InkStroke &stroke);

// The rectangle from the smallest to the largest x and y of the stroke's
// points (zero-sized for a single point). The stroke should have a point; an
// empty stroke gives an empty rectangle at the origin.
QRectF strokeBounds(const InkStroke &stroke);

// The union of strokeBounds over the strokes that have points; none when no
// stroke has a point.
std::optional<QRectF> inkBounds(const StrokeList &strokes);

// The median height of the strokes' bounds among those at least 4 units high
// (the upper one of the two middles for an even count); 20 when none is.
double letterHeight(const StrokeList &strokes);

} // namespace ink_geometry
