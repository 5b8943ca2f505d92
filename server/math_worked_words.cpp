/*
 * Reads school problems told in Spanish or English words and either works them out or rewrites
 * them with letters for another reader. Recognisers turn a statement into a Told (data, formula,
 * unknown, unit); toldOf takes the first that accepts and workTold puts the numbers into the
 * formula, has the algebra evaluate it and writes the steps. Right triangles and repeated
 * percentages are rewritten as new statements instead, while anyTriangle starts from data that
 * already have letters. A recogniser that finds an extra number, a missing one or two possible
 * readings gives none rather than choose. Both solving routes take their values from
 * valueAndNumber, which checks them before they are shown.
 */
#include "math_worked_words.h"

#include "math_check_lines.h"
#include "math_check_reading.h"
#include "math_check_sets.h"
#include "math_word_rates.h"
#include "math/math_units.h"

#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace math_worked_words {

namespace {

using math_notation::Tree;
using namespace math_tree;

// Keys of the sentences that explain a step. A new key needs its pair of sentences in the table of
// say, whose lookup with at() throws std::out_of_range for a key that is not there.
enum class Say { Data, Rate, Proportion, SameRate, Change, Substitute, Sines, Cosines, AngleSum, TwoKinds, Eliminate, AverageSpeed };

QString say(Say what, bool english)
{
    // Built once, on the first call, and kept as UTF-8 bytes, Spanish first and English second;
    // fromUtf8 below is what keeps the accents and the degree sign whole.
    static const std::map<Say, std::pair<const char *, const char *>> table = {
        {Say::Data, {"Los datos del enunciado.", "The data of the statement."}},
        {Say::Rate, {"Distancia, velocidad y tiempo se relacionan por v = d/t.", "Distance, speed and time are related by v = d/t."}},
        {Say::SameRate, {"Al mismo ritmo, lo que se pide es proporcional: lo que corresponde a una unidad por las unidades pedidas.",
                          "At the same rate the quantity asked is proportional: its amount for one unit times the units asked."}},
        {Say::Proportion, {"El precio es proporcional a la cantidad: el precio de una unidad por las unidades pedidas.",
                           "The price is proportional to the amount: the price of one unit times the units asked."}},
        {Say::AverageSpeed, {"La velocidad media es la distancia total entre el tiempo total, no la media de las velocidades: cada tramo dura "
                              "su distancia entre su velocidad.",
                              "The average speed is the total distance over the total time, not the mean of the speeds: each leg takes its "
                              "distance over its speed."}},
        {Say::Change, {"La vuelta es lo pagado menos lo que cuesta la compra.", "The change is what was paid minus the cost."}},
        {Say::Substitute, {"Se sustituyen los datos y se opera.", "Put the data in and work it out."}},
        {Say::Sines, {"Teorema del seno: cada lado es proporcional al seno del ángulo opuesto.",
                      "Sine rule: each side is proportional to the sine of the opposite angle."}},
        {Say::Cosines, {"Teorema del coseno, con el ángulo comprendido entre los dos lados conocidos.",
                        "Cosine rule, with the angle between the two known sides."}},
        {Say::AngleSum, {"Los ángulos de un triángulo suman 180°.", "The angles of a triangle add up to 180°."}},
        {Say::TwoKinds, {"Con $x$ de la clase que se pide e $y$ de la otra: cuántos hay en total y cuánto suman.",
                         "With $x$ of the kind asked and $y$ of the other: how many there are in all and what they add up to."}},
        {Say::Eliminate, {"Se sustituye $y = n - x$ en la segunda ecuación y se despeja $x$.",
                          "Put $y = n - x$ into the second equation and solve for $x$."}},
    };
    const auto &[es, en] = table.at(what);
    return QString::fromUtf8(english ? en : es);
}

// A number as written ("7,50", "1.25") exactly.
Tree exactNumber(QString written)
{
    // The decimal comma becomes a point first, so one search serves both ways of writing a number.
    written.replace(u',', u'.');
    const qsizetype point = written.indexOf(u'.');
    QString exact = written;
    // The digits without the point go over a power of ten with one zero for each decimal: "7,50"
    // has its point at 1 and size 4, so 4 - 1 - 1 = 2 zeros and the text "750/100". A whole number
    // has no point and stays as it is. The fraction keeps the sum exact, which a binary double
    // would not do for 0.1.
    if (point >= 0) {
        exact.remove(u'.');
        exact += u'/' + QStringLiteral("1") + QString(written.size() - point - 1, u'0');
    }
    return Tree(json::Array{Tree("n"), json::val(exact)});
}

// A rate unit in base units (a length in metres, a time in seconds); 1 for
// any other unit.
Tree baseFactor(const QString &unit)
{
    // 1 km/h is 1000 m in 3600 s, that is 5/18 m/s. Metres, seconds and m/s are already base
    // units, so the fallback of 1 is right for them; a new rate unit that is not a base unit must
    // be added here or it would count as one.
    static const std::map<QString, const char *> factors = {{QStringLiteral("km"), "1000"}, {QStringLiteral("min"), "60"},
                                                            {QStringLiteral("h"), "3600"}, {QStringLiteral("km/h"), "5/18"}};
    const auto f = factors.find(unit);
    return Tree(json::Array{Tree("n"), json::val(f == factors.end() ? "1" : f->second)});
}

// A datum of a problem in words: its letter, its number as written and its
// unit (a unit of the rate table, a currency, or none).
struct Datum {
    // Has to be the letter the formula uses, subscript included ("d_1"), since workTold
    // substitutes by it.
    QString letter;
    // Still text, with a comma or a point, so that it can be shown as given and read exactly by
    // exactNumber.
    QString number;
    QString unit;
};

// What a recogniser hands to workTold: enough to write the steps and to compute the value without
// going back to the statement. The letters in data must cover those on the last side of formula,
// or the value would not come out as a constant.
struct Told {
    std::vector<Datum> data;
    QString system;  // the equations the formula comes from, when there are
    QString formula; // "v = \frac{d}{t}"
    QString unknown;
    QString unit;    // the unit the value is given in
    // When set, workTold brings the data to base units, takes the result back to unit, and units
    // are written with \mathrm. When not set the numbers go in as they stand and the unit is a
    // label.
    bool rate = false;
    // The sentence beside the formula step. The default suits v = d/t, so rateTold leaves it; the
    // other recognisers set their own.
    Say why = Say::Rate;
};

// Takes out the LaTeX marks that would come between a number and its word.
QString plainText(const QString &statement)
{
    // The escaped dollar has to go first: it is money and becomes a word that currency knows. Were
    // the bare signs removed before it, the sign of the money would be lost and a lone backslash
    // left. The thin space becomes a plain one, so "3\,kg" reads as "3 kg".
    QString text = statement;
    text.replace(QLatin1String("\\$"), QStringLiteral(" dollars ")).remove(u'$').replace(QLatin1String("\\,"), QStringLiteral(" "));
    return text;
}

// Counts the numbers of a text, "7,50" being one. The recognisers compare it with how many numbers
// they can place, so that a statement with a figure they would ignore is refused instead of worked
// out without it.
int numbersIn(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("\\d+(?:[.,]\\d+)?"));
    int n = 0;
    for (auto it = number.globalMatch(text); it.hasNext(); it.next())
        ++n;
    return n;
}

// The pattern is anchored at both ends, so the whole word must be the currency: "libras" is one,
// "libros" is not, and neither is an empty capture. That last case lets callers pass an optional
// group straight in.
bool currency(const QString &word)
{
    static const QRegularExpression money(QStringLiteral("^(?:euros?|€|dollars?|d[oó]lar(?:es)?|pesos?|pounds?|libras?)$"),
                                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return money.match(word).hasMatch();
}

// Adapts what math_word_rates reads to a Told, taking each given apart again into letter, number
// and unit.
std::optional<Told> rateTold(const QString &statement)
{
    const std::optional<math_word_rates::Rate> rate = math_word_rates::rateOf(statement);
    if (!rate)
        return std::nullopt;
    // The form expected is like "d = 240\,\mathrm{km}": one letter, digits with a point, a unit in
    // \mathrm. A given in another form refuses the whole statement, because its letter would be
    // left without a value in the formula.
    static const QRegularExpression given(QStringLiteral("^(\\w)\\s*=\\s*([\\d.]+)\\\\,\\\\mathrm\\{([^}]*)\\}$"));
    Told t;
    for (const QString &g : rate->givens) {
        const QRegularExpressionMatch m = given.match(g.trimmed());
        if (!m.hasMatch())
            return std::nullopt;
        t.data.push_back({m.captured(1), m.captured(2), m.captured(3)});
    }
    t.formula = rate->formula;
    t.unknown = rate->unknown;
    t.unit = rate->unit;
    t.rate = true;
    return t;
}

// "Si 3 cuadernos cuestan 7,50 euros, ¿cuánto cuestan 8 cuadernos?": two
// amounts of the same thing and the price of the first, the price of the
// second asked. A price in money only: it is proportional to the amount.
std::optional<Told> proportionTold(const QString &statement)
{
    const QString text = plainText(statement);
    // A number and the word right after it, made of letters of any script. The class [^\W\d_] is
    // "a word character that is neither digit nor underscore", so the unit stops before the next
    // figure.
    static const QRegularExpression counted(QStringLiteral("(\\d+(?:[.,]\\d+)?)\\s*(€|[^\\W\\d_]+)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression asked(QStringLiteral("cu[aá]nto|how much|what (?:do|does|will)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression howMany(QStringLiteral("\\bhow many\\b"), QRegularExpression::CaseInsensitiveOption);
    // Three numbers exactly: two amounts and one price or quantity. A fourth would be a condition
    // that the rule of three does not take into account.
    if (numbersIn(text) != 3 || !(asked.match(text).hasMatch() || howMany.match(text).hasMatch()))
        return std::nullopt;
    std::vector<std::pair<QString, QString>> found;
    // Kept beside the lower-case copies because the case of a unit symbol matters to math_units
    // and to what is shown, while the comparison of nouns must not depend on it.
    QStringList written; // the units as written ("L")
    for (auto it = counted.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        found.emplace_back(m.captured(1), m.captured(2).toLower());
        written << m.captured(2);
    }
    // Fewer than three means that some number has no word after it, so its part in the problem is
    // unknown.
    if (found.size() != 3)
        return std::nullopt;
    // One stem for a noun's singular and plural ("cuaderno", "cuadernos").
    const auto stem = [](QString w) {
        // The plural s goes, then one more letter, but at least three are left: "cuadernos" and
        // "cuaderno" both give "cuadern", "boxes" and "box" both give "box", and "pens" gives
        // "pen" because of the minimum. A shorter word such as "km" is left whole.
        if (w.endsWith(u's'))
            w.chop(1);
        return w.left(std::max<qsizetype>(3, w.size() - 1));
    };
    // Index of the price in found: -1 while there is none, 0 to 2 when there is just one, and 3 as
    // a mark for several amounts of money, which the range test further down refuses.
    int price = -1;
    for (int i = 0; i < 3; ++i)
        if (currency(found[size_t(i)].second))
            price = price < 0 ? i : 3;
    // Else a quantity at the same rate ("Un coche recorre 150 km en 2 h. A
    // la misma velocidad, ¿cuántos km recorre en 5 h?"): measured in units,
    // the one whose unit the other two do not share is the "price". Said
    // so, as the same rate: other pairs (workers and days) are not
    // proportional.
    static const QRegularExpression sameRate(QStringLiteral(
        "\\b(?:a la misma velocidad|al mismo ritmo|a ritmo constante|a velocidad constante|at the same (?:speed|rate|pace)|"
        "at a constant (?:speed|rate|pace))\\b"), QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    bool rate = false;
    if (price < 0 && sameRate.match(text).hasMatch()) {
        // Compares each quantity with the other two, going round with % 3. In 150 km, 2 h, 5 h the
        // test holds at i = 0: both others are in h and km differs. It can hold for one i at most,
        // since two equal units and a different one leave a single odd one out.
        for (int i = 0; i < 3; ++i) {
            const QString &u = found[size_t(i)].second, &v = found[size_t((i + 1) % 3)].second, &w = found[size_t((i + 2) % 3)].second;
            if (v == w && u != v && math_units::parse(written[i]) && math_units::parse(written[(i + 1) % 3]))
                price = i;
        }
        rate = price >= 0;
    }
    // "How many" of a price's things is no price ("how many can I buy").
    if (price < 0 || price > 2 || (!rate && !asked.match(text).hasMatch()))
        return std::nullopt;
    // The two amounts in the order of the text, which matters: the first goes with the price and
    // becomes n, the second is the one asked about and becomes m.
    std::vector<std::pair<QString, QString>> amounts;
    for (int i = 0; i < 3; ++i)
        if (i != price)
            amounts.push_back(found[size_t(i)]);
    // The price comes with the first amount, the second is asked (a rate's
    // quantity may come first: "150 km en 2 h").
    if (stem(amounts[0].second) != stem(amounts[1].second) || (price == 0 && !rate))
        return std::nullopt;
    Told t;
    t.unit = rate ? written[price] : found[size_t(price)].second;
    // The entry after the price, going round, is one of the two amounts, and at the same rate both
    // have the same unit. Money problems count things, so their amounts carry no unit.
    const QString amountUnit = rate ? written[(price + 1) % 3] : QString();
    // proportionAsked takes these by position (n, p, m), so their order must not change without
    // it.
    t.data = {{QStringLiteral("n"), amounts[0].first, amountUnit},
              {QStringLiteral("p"), found[size_t(price)].first, t.unit},
              {QStringLiteral("m"), amounts[1].first, amountUnit}};
    // With 3 notebooks at 7,50 and 8 asked, x = 7.50 · 8 / 3 = 20; with 150 km in 2 h and 5 h
    // asked, x = 150 · 5 / 2 = 375. The field rate stays false even in the second case: the unit
    // of n and m cancels and x comes out in the unit of p, so nothing has to be converted.
    t.formula = QStringLiteral("x = \\frac{p \\cdot m}{n}");
    t.unknown = QStringLiteral("x");
    t.why = rate ? Say::SameRate : Say::Proportion;
    return t;
}

} // namespace

// Gives the same rule of three as proportionTold but as one LaTeX expression with the numbers in
// place, p · m over n: "\frac{7.50 \cdot 8}{3}" for the notebooks, or "\frac{150\,\mathrm{km}
// \cdot 5\,\mathrm{h}}{2\,\mathrm{h}}" for the car.
std::optional<QString> proportionAsked(const QString &statement)
{
    const std::optional<Told> t = proportionTold(statement);
    if (!t || t->data.size() != 3)
        return std::nullopt;
    // Money is a number; a quantity at the same rate has its units.
    const auto quantity = [&t](const Datum &d) {
        const QString number = QString(d.number).replace(u',', u'.');
        return t->why == Say::SameRate ? QStringLiteral("%1\\,\\mathrm{%2}").arg(number, d.unit) : number;
    };
    return QStringLiteral("\\frac{%1 \\cdot %2}{%3}").arg(quantity(t->data[1]), quantity(t->data[2]), quantity(t->data[0]));
}

namespace {

// "Buys 4 pens at 1.25 dollars each and pays with a 10-dollar bill. How
// much change?": the change is what was paid minus the amount times the
// price of one.
std::optional<Told> changeTold(const QString &statement)
{
    const QString text = plainText(statement);
    // Count, up to 40 characters without a digit, "at" or "a", price, an optional currency and a
    // closing "each" or "cada uno". The closing words are required: they are what says that the
    // price is for one thing and not for the lot.
    static const QRegularExpression each(QStringLiteral(
        "(\\d+)\\s+[^\\d]{1,40}?\\s(?:at|a)\\s+(\\d+(?:[.,]\\d+)?)\\s*(€|[^\\W\\d_]+)?\\s*(?:each|cada\\s+un[oa]|la\\s+unidad|por\\s+unidad)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression paid(QStringLiteral(
        "(?:pays?|paid|paga|pag[oó])\\s+(?:with\\s+|con\\s+)?(?:an?\\s+|un\\s+)?(?:billete\\s+de\\s+)?(\\d+(?:[.,]\\d+)?)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression asked(QStringLiteral("\\bchange\\b|\\bcambio\\b|\\bvueltas?\\b|devuelven"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch e = each.match(text), p = paid.match(text);
    // The count, the price and the payment account for the three numbers allowed. Besides both
    // patterns, a word for the change must appear, since the same data could go with another
    // question.
    if (numbersIn(text) != 3 || !e.hasMatch() || !p.hasMatch() || !asked.match(text).hasMatch())
        return std::nullopt;
    // The word after the price may be missing or may not be money; the unit is then empty and the
    // values are written bare.
    const QString unit = currency(e.captured(3)) ? e.captured(3).toLower() : QString();
    Told t;
    t.data = {{QStringLiteral("n"), e.captured(1), {}}, {QStringLiteral("p"), e.captured(2), unit}, {QStringLiteral("b"), p.captured(1), unit}};
    // For 4 pens at 1.25 paid with 10: x = 10 - 4 · 1.25 = 5.
    t.formula = QStringLiteral("x = b - n \\cdot p");
    t.unknown = QStringLiteral("x");
    t.unit = unit;
    t.why = Say::Change;
    return t;
}

// "Adult tickets cost 8 dollars and child tickets 5 dollars; 20 tickets were
// sold for 130 dollars. How many adult tickets?": two prices, a count and a
// total; the kind asked is the one whose own words the question repeats.
std::optional<Told> twoKindsTold(const QString &statement)
{
    const QString text = plainText(statement);
    static const QRegularExpression numberAndWord(QStringLiteral("(\\d+(?:[.,]\\d+)?)\\s*(€|[^\\W\\d_]+)?"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression word(QStringLiteral("[^\\W\\d_]+"), QRegularExpression::UseUnicodePropertiesOption);
    // Words that may stand beside either price or in the question without telling the two kinds
    // apart. Left in, a shared "cost" or "many" could make a kind look as if the question named
    // it.
    static const QStringList common = {
        QStringLiteral("and"), QStringLiteral("y"), QStringLiteral("the"), QStringLiteral("las"), QStringLiteral("los"), QStringLiteral("la"),
        QStringLiteral("el"), QStringLiteral("de"), QStringLiteral("del"), QStringLiteral("of"), QStringLiteral("a"), QStringLiteral("an"),
        QStringLiteral("cost"), QStringLiteral("costs"), QStringLiteral("cuestan"), QStringLiteral("cuesta"), QStringLiteral("each"),
        QStringLiteral("cada"), QStringLiteral("for"), QStringLiteral("por"), QStringLiteral("how"), QStringLiteral("many"),
        QStringLiteral("cuántas"), QStringLiteral("cuántos"), QStringLiteral("se"), QStringLiteral("were"), QStringLiteral("was")};
    // The distinct words of a piece in lower case, without the common ones and the currencies. A
    // set, because the kinds are told apart below by differences and intersections.
    const auto wordsOf = [&](const QString &piece) {
        QSet<QString> out;
        for (auto it = word.globalMatch(piece); it.hasNext();)
            if (const QString w = it.next().captured(0).toLower(); !common.contains(w) && !currency(w))
                out.insert(w);
        return out;
    };
    // Besides the number, the span it takes in the text with its word: the pieces between spans
    // are where the names of the two kinds are looked for.
    struct Found {
        QString number;
        bool money;
        qsizetype start, end;
    };
    std::vector<Found> found;
    for (auto it = numberAndWord.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        found.push_back({m.captured(1), currency(m.captured(2)), m.capturedStart(), m.capturedEnd()});
    }
    // Positions in found, split by whether the word after the number is money. Both lists keep the
    // order of the text, which is what tells prices from total.
    std::vector<size_t> money, counts;
    for (size_t i = 0; i < found.size(); ++i)
        (found[i].money ? money : counts).push_back(i);
    if (found.size() != 4 || money.size() != 3 || counts.size() != 1)
        return std::nullopt;
    // The total is the last amount of money; the prices the two before it.
    const Found &first = found[money[0]], &second = found[money[1]], &total = found[money[2]], &count = found[counts[0]];
    // The count must come after both prices; it may stand before or after the total. Otherwise the
    // text before each price could not be taken as the name of its kind.
    if (!(first.end <= second.start && count.start > second.end))
        return std::nullopt;
    // Where the question starts: the last "¿", or the last full stop or semicolon followed by a
    // space, whichever is later. With neither, both searches give -1, which the next test refuses,
    // as it does a question that begins before the total has been told.
    const qsizetype ask = std::max(text.lastIndexOf(u'¿'), text.lastIndexOf(QRegularExpression(QStringLiteral("[.;]\\s"))));
    if (ask < total.end)
        return std::nullopt;
    // For the tickets, own1 = {adult, tickets} - {child, tickets} = {adult} and own2 = {child}.
    // The words between the second price and the question, here tickets and sold, are generic:
    // they name both kinds together, so they do not count when found in the question.
    const QSet<QString> own1 = wordsOf(text.left(first.start)) - wordsOf(text.mid(first.end, second.start - first.end)),
                        own2 = wordsOf(text.mid(first.end, second.start - first.end)) - wordsOf(text.left(first.start)),
                        generic = wordsOf(text.mid(second.end, ask - second.end)), question = wordsOf(text.mid(ask));
    const bool asksFirst = !((own1 - generic) & question).isEmpty(), asksSecond = !((own2 - generic) & question).isEmpty();
    // Equal means that the question names both kinds or neither, so which one is x cannot be
    // decided.
    if (asksFirst == asksSecond)
        return std::nullopt;
    const QString unit = text.mid(total.start, total.end - total.start).section(QRegularExpression(QStringLiteral("\\s+")), 1).toLower();
    Told t;
    const Found &asked = asksFirst ? first : second, &other = asksFirst ? second : first;
    // The kind asked takes p and the other q, whichever came first in the text, so x is the count
    // asked. The total count has to stay first: workTold reads data[0] as the upper limit of the
    // answer.
    t.data = {{QStringLiteral("n"), count.number, {}}, {QStringLiteral("p"), asked.number, unit}, {QStringLiteral("q"), other.number, unit},
              {QStringLiteral("t"), total.number, unit}};
    t.system = QStringLiteral("x + y = n,\\; p x + q y = t");
    // Comes from putting y = n - x into the second equation: p x + q n - q x = t. With 20 tickets
    // for 130 at 8 and 5, x = (130 - 5 · 20) / (8 - 5) = 10 adult tickets.
    t.formula = QStringLiteral("x = \\frac{t - q n}{p - q}");
    t.unknown = QStringLiteral("x");
    t.why = Say::Eliminate;
    return t;
}

// "Recorre 240 km a 80 km/h y después 150 km a 100 km/h; ¿cuál es su
// velocidad media?": the whole distance over the whole time, never the mean
// of the speeds. Two legs, each distance followed by its speed, or one
// distance covered twice (going and coming back, or up and down) at two
// speeds. Lengths in km or m, both speeds in one unit, no other number.
std::optional<Told> averageSpeedTold(const QString &statement)
{
    const QString text = plainText(statement);
    static const QRegularExpression average(QStringLiteral("velocidad (?:media|promedio)|rapidez media|average speed"),
                                            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // The longer units stand before "km" and "m", and no letter, digit or slash may follow, so "80
    // km/h" is not read as 80 km nor "5 min" as 5 m.
    static const QRegularExpression quantity(QStringLiteral("(\\d+(?:[.,]\\d+)?)\\s*(km/h|m/s|km|m)(?![\\w/])"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression twice(QStringLiteral(
        "\\b(?:vuelve|vuelta|regresa|regreso|baja|bajada|desciende|returns?|returning|comes back|round trip|goes back|down|downhill)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!average.match(text).hasMatch())
        return std::nullopt;
    std::vector<Datum> found;
    for (auto it = quantity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        found.push_back({{}, m.captured(1), m.captured(2)});
    }
    // Each number of the statement must be one of these lengths or speeds, so a time or a number
    // of stops refuses it. The lower limit of three also guarantees that found[1], read just
    // below, exists.
    if (numbersIn(text) != int(found.size()) || found.size() < 3 || found.size() > 4)
        return std::nullopt;
    const auto speed = [&found](size_t i) { return found[i].unit.contains(u'/'); };
    Told t;
    t.rate = true;
    t.unknown = QStringLiteral("v_m");
    // In both layouts accepted below the second quantity is the first speed, so the answer is
    // given in that unit and the other speed must share it.
    t.unit = found[1].unit;
    t.why = Say::AverageSpeed;
    // Distance, speed, distance, speed. For 240 km at 80 and 150 km at 100 the times are 3 h and
    // 1.5 h, so v_m = 390 / 4.5 ≈ 86.67 km/h. The distances may differ in unit, since both are
    // brought to metres.
    if (found.size() == 4 && !speed(0) && speed(1) && !speed(2) && speed(3) && found[3].unit == t.unit) {
        found[0].letter = QStringLiteral("d_1"), found[1].letter = QStringLiteral("v_1");
        found[2].letter = QStringLiteral("d_2"), found[3].letter = QStringLiteral("v_2");
        // The middle side, with t_1 and t_2, is there for the reader. Those letters have no datum,
        // so the side that is computed, the last one, must be written with the d and v letters
        // alone.
        t.formula = QStringLiteral("v_m = \\frac{d_1 + d_2}{t_1 + t_2} = \\frac{d_1 + d_2}{\\frac{d_1}{v_1} + \\frac{d_2}{v_2}}");
    } else if (found.size() == 3 && !speed(0) && speed(1) && speed(2) && found[2].unit == t.unit && twice.match(text).hasMatch()) {
        // One distance covered at two speeds, accepted just when a word tells of the way back or
        // down. With 60 km at 30 and then at 60 the times are 2 h and 1 h, so v_m = 120 / 3 = 40
        // and not the mean, 45.
        found[0].letter = QStringLiteral("d"), found[1].letter = QStringLiteral("v_1"), found[2].letter = QStringLiteral("v_2");
        t.formula = QStringLiteral("v_m = \\frac{2d}{t_1 + t_2} = \\frac{2d}{\\frac{d}{v_1} + \\frac{d}{v_2}}");
    } else {
        return std::nullopt;
    }
    t.data = found;
    return t;
}

// The first recogniser that accepts decides, so the order is part of the result: the average speed
// is tried before the plain v = d/t reading, and the two kinds, with the loosest use of words,
// come last.
std::optional<Told> toldOf(const QString &statement)
{
    if (std::optional<Told> t = averageSpeedTold(statement))
        return t;
    if (std::optional<Told> t = rateTold(statement))
        return t;
    if (std::optional<Told> t = proportionTold(statement))
        return t;
    if (std::optional<Told> t = changeTold(statement))
        return t;
    return twoKindsTold(statement);
}

// A measure is set upright with \mathrm and a currency or other word with \text. The thin space
// belongs to the unit, so a value without one ends cleanly at its number.
QString unitLatex(const QString &unit, bool rate)
{
    if (unit.isEmpty())
        return {};
    return rate ? QStringLiteral("\\,\\mathrm{%1}").arg(unit) : QStringLiteral("\\,\\text{%1}").arg(unit);
}

// A value to the places asked: whole, exact to them ("="), or rounded ("\approx").
QString shownValue(double number, int decimals, bool english, bool &rounded)
{
    // Moves the wanted places in front of the point and asks whether something is left after it;
    // the tolerance absorbs the error of the double. 86.6667 to 2 places gives 8666.67, so it is
    // rounded; 7.5 gives 750, so it is exact.
    const double scaled = number * std::pow(10.0, decimals);
    rounded = std::abs(scaled - std::round(scaled)) > 1e-6;
    if (std::abs(number - std::round(number)) < 1e-9)
        return QString::number(std::llround(number));
    // 7.5 is written "7.50" and then trimmed to "7.5". A rounded value keeps its zeros, as in
    // "3.10", because they show to which place it was rounded.
    QString shown = QString::number(number, 'f', decimals);
    if (!rounded)
        while (shown.endsWith(u'0'))
            shown.chop(1);
    // The braces stop LaTeX from putting a space after the decimal comma, as it does after a comma
    // in a list.
    return english ? shown : shown.replace(u'.', QStringLiteral("{,}"));
}

// The exact value of e and its number, or none.
std::optional<std::pair<Tree, double>> valueAndNumber(const Tree &e, Jobs &jobs)
{
    // Jobs are queued and have an answer after run, so the exact value and the decimal one travel
    // in one batch, and the comparison, which needs the exact value, in a second.
    const size_t exact = jobs.value(e);
    const size_t numeric = jobs.add(json::Object{{"op", "numeric"}, {"e", e}});
    jobs.run();
    const std::optional<Tree> v = jobs.valueOf(exact);
    const json::Value *n = jobs.field(numeric, "value");
    if (!v || !isConstant(*v) || !n || !n->is_double() || !std::isfinite(n->get_double()))
        return std::nullopt;
    // The value has to be proved equal to the expression it came from. An answer that is not a
    // plain true, undecided ones included, discards the value, so callers show nothing that was
    // not confirmed.
    const size_t same = jobs.equal(*v, e);
    jobs.run();
    if (!jobs.isTrue(same))
        return std::nullopt;
    return std::pair{*v, n->get_double()};
}

// The expression to compute from a formula: the last side of its chain. "v = \frac{d}{t}" gives
// the fraction, a formula with several equals signs its final form, and a bare expression such as
// "\pi - A - B" itself.
std::optional<Tree> rightSide(const QString &formula)
{
    const std::optional<math_notation::Formula> read = math_check_lines::readFormula(formula);
    if (!read || read->chain.empty() || read->chain.back().size() != 1)
        return std::nullopt;
    const auto &sides = read->chain.back().front().sides;
    return math_check_reading::forAlgebra(sides.back(), {});
}

std::optional<math_worked::Worked> workTold(const Told &t, bool english, Jobs &jobs)
{
    std::optional<Tree> e = rightSide(t.formula);
    if (!e)
        return std::nullopt;
    std::map<QString, Tree> values;
    QStringList data;
    for (const Datum &d : t.data) {
        // In a rate problem 240 km goes in as 240 · 1000 and 3 h as 3 · 3600, so that mixed units
        // can be combined by the formula. The step that lists the data, written below, keeps the
        // numbers and units of the statement.
        values[d.letter] = t.rate ? math_notation::node("*", {exactNumber(d.number), baseFactor(d.unit)}) : exactNumber(d.number);
        QString written = d.number;
        written.replace(u',', u'.');
        data << d.letter + QStringLiteral(" = ") + (english ? written : QString(written).replace(u'.', QStringLiteral("{,}")))
                    + unitLatex(d.unit, t.rate);
    }
    Tree asked = substituted(*e, values);
    // Takes the result from base units back to the unit asked. With 240 km in 3 h: 240000 / 10800
    // = 22.22… m/s, and divided by 5/18 it is 80 km/h. Without it the number would be in m/s
    // beside the label km/h.
    if (t.rate)
        asked = math_notation::node("/", {asked, baseFactor(t.unit)});
    const std::optional<std::pair<Tree, double>> v = valueAndNumber(asked, jobs);
    if (!v)
        return std::nullopt;
    bool rounded = false;
    const QString shown = shownValue(v->second, 2, english, rounded);
    // A count is a whole number no larger than the total count.
    if (!t.system.isEmpty() && (v->second < 0 || v->second > t.data[0].number.toDouble() || std::abs(v->second - std::round(v->second)) > 1e-9))
        return std::nullopt;
    math_worked::Worked w;
    w.result = t.unknown + (rounded ? QStringLiteral(" \\approx ") : QStringLiteral(" = ")) + shown + unitLatex(t.unit, t.rate);
    // The steps go from data to result: the data, the system if the problem has one, the formula
    // with its reason, and the value.
    w.steps.emplace_back(data.join(QStringLiteral(",\\; ")), say(Say::Data, english));
    if (!t.system.isEmpty())
        w.steps.emplace_back(t.system, say(Say::TwoKinds, english));
    w.steps.emplace_back(t.formula, say(t.why, english));
    w.steps.emplace_back(w.result, say(Say::Substitute, english));
    return w;
}

// The formula of a triangle's side or angle asked, from the data it has
// (sides lower case, angles upper case), and why; none when they do not fix it.
std::optional<std::pair<QString, Say>> triangleFormula(const QString &q, const std::map<QString, Tree> &values, int sides, int angles)
{
    // Side and opposite angle share their letter, lower and upper case, so others holds the two
    // sides that are not q, or not opposite q when q is an angle. The formulas depend on that
    // pairing.
    const QString all = QStringLiteral("abc");
    const QString low = q.toLower();
    QStringList others;
    for (const QChar c : all)
        if (QString(c) != low)
            others << QString(c);
    if (q[0].isLower()) {
        // The caller has put the third angle into values by now, though angles still counts those
        // given. So the side given, whichever it is, has its opposite angle known, and a = b sin A
        // / sin B can be written from it.
        if (angles >= 2) {
            // A side known with its opposite angle.
            for (const QString &s : others)
                if (values.count(s) && values.count(s.toUpper()))
                    return std::pair{QStringLiteral("\\frac{%1 \\sin %2}{\\sin %3}").arg(s, q.toUpper(), s.toUpper()), Say::Sines};
            return std::nullopt;
        }
        // Two sides serve here just when the angle known is the one opposite the side asked, that
        // is, between the two others. With another angle the data may fit two triangles, so no
        // formula is given.
        if (sides == 2 && values.count(q.toUpper()) && values.count(others[0]) && values.count(others[1]))
            return std::pair{QStringLiteral("\\sqrt{%1^2 + %2^2 - 2 %1 %2 \\cos %3}").arg(others[0], others[1], q.toUpper()), Say::Cosines};
        return std::nullopt;
    }
    // An angle is asked with the three sides known: for sides 3, 4, 5 the one opposite 5 has
    // cosine (9 + 16 - 25) / 24 = 0, so it is 90°.
    if (sides == 3)
        return std::pair{QStringLiteral("\\arccos\\frac{%1^2 + %2^2 - %3^2}{2 %1 %2}").arg(others[0], others[1], low), Say::Cosines};
    return std::nullopt;
}

} // namespace

// Writes a percentage repeated over several periods as that many single changes, the form in which
// the reader of percentages can chain them. "grows 5% per year for 3 years" becomes "grows 5 %.
// grows 5 %. grows 5 %", and the text around it is untouched.
QString periodsSpelledOut(const QString &statement)
{
    static const QRegularExpression repeated(QStringLiteral(
        "([^\\W\\d_]+)\\s+(?:(?:by|un|en un)\\s+)?(\\d+(?:[.,]\\d+)?)\\s*(?:\\\\?%|por ciento|percent)\\s*(?:a|per|each|al|por|cada)\\s+"
        "(?:year|año|month|mes|day|día)\\w*\\s+(?:for|during|durante)\\s+(\\d+)\\s+(?:years|años|months|meses|days|días)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString text = statement;
    const QRegularExpressionMatch m = repeated.match(text);
    // Zero when the pattern is not there, and also when the number is too big for toInt. Both fall
    // under the lower limit of the next test, which returns the statement as it came; a single
    // period needs no repeating, and more than 12 are not written out.
    const int times = m.hasMatch() ? m.captured(3).toInt() : 0;
    if (times < 2 || times > 12)
        return text;
    QStringList each;
    for (int i = 0; i < times; ++i)
        each << m.captured(1) + u' ' + m.captured(2) + QStringLiteral(" %");
    return text.replace(m.capturedStart(0), m.capturedLength(0), each.join(QStringLiteral(". ")));
}

namespace {

// A pattern of words, read in either case and with any script's letters.
QRegularExpression wordsPattern(const char *pattern)
{
    // The patterns hold accented letters as UTF-8. The Unicode option makes \w and \b count those
    // letters as part of a word, so "ángulo" has a word boundary before its first letter.
    return QRegularExpression(QString::fromUtf8(pattern),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

// The words of a statement about a right triangle.
const QRegularExpression &rightTriangleWords()
{
    static const QRegularExpression words = wordsPattern("tri[aá]ngulo rect[aá]ngulo|right(?:-angled)? triangle");
    return words;
}

// The words of a statement that asks for a length or an angle.
const QRegularExpression &askingForAValue()
{
    // Where this first matches, the callers cut the statement in two: data before it, question
    // from it on. A word added here moves that cut for both of the functions that letter a right
    // triangle.
    static const QRegularExpression words =
        wordsPattern("\\b(?:halla|hallar|calcula|calcular|determina|encuentra|obt[eé]n|find|calculate|"
                     "work out|determine|how long|what is|cu[aá]nto mide|cu[aá]l es)\\b");
    return words;
}


// A ladder, a ramp or a rope leaning at an angle, told in words ("Una rampa
// de 4 m forma un ángulo de $15^\circ$ con el suelo. ¿Qué altura
// alcanza?"): the same right triangle with its letters, the length the
// hypotenuse c and the angle α; the height asked is the leg a opposite an
// angle with the ground, b beside one with the wall, and the distance along
// the ground the other leg.
std::optional<QString> leaningLettered(const QString &statement)
{
    const auto re = wordsPattern;
    static const QRegularExpression thing = re("\\b(?:escaleras?|rampas?|cables?|cuerdas?|tablas?|vigas?|tobog[aá]n|ladders?|ramps?|"
                                               "ropes?|wires?|planks?|boards?|beams?|slides?)\\b");
    // The part before the number refuses one that continues another figure or word, and the part
    // after the unit refuses a speed such as "4 m/s".
    static const QRegularExpression length = re("(?<![\\w.,{])(\\d+(?:[.,]\\d+)?)\\s*(m|cm|metros?|meters?|metres?)\\b(?!\\s*/)");
    static const QRegularExpression angle = re("(\\d+(?:[.,]\\d+)?)\\s*(?:°|º|grados\\b|degrees\\b)");
    static const QRegularExpression ground = re("\\b(?:con el suelo|con la horizontal|with the (?:ground|floor|horizontal))\\b");
    static const QRegularExpression wall = re("\\b(?:con la pared|con la vertical|with the (?:wall|vertical))\\b");
    static const QRegularExpression asking = re("¿|\\b(?:halla|calcula|determina|find|work out|determine|how|what)\\b");
    static const QRegularExpression height = re("\\b(?:altura|alto|alcanza|sube|se eleva|height|high|rise|rises|reach|reaches)\\b");
    static const QRegularExpression along = re("\\b(?:distancia|pie|base|separad[ao]|how far|distance|foot)\\b");
    QString text = statement;
    // Brings the ways of writing degrees to one sign, so "$15^\circ$" and "15°" match the same
    // pattern.
    text.remove(u'$').replace(QLatin1String("^{\\circ}"), QStringLiteral("°")).replace(QLatin1String("^\\circ"), QStringLiteral("°"));
    text.replace(QLatin1String("\\,"), QStringLiteral(" "));
    const QRegularExpressionMatch asks = asking.match(text);
    if (!thing.match(text).hasMatch() || !asks.hasMatch())
        return std::nullopt;
    const QString data = text.left(asks.capturedStart()), question = text.mid(asks.capturedStart());
    const QRegularExpressionMatch l = length.match(data), a = angle.match(data);
    // One length and one angle, both told before the question. A second of either, in the data or
    // in the question, would leave open which one belongs to the triangle.
    if (!l.hasMatch() || length.match(data, l.capturedEnd()).hasMatch() || length.match(question).hasMatch() || !a.hasMatch()
        || angle.match(data, a.capturedEnd()).hasMatch() || angle.match(question).hasMatch())
        return std::nullopt;
    const bool fromGround = ground.match(data).hasMatch();
    // Equal means that neither the ground nor the wall is named, or both are. The angle can then
    // not be placed.
    if (fromGround == wall.match(data).hasMatch())
        return std::nullopt;
    const bool up = height.match(question).hasMatch(), across = along.match(question).hasMatch();
    if (up == across)
        return std::nullopt;
    // With the angle at the ground the height is opposite it (a) and the distance along the ground
    // beside it (b); with the angle at the wall the two change places. So the answer is a when
    // height and ground go together or when both are absent, and b otherwise.
    const QString wanted = up == fromGround ? QStringLiteral("a") : QStringLiteral("b");
    const QString unit = l.captured(2).startsWith(QLatin1String("c"), Qt::CaseInsensitive) ? QStringLiteral("cm") : QStringLiteral("m");
    // The question is added at the end so that its other requests, such as a number of decimals,
    // stay in the statement. One call with the five arguments fills the places at once, so a
    // percent sign in the question is not taken for a place.
    return QStringLiteral("Right triangle: $c = %1\\,\\mathrm{%2}$, $\\alpha = %3^\\circ$; find $%4$. %5")
        .arg(QString(l.captured(1)).replace(u',', u'.'), unit, QString(a.captured(1)).replace(u',', u'.'), wanted, question);
}

} // namespace

// Rewrites a right triangle told in words, with one angle and one side, as a statement with
// letters: c the hypotenuse, a the leg opposite α, b the one beside it. None when a side cannot be
// placed from the angle.
std::optional<QString> rightTriangleLettered(const QString &statement)
{
    const auto re = wordsPattern;
    const QRegularExpression &right = rightTriangleWords();
    const QRegularExpression &question = askingForAValue();
    static const QRegularExpression angle = re("(\\d+(?:[.,]\\d+)?)\\s*(?:°|º|grados\\b|degrees\\b)");
    static const QRegularExpression hypotenuse = re("(?:hipotenusa|hypotenuse)[^\\d;]{0,40}?(\\d+(?:[.,]\\d+)?)\\s*(mm|cm|km|m)?\\b");
    // Captures the words between "leg" and its number and up to 40 characters after it, since
    // "opposite" may stand in either place.
    static const QRegularExpression leg = re("(?:cateto|leg|side)([^\\d;]{0,60}?)(\\d+(?:[.,]\\d+)?)\\s*(mm|cm|km|m)?\\b(.{0,40})");
    static const QRegularExpression opposite = re("opuesto|opposite"), beside = re("adyacente|contiguo|adjacent"),
                                    hypotenuseWord = re("hipotenusa|hypotenuse");
    // Sides and angles both named by letters ("$c = 20$", "$B = 40^\\circ$")
    // are read as named.
    static const QRegularExpression named(QStringLiteral("\\$\\s*\\\\?[A-Za-z]+\\s*="));
    int letters = 0;
    for (auto it = named.globalMatch(statement); it.hasNext(); it.next())
        ++letters;
    if (letters >= 2)
        return std::nullopt;
    QString text = statement;
    text.remove(u'$').replace(QLatin1String("^{\\circ}"), QStringLiteral("°")).replace(QLatin1String("^\\circ"), QStringLiteral("°"));
    text.replace(QLatin1String("\\,"), QStringLiteral(" "));
    const QRegularExpressionMatch asks = question.match(text);
    // Without the words for a right triangle it may still be a ladder or a ramp. That function
    // gets the statement as it came, because it prepares the text itself.
    if (!right.match(text).hasMatch())
        return leaningLettered(statement);
    if (!asks.hasMatch())
        return std::nullopt;
    QString data = text.left(asks.capturedStart());
    const QString asked = text.mid(asks.capturedStart());
    // One angle, given before the question.
    const QRegularExpressionMatch a = angle.match(data);
    if (!a.hasMatch() || angle.match(data, a.capturedEnd()).hasMatch() || angle.match(asked).hasMatch())
        return std::nullopt;
    const QString degrees = QString(a.captured(1)).replace(u',', u'.');
    // The angle's number must go before sides are looked for. In "cateto opuesto al ángulo de 30°
    // mide 5 cm" the leg pattern allows no digit on the way to its number, so it would stop at 30;
    // with the word in its place it reaches 5 cm.
    data.replace(a.capturedStart(), a.capturedLength(), QStringLiteral(" ANGLE "));
    // One side given: the hypotenuse, or a leg by where it is from the angle.
    QString side, value, unit;
    const QRegularExpressionMatch h = hypotenuse.match(data), l = leg.match(data);
    // Equal means that no side was found, or that both a hypotenuse and a leg were, which is not
    // the case of one side and one angle treated here.
    if (h.hasMatch() == l.hasMatch())
        return std::nullopt;
    if (h.hasMatch()) {
        side = QStringLiteral("c");
        value = h.captured(1);
        unit = h.captured(2);
    } else {
        const QString around = l.captured(1) + u' ' + l.captured(4);
        const bool across = opposite.match(around).hasMatch(), by = beside.match(around).hasMatch();
        // A leg that is said to be neither opposite nor beside the angle, or both, has no letter.
        if (across == by)
            return std::nullopt;
        side = across ? QStringLiteral("a") : QStringLiteral("b");
        value = l.captured(2);
        unit = l.captured(3);
    }
    // The side asked: the first one the question names.
    QString wanted;
    // Starts past the end, so the first match counts; a later candidate replaces it just when it
    // stands earlier in the question.
    qsizetype first = asked.size();
    for (const auto &[word, letter] : {std::pair{&opposite, "a"}, std::pair{&beside, "b"}, std::pair{&hypotenuseWord, "c"}})
        if (const QRegularExpressionMatch m = word->match(asked); m.hasMatch() && m.capturedStart() < first) {
            first = m.capturedStart();
            wanted = QString::fromLatin1(letter);
        }
    // A question that names no side, or the very side that was given, leaves nothing to work out.
    if (wanted.isEmpty() || wanted == side)
        return std::nullopt;
    value.replace(u',', u'.');
    const QString quantity = unit.isEmpty() ? value : QStringLiteral("%1\\,\\mathrm{%2}").arg(value, unit);
    // The words that place the sides are taken out of the question, as the letters now say it and
    // they would tell the same thing twice.
    return QStringLiteral("Right triangle: $%1 = %2$, $\\alpha = %3^\\circ$; find $%4$. %5")
        .arg(side, quantity, degrees, wanted, QString(asked).remove(opposite).remove(beside).remove(hypotenuseWord));
}

// The companion of rightTriangleLettered for two sides and no angle: it asks for the third side or
// for an angle, and uses the same letters.
std::optional<QString> rightTriangleSidesLettered(const QString &statement)
{
    const auto re = wordsPattern;
    const QRegularExpression &right = rightTriangleWords();
    const QRegularExpression &question = askingForAValue();
    static const QRegularExpression number = re("\\d+(?:[.,]\\d+)?"), degrees = re("\\d\\s*(?:°|º|\\^\\s*\\{?\\\\circ|grados\\b|degrees\\b)");
    static const QRegularExpression hypotenuse = re("\\b(?:hipotenusa|hypotenuse)\\b[^\\d;]{0,40}?(\\d+(?:[.,]\\d+)?)\\s*(mm|cm|km|m)?\\b");
    static const QRegularExpression leg = re("\\b(?:cateto|leg)\\b[^\\d;]{0,40}?(\\d+(?:[.,]\\d+)?)\\s*(mm|cm|km|m)?\\b");
    // The unit after the first leg is optional, for "3 y 4 cm" as well as "3 cm y 4 cm".
    static const QRegularExpression legs = re("\\b(?:catetos|legs)\\b[^\\d;]{0,40}?(\\d+(?:[.,]\\d+)?)\\s*(mm|cm|km|m)?\\s*"
                                              "(?:y|and|,)\\s*(\\d+(?:[.,]\\d+)?)\\s*(mm|cm|km|m)?\\b");
    static const QRegularExpression angleWord = re("\\b(?:[aá]ngulo|angle)\\b"), hypotenuseWord = re("\\b(?:hipotenusa|hypotenuse)\\b"),
                                    legWord = re("\\b(?:cateto|leg|side|lado)\\b"), opposite = re("\\b(?:opuesto|opposite)\\b"),
                                    beside = re("\\b(?:adyacente|contiguo|adjacent)\\b");
    QString text = statement;
    text.remove(u'$').replace(QLatin1String("\\,"), QStringLiteral(" "));
    const QRegularExpressionMatch asks = question.match(text);
    // A figure in degrees anywhere in the statement means that an angle is given, and that is not
    // a case for this function.
    if (!right.match(text).hasMatch() || !asks.hasMatch() || degrees.match(text).hasMatch())
        return std::nullopt;
    const QString data = text.left(asks.capturedStart());
    QString asked = text.mid(asks.capturedStart());
    int numbers = 0;
    for (auto it = number.globalMatch(data); it.hasNext(); it.next())
        ++numbers;
    if (numbers != 2)
        return std::nullopt;
    // The two sides given: both legs, or the hypotenuse and one leg.
    struct Side {
        QString value, unit;
    };
    const QRegularExpressionMatch two = legs.match(data), h = hypotenuse.match(data), one = leg.match(data);
    std::vector<Side> given;
    // The plural form gives two legs at once. The cases below accept either that without a
    // hypotenuse, or a hypotenuse with a single leg; a mixture is refused.
    const bool bothLegs = two.hasMatch() && !h.hasMatch();
    // In "3 y 4 cm" the first leg takes the unit of the second. In the other case the hypotenuse
    // is put first and the leg second, and the indexes used from here on count on that order.
    if (bothLegs)
        given = {{two.captured(1), two.captured(2).isEmpty() ? two.captured(4) : two.captured(2)}, {two.captured(3), two.captured(4)}};
    else if (h.hasMatch() && one.hasMatch() && !two.hasMatch())
        given = {{h.captured(1), h.captured(2)}, {one.captured(1), one.captured(2)}};
    else
        return std::nullopt;
    // The lengths are not converted, so they must share a unit; one with a unit and one without
    // are refused too.
    if (given[0].unit != given[1].unit)
        return std::nullopt;
    for (Side &s : given)
        s.value.replace(u',', u'.');
    const auto quantity = [](const Side &s) { return s.unit.isEmpty() ? s.value : QStringLiteral("%1\\,\\mathrm{%2}").arg(s.value, s.unit); };
    // A leg the question names by its length ("opuesto al cateto de 3 cm")
    // is taken out of it once read.
    static const QRegularExpression length = re("(?<![\\w.,])(\\d+(?:[.,]\\d+)?)\\s*(mm|cm|km|m)?\\b");
    // Which of the given legs the question repeats by its length, or -1. Compared as a number
    // together with its unit, so "3,0 cm" is the leg of 3 cm. The search starts at 1 when the
    // hypotenuse is given, because index 0 is not a leg then.
    int named = -1;
    for (auto it = length.globalMatch(asked); it.hasNext() && named < 0;) {
        const QRegularExpressionMatch n = it.next();
        for (int i = bothLegs ? 0 : 1; i < 2 && named < 0; ++i)
            if (QString(n.captured(1)).replace(u',', u'.').toDouble() == given[i].value.toDouble() && n.captured(2) == given[i].unit) {
                named = i;
                asked.remove(n.capturedStart(), n.capturedLength());
            }
    }
    QString letters, wanted;
    if (angleWord.match(asked).hasMatch()) {
        // The angle α, opposite the leg a: the leg named (or the one leg
        // given) when the angle is opposite it, the other when beside it.
        const bool across = opposite.match(asked).hasMatch(), by = beside.match(asked).hasMatch();
        // Needs exactly one of "opposite" and "beside"; with two legs it must also be known which
        // of them is meant.
        if (across == by || (named < 0 && bothLegs))
            return std::nullopt;
        // With legs 3 and 4, the angle opposite the one of 3 gives a = 3, b = 4; the angle beside
        // it gives a = 4, b = 3. With a hypotenuse of 5 and a leg of 3 it is c = 5 and a = 3, or b
        // = 3 when beside.
        const int leg = bothLegs ? named : 1;
        if (bothLegs)
            letters = QStringLiteral("$a = %1$, $b = %2$").arg(quantity(given[across ? leg : 1 - leg]), quantity(given[across ? 1 - leg : leg]));
        else
            letters = QStringLiteral("$c = %1$, $%2 = %3$").arg(quantity(given[0]), across ? QStringLiteral("a") : QStringLiteral("b"), quantity(given[1]));
        wanted = QStringLiteral("\\alpha");
    } else if (named >= 0) {
        // The question repeats a given length without asking for an angle, so what it wants is not
        // one of the cases known here.
        return std::nullopt;
    } else if (bothLegs && hypotenuseWord.match(asked).hasMatch() && !legWord.match(asked).hasMatch()) {
        // With no angle in play the two legs are interchangeable, so they take their letters in
        // the order given.
        letters = QStringLiteral("$a = %1$, $b = %2$").arg(quantity(given[0]), quantity(given[1]));
        wanted = QStringLiteral("c");
    } else if (!bothLegs && legWord.match(asked).hasMatch() && !hypotenuseWord.match(asked).hasMatch()) {
        letters = QStringLiteral("$c = %1$, $a = %2$").arg(quantity(given[0]), quantity(given[1]));
        wanted = QStringLiteral("b");
    } else {
        return std::nullopt;
    }
    return QStringLiteral("Right triangle: %1; find $%2$. %3")
        .arg(letters, wanted, asked.remove(angleWord).remove(opposite).remove(beside).remove(hypotenuseWord).remove(legWord));
}

// Tells a question about the amount of a change ("how much is the discount?") from one about the
// value after it. A word for the change is not enough: "the new price after the discount" has one
// too, so the words for the result must be absent from the question.
bool asksTheChange(const QString &statement)
{
    const QString question = math_check_sets::questionOf(statement);
    static const QRegularExpression change(QStringLiteral("descuent|rebaj|aument|increment|subida|bajada|ahorr|inter[eé]s|discount|"
                                                          "increase|decrease|sav(?:e|es|ed|ing)|interest|difference|diferencia"),
                                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression after(QStringLiteral("final|nuev[oa]|ahora|new|now|after|despu[eé]s|paga|pay|cuesta|costs?|precio|price"),
                                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return change.match(question).hasMatch() && !after.match(question).hasMatch();
}

// The amount of a single percentage change, quantity · rate / 100: 25 % of 80 is 20. With several
// rates it gives none, because each applies to what the one before left and their amounts do not
// come from one product.
std::optional<Tree> changeAsked(const QString &statement)
{
    const std::optional<math_check_sets::PercentageWords> words = math_check_sets::percentageWords(statement);
    if (!words || words->rates.size() != 1 || !asksTheChange(statement))
        return std::nullopt;
    return math_notation::node("/", {math_notation::node("*", {exactNumber(words->quantity), exactNumber(words->rates.front().first)}),
                                     exactNumber(QStringLiteral("100"))});
}

// Says whether a statement is one of the kinds this code can read. A percentage counts unless its
// question is about the change itself and changeAsked cannot express it.
bool toldInWords(const QString &statement)
{
    return toldOf(statement) || rightTriangleLettered(statement) || rightTriangleSidesLettered(statement)
           || (math_check_sets::percentageWords(periodsSpelledOut(statement)) && (!asksTheChange(statement) || changeAsked(statement)));
}

// Works out the kinds that toldOf reads. Triangles and percentages, which toldInWords also
// accepts, give none here, so a true answer there does not promise a result from this call.
std::optional<math_worked::Worked> workInWords(const QString &statement, bool english, Jobs &jobs)
{
    const std::optional<Told> t = toldOf(statement);
    return t ? workTold(*t, english, jobs) : std::nullopt;
}

// Solves a triangle from three data named a, b, c for the sides and A, B, C for the opposite
// angles. Angles are in radians while computing and in degrees when written. None as soon as one
// of the values asked cannot be had, instead of a partial result.
std::optional<math_worked::Worked> anyTriangle(const std::map<QString, Tree> &data, const QStringList &asked, int decimals, bool english,
                                               Jobs &jobs)
{
    QString unit;
    std::map<QString, Tree> values;
    int sides = 0, angles = 0;
    for (const auto &[letter, value] : data) {
        if (letter.size() != 1 || !QStringLiteral("abcABC").contains(letter))
            return std::nullopt;
        Tree v = value;
        // A quantity with a unit is a node with the value at 1 and the unit at 2. The unit is
        // taken off for the sum and put back when a side is written.
        if (headOf(v) == QLatin1String("u")) {
            unit = textAt(v, 2);
            v = v.get_array()[1];
        }
        values[letter] = math_notation::algebraic(v);
        (letter[0].isLower() ? sides : angles) += 1;
    }
    // Three data fix the triangle, but one must be a side: three angles give its shape and leave
    // its size open.
    if (data.size() != 3 || sides == 0 || asked.isEmpty())
        return std::nullopt;
    math_worked::Worked w;
    QStringList results;
    const auto written = [&](const QString &q, double number, bool angle) {
        bool rounded = false;
        const QString shown = shownValue(number, decimals, english, rounded);
        return q + (rounded ? QStringLiteral(" \\approx ") : QStringLiteral(" = ")) + shown
               + (angle ? QStringLiteral("^\\circ") : unit.isEmpty() ? QString() : QStringLiteral("\\,\\text{%1}").arg(unit));
    };
    // Two angles: the third one.
    if (angles == 2) {
        // Sorts the three letters: the two given go together into known and the one left is third.
        // With A and B given, known is "AB", which is why its letters are picked out by position
        // below.
        QString third, known;
        for (const QString &l : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
            (values.count(l) ? known : third) += l;
        const std::optional<Tree> e = rightSide(QStringLiteral("\\pi - %1 - %2").arg(known.left(1), known.mid(1, 1)));
        const std::optional<std::pair<Tree, double>> v = e ? valueAndNumber(substituted(*e, values), jobs) : std::nullopt;
        // Zero or less means that the two given angles already add up to 180° or more, so there is
        // no such triangle.
        if (!v || v->second <= 0)
            return std::nullopt;
        // The exact value goes in, not the rounded one that is shown, so the sine rule applied
        // next works without rounding error.
        values[third] = v->first;
        const QString line = written(third, v->second * 180.0 / M_PI, true);
        // The line begins with the letter, which is cut off so that its value can follow the sum:
        // "C = 180^\circ - A - B" and then " = 70^\circ" for angles of 50° and 60°. The step is
        // given even if C was not asked, as the sides may need it.
        w.steps.emplace_back(QStringLiteral("%1 = 180^\\circ - %2 - %3").arg(third, known.left(1), known.mid(1, 1))
                                 + line.mid(third.size()),
                             say(Say::AngleSum, english));
        if (asked.contains(third))
            results << line;
    }
    for (const QString &q : asked) {
        // Data that are asked again need no work, and with two angles given the third has been
        // settled above.
        if (data.count(q) || (q[0].isUpper() && angles == 2))
            continue;
        const std::optional<std::pair<QString, Say>> formula = triangleFormula(q, values, sides, angles);
        const std::optional<Tree> e = formula ? rightSide(formula->first) : std::nullopt;
        if (!e)
            return std::nullopt;
        const std::optional<std::pair<Tree, double>> v = valueAndNumber(substituted(*e, values), jobs);
        // Sides and angles of a triangle are greater than zero, so another value shows that the
        // data do not form one.
        if (!v || v->second <= 0)
            return std::nullopt;
        const bool angle = q[0].isUpper();
        // Two steps for each value: the formula with its exact value, then the number to the
        // places asked.
        w.steps.emplace_back(q + QStringLiteral(" = ") + formula->first + QStringLiteral(" = ") + valueLatex(v->first), say(formula->second, english));
        const QString line = written(q, angle ? v->second * 180.0 / M_PI : v->second, angle);
        w.steps.emplace_back(line, say(Say::Substitute, english));
        results << line;
    }
    // Happens when the values asked were all among the data: there is nothing to show as a result.
    if (results.isEmpty())
        return std::nullopt;
    w.result = results.join(QStringLiteral(",\\; "));
    return w;
}

} // namespace math_worked_words
