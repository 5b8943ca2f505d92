/*
 * Turns a written unit such as "km/h" into a reduced factor to SI and seven exponents, and turns
 * such exponents back into Spanish or English words. Parsing first rewrites superscripts in ASCII,
 * then walks the text once, looks each symbol up in a table and folds its factor and exponents
 * into the result. The naming functions see the exponents alone, so the scale of a unit plays no
 * part in them. The table is built on first use and constant afterwards.
 */
#include "math_units.h"

#include <QHash>
#include <QStringList>

#include <numeric>

namespace math_units {

namespace {

// One such unit equals numerator/denominator SI units. Both must be positive: parse swaps them for
// negative exponents and divides by their gcd.
struct Entry {
    const char16_t *symbol;
    qint64 numerator;
    qint64 denominator;
    Dimension dimension;
};

constexpr Dimension kLength{1, 0, 0, 0, 0, 0, 0};
constexpr Dimension kMass{0, 1, 0, 0, 0, 0, 0};
constexpr Dimension kTime{0, 0, 1, 0, 0, 0, 0};

// Prefixes are not split off: each multiple is a row of its own, and one without a row is an
// unknown symbol. The base of mass is the kilogram, hence 1/1000 for "g".
const QHash<QString, Unit> &table()
{
    static const QHash<QString, Unit> units = [] {
        const Entry entries[] = {
            {u"m", 1, 1, kLength},
            {u"km", 1000, 1, kLength},
            {u"cm", 1, 100, kLength},
            {u"mm", 1, 1000, kLength},
            {u"g", 1, 1000, kMass},
            {u"kg", 1, 1, kMass},
            {u"mg", 1, 1'000'000, kMass},
            {u"s", 1, 1, kTime},
            {u"ms", 1, 1000, kTime},
            {u"min", 60, 1, kTime},
            {u"h", 3600, 1, kTime},
            {u"A", 1, 1, {0, 0, 0, 1, 0, 0, 0}},
            {u"K", 1, 1, {0, 0, 0, 0, 1, 0, 0}},
            {u"mol", 1, 1, {0, 0, 0, 0, 0, 1, 0}},
            {u"cd", 1, 1, {0, 0, 0, 0, 0, 0, 1}},
            {u"N", 1, 1, {1, 1, -2, 0, 0, 0, 0}},
            {u"kN", 1000, 1, {1, 1, -2, 0, 0, 0, 0}},
            {u"J", 1, 1, {2, 1, -2, 0, 0, 0, 0}},
            {u"kJ", 1000, 1, {2, 1, -2, 0, 0, 0, 0}},
            {u"W", 1, 1, {2, 1, -3, 0, 0, 0, 0}},
            {u"kW", 1000, 1, {2, 1, -3, 0, 0, 0, 0}},
            {u"Pa", 1, 1, {-1, 1, -2, 0, 0, 0, 0}},
            {u"kPa", 1000, 1, {-1, 1, -2, 0, 0, 0, 0}},
            {u"Hz", 1, 1, {0, 0, -1, 0, 0, 0, 0}},
            {u"C", 1, 1, {0, 0, 1, 1, 0, 0, 0}},
            {u"V", 1, 1, {2, 1, -3, -1, 0, 0, 0}},
            {u"Ω", 1, 1, {2, 1, -3, -2, 0, 0, 0}},
            {u"L", 1, 1000, {3, 0, 0, 0, 0, 0, 0}},
            {u"mL", 1, 1'000'000, {3, 0, 0, 0, 0, 0, 0}},
        };
        QHash<QString, Unit> out;
        for (const Entry &e : entries)
            out.insert(QString::fromUtf16(e.symbol), Unit{e.numerator, e.denominator, e.dimension});
        return out;
    }();
    return units;
}

// Superscript digits and signs as ASCII.
QString plainExponents(const QString &text)
{
    // A character's position here is its digit value, so the order must stay 0 to 9.
    static const QString superscripts = QStringLiteral("⁰¹²³⁴⁵⁶⁷⁸⁹");
    QString out;
    bool inSuperscript = false;
    for (const QChar c : text) {
        const qsizetype digit = superscripts.indexOf(c);
        const bool sup = digit >= 0 || c == u'⁻';
        // One "^" opens a whole run: "s⁻²" becomes "s^-2", not "s^-^2".
        if (sup && !inSuperscript)
            out += u'^';
        inSuperscript = sup;
        if (digit >= 0)
            out += QChar(char16_t(u'0' + digit));
        else if (c == u'⁻')
            out += u'-';
        else
            out += c;
    }
    return out;
}

// Returns false on overflow; value then holds a wrapped product and must be dropped, as parse
// does.
bool multiply(qint64 &value, qint64 by)
{
    return !__builtin_mul_overflow(value, by, &value);
}

} // namespace

// Compares the whole text, with case: "km" is a symbol, "KM" and "km/h" are not.
bool isSymbol(const QString &text) { return table().contains(text); }

std::optional<Unit> parse(const QString &raw)
{
    const QString text = plainExponents(raw.trimmed());
    // Measured after the rewriting, so the added "^" signs count towards the 40.
    if (text.isEmpty() || text.size() > 40)
        return std::nullopt;
    Unit out;
    int sign = 1; // after "/", exponents count negative until the end
    qsizetype i = 0;
    bool expectUnit = true;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u' ' || c == u'·' || c == u'*' || c == u'⋅') {
            ++i;
            continue;
        }
        if (c == u'/') {
            // A slash needs a unit before it and may appear once: "/s" and "m/s/s" are refused.
            if (expectUnit || sign < 0)
                return std::nullopt;
            sign = -1;
            expectUnit = true;
            ++i;
            continue;
        }
        // The whole run of letters must be one symbol. "ms" is the millisecond and "m s" metre
        // times second, while "Nm" is refused.
        qsizetype j = i;
        while (j < text.size() && (text[j].isLetter() || text[j] == u'Ω'))
            ++j;
        if (j == i)
            return std::nullopt;
        const auto found = table().constFind(text.mid(i, j - i));
        if (found == table().constEnd())
            return std::nullopt;
        int exponent = 1;
        if (j < text.size() && text[j] == u'^') {
            qsizetype k = j + 1;
            if (k < text.size() && text[k] == u'{')
                ++k;
            const qsizetype start = k;
            if (k < text.size() && text[k] == u'-')
                ++k;
            while (k < text.size() && text[k].isDigit())
                ++k;
            bool ok = false;
            exponent = text.mid(start, k - start).toInt(&ok);
            // toInt fails on "" and "-", which catches "m^" and "m^-".
            if (!ok || exponent == 0 || exponent > 4 || exponent < -4)
                return std::nullopt;
            if (k < text.size() && text[k] == u'}')
                ++k;
            j = k;
        }
        // After a slash a written minus cancels out: "m/s^-1" gives time the exponent 1.
        exponent *= sign;
        for (int d = 0; d < 7; ++d)
            out.dimension[size_t(d)] += found->dimension[size_t(d)] * exponent;
        // A negative exponent multiplies by the inverted factor, so the result stays a fraction of
        // integers. "mm^3" gives 1/10^9; "mg^4" would need 10^24, past 64 bits, and is refused.
        for (int n = 0; n < std::abs(exponent); ++n) {
            const bool ok = exponent > 0 ? multiply(out.numerator, found->numerator) && multiply(out.denominator, found->denominator)
                                         : multiply(out.numerator, found->denominator) && multiply(out.denominator, found->numerator);
            if (!ok)
                return std::nullopt;
        }
        // Reducing after each symbol keeps later products small. "km/h" reaches 1000/3600, whose
        // gcd 200 leaves 5/18.
        const qint64 g = std::gcd(out.numerator, out.denominator);
        out.numerator /= g;
        out.denominator /= g;
        expectUnit = false;
        i = j;
    }
    // Still true after separators alone ("·") or a trailing slash ("m/").
    if (expectUnit)
        return std::nullopt;
    return out;
}

// Matches all seven exponents exactly, however the unit was written: "N·m" and "J" both give
// "energy".
QString nameOf(const Dimension &d, bool english)
{
    const struct {
        Dimension dimension;
        const char *es;
        const char *en;
    } names[] = {
        {{1, 0, 0, 0, 0, 0, 0}, "longitud", "length"},
        {{0, 1, 0, 0, 0, 0, 0}, "masa", "mass"},
        {{0, 0, 1, 0, 0, 0, 0}, "tiempo", "time"},
        {{2, 0, 0, 0, 0, 0, 0}, "área", "area"},
        {{3, 0, 0, 0, 0, 0, 0}, "volumen", "volume"},
        {{1, 0, -1, 0, 0, 0, 0}, "velocidad", "velocity"},
        {{1, 0, -2, 0, 0, 0, 0}, "aceleración", "acceleration"},
        {{1, 1, -2, 0, 0, 0, 0}, "fuerza", "force"},
        {{2, 1, -2, 0, 0, 0, 0}, "energía", "energy"},
        {{2, 1, -3, 0, 0, 0, 0}, "potencia", "power"},
        {{-1, 1, -2, 0, 0, 0, 0}, "presión", "pressure"},
        {{-3, 1, 0, 0, 0, 0, 0}, "densidad", "density"},
        {{0, 0, -1, 0, 0, 0, 0}, "frecuencia", "frequency"},
        {{1, 1, -1, 0, 0, 0, 0}, "cantidad de movimiento", "momentum"},
        {{0, 0, 1, 1, 0, 0, 0}, "carga eléctrica", "electric charge"},
        {{2, 1, -3, -1, 0, 0, 0}, "tensión eléctrica", "voltage"},
        {{2, 1, -3, -2, 0, 0, 0}, "resistencia eléctrica", "electrical resistance"},
    };
    for (const auto &n : names)
        if (n.dimension == d)
            return QString::fromUtf8(english ? n.en : n.es);
    return {};
}

// Splits the exponents by sign into two products. Force gives "length × mass/time^2"; frequency
// has nothing above the slash and gives "1/time".
QString spelledOut(const Dimension &d, bool english)
{
    // Both arrays must follow the order of the exponents in Dimension.
    static const char *es[] = {"longitud", "masa", "tiempo", "corriente", "temperatura", "cantidad de sustancia",
                               "intensidad luminosa"};
    static const char *en[] = {"length", "mass", "time", "current", "temperature", "amount of substance",
                               "luminous intensity"};
    QStringList up, down;
    for (int i = 0; i < 7; ++i) {
        const int e = d[size_t(i)];
        if (e == 0)
            continue;
        QString name = QString::fromUtf8(english ? en[i] : es[i]);
        if (std::abs(e) > 1)
            name += QStringLiteral("^%1").arg(std::abs(e));
        (e > 0 ? up : down) << name;
    }
    if (up.isEmpty() && down.isEmpty())
        return english ? QStringLiteral("no units") : QStringLiteral("sin unidades");
    const QString times = english ? QStringLiteral(" × ") : QStringLiteral(" × ");
    QString out = up.isEmpty() ? QStringLiteral("1") : up.join(times);
    if (!down.isEmpty())
        out += QStringLiteral("/") + down.join(times);
    return out;
}

} // namespace math_units
