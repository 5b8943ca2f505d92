#pragma once

#include "math_tree.h"
#include "math_worked_result.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// Problems the engine works out that hold no equation to solve: told in
// words (a speed, a distance or a time; the price of another amount of the
// same thing; the change given after paying), and any triangle fixed by
// three of its sides and angles, by the sine or the cosine rule.
namespace math_worked_words {

// Whether the statement is a problem in words of those kinds, a right
// triangle with its sides named in words, or a percentage change, which the
// engine works out without a formula.
bool toldInWords(const QString &statement);

// A percentage repeated for a number of periods ("grew 5% a year for 2
// years") written as that many changes one after the other.
QString periodsSpelledOut(const QString &statement);

// A right triangle whose sides are named in words ("la hipotenusa mide 15
// cm", "the leg adjacent to an angle of 40°") written with the letters of
// the triangle (hypotenuse c, the leg a opposite the angle α, b beside
// it): one side and the angle given, the side asked. None when it says
// otherwise.
std::optional<QString> rightTriangleLettered(const QString &statement);

// A right triangle given two sides in words and no angle ("los catetos miden
// 6 cm y 8 cm", "the hypotenuse is 13 m and one leg is 5 m") written with the
// same letters: the hypotenuse or the other leg asked, or an acute angle
// asked as α, the leg it is opposite (or the other leg, when the angle is
// beside the one named) being a. None when it says otherwise.
std::optional<QString> rightTriangleSidesLettered(const QString &statement);

// The value a proportion told in words asks for, as LaTeX ("Si 3 cuadernos
// cuestan 7,50 euros, ¿cuánto cuestan 8?" is "\frac{7.50 \cdot 8}{3}"; at
// the same rate, each quantity with its unit). None for other statements.
std::optional<QString> proportionAsked(const QString &statement);

// Whether a percentage problem asks for the change itself ("¿cuánto es el
// descuento?", "how much is the increase?") rather than the amount after it.
bool asksTheChange(const QString &statement);

// That change for a single percentage: the amount times the percentage
// over a hundred. None for several percentages or none.
std::optional<math_notation::Tree> changeAsked(const QString &statement);

// The problem in words worked out: its data, the formula that joins them,
// and the value in the unit asked, checked by the algebra. None when it is
// none of those kinds or the algebra cannot work it out.
std::optional<math_worked::Worked> workInWords(const QString &statement, bool english, math_tree::Jobs &jobs);

// A triangle ABC with the sides a, b, c opposite the angles A, B, C, given
// by three of them as written (letter → value; angles in degrees, lengths
// perhaps with a unit): each letter asked, to the places asked (an angle in
// degrees). None when the data do not fix what is asked (two sides and an
// angle not between them among them).
std::optional<math_worked::Worked> anyTriangle(const std::map<QString, math_notation::Tree> &data, const QStringList &asked,
                                               int decimals, bool english, math_tree::Jobs &jobs);

} // namespace math_worked_words
