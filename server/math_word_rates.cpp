/*
 * Turns a motion problem told in words into two written data and the formula for the third
 * quantity, and builds such a sentence back from the data. rateOf strips the LaTeX marks, walks
 * numbers and units with one regular expression, sums split times in seconds, and derives the
 * unknown from the two kinds it found. toldInWords goes the other way, picking one of three
 * sentences by the letter asked and writing quantities as plain text that rateOf can parse again.
 * The two share no state, so a change in how one writes a quantity must suit the other.
 */
#include "math_word_rates.h"

#include <QRegularExpression>

#include <map>
#include <vector>

namespace math_word_rates {

namespace {

enum class Kind { Length, Time, Speed };

// The symbol is both what goes into the LaTeX and what the choice between metres and kilometres
// compares, so it is the short form whatever word was written.
struct Unit {
    const char *symbol;
    Kind kind;
    qint64 seconds; // for times: the unit in seconds
};

// The units a rate problem is told in, and the words that spell them.
std::optional<Unit> unitOf(const QString &word)
{
    static const std::map<QString, Unit> units = {
        {QStringLiteral("km/h"), {"km/h", Kind::Speed, 0}}, {QStringLiteral("m/s"), {"m/s", Kind::Speed, 0}},
        {QStringLiteral("km"), {"km", Kind::Length, 0}},    {QStringLiteral("m"), {"m", Kind::Length, 0}},
        {QStringLiteral("h"), {"h", Kind::Time, 3600}},     {QStringLiteral("min"), {"min", Kind::Time, 60}},
        {QStringLiteral("s"), {"s", Kind::Time, 1}},
    };
    static const std::map<QString, QString> spelled = {
        {QStringLiteral("kilómetros"), QStringLiteral("km")}, {QStringLiteral("kilometros"), QStringLiteral("km")},
        {QStringLiteral("kilometres"), QStringLiteral("km")}, {QStringLiteral("kilometers"), QStringLiteral("km")},
        {QStringLiteral("metros"), QStringLiteral("m")},      {QStringLiteral("metres"), QStringLiteral("m")},
        {QStringLiteral("meters"), QStringLiteral("m")},      {QStringLiteral("horas"), QStringLiteral("h")},
        {QStringLiteral("hora"), QStringLiteral("h")},        {QStringLiteral("hours"), QStringLiteral("h")},
        {QStringLiteral("hour"), QStringLiteral("h")},        {QStringLiteral("minutos"), QStringLiteral("min")},
        {QStringLiteral("minutes"), QStringLiteral("min")},   {QStringLiteral("segundos"), QStringLiteral("s")},
        {QStringLiteral("seconds"), QStringLiteral("s")},
    };
    // Lower case first, so "Km" or "Horas" is found. A word in neither table gives none, the empty
    // one included, which is how rateOf refuses a number without a unit.
    const QString w = word.toLower();
    const auto s = spelled.find(w);
    const auto u = units.find(s == spelled.end() ? w : s->second);
    if (u == units.end())
        return std::nullopt;
    return u->second;
}

struct Quantity {
    double value; // a decimal as written, a time in seconds
    // For a joined time, the smallest unit written: "1 h 15 min" is kept as 4500 with min, which
    // lets timeLatex go down to minutes but not to seconds.
    Unit unit;
};

QString number(double v)
{
    // Trailing zeros go only while there is a point: "1.50" becomes "1.5", and "100.00" stops at
    // "100" instead of losing its own zeros.
    QString out = QString::number(v, 'f', 2);
    while (out.contains(u'.') && (out.endsWith(u'0') || out.endsWith(u'.')))
        out.chop(1);
    return out;
}

// A time as written in one unit: the larger one when its value stays within
// two decimals ("1 h 15 min" is 1.25 h), else the smaller one.
QString timeLatex(qint64 seconds, const Unit &smallest)
{
    // Sizes run from large to small and the first that fits wins. 4500 s gives 450000, a multiple
    // of 3600, so 1.25 h; 4800 s (1 h 20 min) gives 480000, which is not, so it becomes 80 min.
    for (const auto &[symbol, size] : {std::pair{"h", 3600}, std::pair{"min", 60}, std::pair{"s", 1}}) {
        // Never finer than the unit written: 1.125 h is 4050 s, which fails for hours, and minutes
        // are not tried, so the text comes back empty and rateOf gives none.
        if (size < smallest.seconds)
            break;
        if ((seconds * 100) % size == 0)
            return QStringLiteral("%1\\,\\mathrm{%2}").arg(number(double(seconds) / size), QString::fromLatin1(symbol));
    }
    return {};
}

} // namespace

std::optional<Rate> rateOf(const QString &statement)
{
    QString text = statement;
    // The spacing command becomes a space and the braces go, so "1{,}25\,\mathrm{h}" is read as
    // "1,25 h", just like plain words.
    text.remove(u'$').replace(QLatin1String("\\,"), QStringLiteral(" ")).replace(QLatin1String("\\mathrm"), QString());
    text.remove(u'{').remove(u'}');
    // A number with the unit after it, a unit alone ("en km/h"), or any other number.
    static const QRegularExpression token(
        QStringLiteral("(\\d+(?:[.,]\\d+)?)(?:\\s*([^\\W\\d_]+(?:/[^\\W\\d_]+)?))?|\\b(km/h|m/s)\\b"),
        QRegularExpression::UseUnicodePropertiesOption);
    std::vector<Quantity> found;
    std::optional<Unit> asked;
    bool timeBefore = false; // the quantity before was a time: "1 h 15 min" is one time
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A number takes the unit after it into group 2, so group 3 holds a speed unit standing
        // alone. It ends a run of time parts, and the last one found is kept.
        if (m.capturedLength(3) > 0) {
            asked = unitOf(m.captured(3));
            timeBefore = false;
            continue;
        }
        const std::optional<Unit> unit = unitOf(m.captured(2));
        // A number with no known unit ("2 coches") ends the reading instead of being skipped,
        // since it may be a datum the formula would leave out.
        if (!unit)
            return std::nullopt;
        const double value = QString(m.captured(1)).replace(u',', u'.').toDouble();
        if (value <= 0)
            return std::nullopt;
        if (unit->kind == Kind::Time) {
            const double seconds = value * double(unit->seconds);
            // Only a smaller unit in the next quantity continues a time: 1 h and 15 min give 3600
            // + 900 = 4500. Two times in the same unit stay apart and fail the test of kinds
            // below.
            if (timeBefore && found.back().unit.seconds > unit->seconds) {
                found.back().value += seconds;
                found.back().unit = *unit;
                continue;
            }
            found.push_back({seconds, *unit});
            timeBefore = true;
            continue;
        }
        found.push_back({value, *unit});
        timeBefore = false;
    }
    // Two different kinds out of three leave exactly one unknown, which the branches at the end
    // count on.
    if (found.size() != 2 || found[0].unit.kind == found[1].unit.kind)
        return std::nullopt;
    Rate r;
    // The pointers lead into found, which must not grow from here on.
    std::map<Kind, const Quantity *> by;
    for (const Quantity &q : found) {
        by[q.unit.kind] = &q;
        QString latex;
        if (q.unit.kind == Kind::Time) {
            // The tolerance absorbs the floating error of the product with the unit's seconds; a
            // time that is not a whole number of seconds is refused.
            const qint64 seconds = qint64(q.value + 0.5);
            if (std::abs(q.value - double(seconds)) > 1e-9 || (latex = timeLatex(seconds, q.unit)).isEmpty())
                return std::nullopt;
        } else {
            latex = QStringLiteral("%1\\,\\mathrm{%2}").arg(number(q.value), QString::fromLatin1(q.unit.symbol));
            // number() would round 12.345 km to two decimals, so such a value is refused rather
            // than altered.
            if (std::abs(number(q.value).toDouble() - q.value) > 1e-9)
                return std::nullopt;
        }
        r.givens << (q.unit.kind == Kind::Length ? QStringLiteral("d = ") : q.unit.kind == Kind::Time ? QStringLiteral("t = ")
                                                                                                        : QStringLiteral("v = "))
                        + latex;
    }
    // The result's unit: the one asked in when it is of the unknown's kind,
    // else the one the data are in.
    const bool metres = (by.count(Kind::Length) && QLatin1String(by[Kind::Length]->unit.symbol) == QLatin1String("m"))
                        || (by.count(Kind::Speed) && QLatin1String(by[Kind::Speed]->unit.symbol) == QLatin1String("m/s"));
    // The unit found alone can only be a speed, so it counts just when v is the unknown; otherwise
    // the data decide between metres and kilometres.
    if (!by.count(Kind::Speed)) {
        r.unknown = QStringLiteral("v");
        r.formula = QStringLiteral("v = \\frac{d}{t}");
        r.unit = asked && asked->kind == Kind::Speed ? QString::fromLatin1(asked->symbol) : metres ? QStringLiteral("m/s") : QStringLiteral("km/h");
    } else if (!by.count(Kind::Length)) {
        r.unknown = QStringLiteral("d");
        r.formula = QStringLiteral("d = v \\cdot t");
        r.unit = metres ? QStringLiteral("m") : QStringLiteral("km");
    } else {
        r.unknown = QStringLiteral("t");
        r.formula = QStringLiteral("t = \\frac{d}{v}");
        r.unit = metres ? QStringLiteral("s") : QStringLiteral("h");
    }
    return r;
}

std::optional<QString> toldInWords(const QString &unknown, const std::map<QString, QString> &told, const QString &unit,
                                   bool english, const QString &base)
{
    // Who moves, as the base says it: an article and one word before a verb
    // of moving, in the exercise's language.
    static const QRegularExpression mover(QStringLiteral(
        "^\\s*((?:un|una|el|la|a|an|the)\\s+[^\\W\\d_]+)\\s+(?:recorre|va|viaja|circula|avanza|corre|camina|nada|vuela|travels|moves|covers|goes|drives|rides|runs|walks|swims|flies)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch named = mover.match(base);
    const bool spanishBase = named.hasMatch() && QStringList{QStringLiteral("un"), QStringLiteral("una"), QStringLiteral("el"), QStringLiteral("la")}
                                                     .contains(named.captured(1).section(u' ', 0, 0).toLower());
    QString who = english ? QStringLiteral("A car") : QStringLiteral("Un coche");
    // The base's mover is taken only when its article is in the language being written; "un
    // ciclista" then opens a Spanish sentence as "Un ciclista", while an English one falls back to
    // the car.
    if (named.hasMatch() && spanishBase != english) {
        who = named.captured(1).simplified();
        who[0] = who[0].toUpper();
    }
    // Quantities in plain words, as such problems are told: "1,25 h".
    const auto at = [&](const char *letter) {
        // A letter that is not told gives an empty text, which the tests below take as a missing
        // datum.
        const auto it = told.find(QString::fromLatin1(letter));
        if (it == told.end())
            return QString();
        static const QRegularExpression unitIn(QStringLiteral("\\\\,\\\\mathrm\\{([^}]*)\\}"));
        return QString(it->second).replace(QLatin1String("{,}"), QStringLiteral(",")).replace(unitIn, QStringLiteral(" \\1"));
    };
    const QString &asked = unit;
    // All four values go in with one arg call, which fills the marks in a single pass; chained
    // calls would also search the text already inserted.
    if (unknown == QLatin1String("v") && !at("d").isEmpty() && !at("t").isEmpty())
        return (english ? QStringLiteral("%4 travels %1 in %2. What is its average speed in %3?")
                        : QStringLiteral("%4 recorre %1 en %2. ¿Cuál es su velocidad media en %3?"))
            .arg(at("d"), at("t"), asked, who);
    if (unknown == QLatin1String("d") && !at("v").isEmpty() && !at("t").isEmpty())
        return (english ? QStringLiteral("%4 moves at %1 for %2. How far does it go, in %3?")
                        : QStringLiteral("%4 va a %1 durante %2. ¿Qué distancia recorre, en %3?"))
            .arg(at("v"), at("t"), asked, who);
    if (unknown == QLatin1String("t") && !at("d").isEmpty() && !at("v").isEmpty())
        return (english ? QStringLiteral("%4 covers %1 at %2. How long does it take, in %3?")
                        : QStringLiteral("%4 recorre %1 a %2. ¿Cuánto tarda, en %3?"))
            .arg(at("d"), at("v"), asked, who);
    return std::nullopt;
}

} // namespace math_word_rates
