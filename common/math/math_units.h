#pragma once

#include <QString>

#include <array>
#include <optional>

// Units after numbers in math text, from our own table of SI units and the
// multiples a school uses: each with its factor to SI and its dimension.
namespace math_units {

// Exponents of length, mass, time, current, temperature, amount, luminosity.
using Dimension = std::array<int, 7>;

struct Unit {
    qint64 numerator = 1; // the factor to SI: numerator / denominator
    qint64 denominator = 1;
    Dimension dimension{};
};

// A unit expression: symbols with whole exponents joined by "/", "·", "*"
// or blanks ("m/s²", "km/h", "kg·m/s^2", "m s^-1", "N·m"). None when a symbol
// is not in the table or the expression is malformed.
std::optional<Unit> parse(const QString &text);

// Whether the text starts a unit symbol of the table (for the reader).
bool isSymbol(const QString &text);

// The dimension's everyday name ("velocidad", "velocity"), or "" when the
// table has none; and its units written out ("longitud/tiempo").
QString nameOf(const Dimension &d, bool english);
QString spelledOut(const Dimension &d, bool english);

inline bool dimensionless(const Dimension &d)
{
    for (int e : d)
        if (e != 0)
            return false;
    return true;
}

} // namespace math_units
