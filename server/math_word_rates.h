#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// Distance, time and speed problems told in words ("un coche recorre 150 km
// en 1 h 15 min; ¿cuál es su velocidad media?"): two of the three given with
// their units, the third asked. They hold no formula to read, so the data
// are written as one: letters equal to quantities, and the formula that
// joins them.
namespace math_word_rates {

struct Rate {
    QStringList givens; // "d = 150\,\mathrm{km}", "t = 1.25\,\mathrm{h}"
    QString formula;    // "v = \frac{d}{t}", "d = v \cdot t" or "t = \frac{d}{v}"
    QString unknown;    // "v", "d" or "t"
    QString unit;       // the unit the result is asked in ("km/h")
};

// None when the words hold another number, a quantity of another kind, or
// not exactly two of the three.
std::optional<Rate> rateOf(const QString &statement);

// A rate problem told in words again: told holds the two data's quantities
// as LaTeX by their letters ("d", "t", "v"), unknown the letter asked, unit
// the unit it is asked in; the one who moves is the base's ("Un ciclista")
// when its statement names one, else a car. rateOf reads it back. None for
// other letters.
std::optional<QString> toldInWords(const QString &unknown, const std::map<QString, QString> &told, const QString &unit,
                                   bool english, const QString &base = {});

} // namespace math_word_rates
