#include "study_grade_reading.h"

#include "study_language.h"
#include "study_meanings.h"
#include "study_text.h"

#include <QHash>
#include <QRegularExpression>

#include <array>
#include <cmath>

namespace study_grade_reading {

bool isDigits(const QString &w)
{
    return !w.isEmpty() && std::all_of(w.begin(), w.end(), [](QChar c) { return c.isDigit(); });
}

namespace {

// A decimal number as tokensOf writes it: "9d8" for "9.8" or "9,8".
bool isDecimal(const QString &w)
{
    const qsizetype mark = w.indexOf(u'd');
    return mark > 0 && mark + 1 < w.size() && isDigits(w.left(mark)) && isDigits(w.mid(mark + 1));
}

const QSet<QString> &negations()
{
    static const QSet<QString> words = {
        QStringLiteral("no"),    QStringLiteral("nunca"), QStringLiteral("jamas"),  QStringLiteral("tampoco"),
        QStringLiteral("ni"),    QStringLiteral("not"),   QStringLiteral("never"),  QStringLiteral("nor"),
        QStringLiteral("cannot"), QStringLiteral("ningun"), QStringLiteral("ninguno"), QStringLiteral("ninguna"),
        QStringLiteral("nadie"), QStringLiteral("none"),  QStringLiteral("neither"), QStringLiteral("nothing"),
        QStringLiteral("nada"),  QStringLiteral("sin"),   QStringLiteral("without"),
    };
    return words;
}

// Verbs of lacking say "not have": "carecen de clorofila" is "no tienen
// clorofila", "lacks a nucleus" is "has no nucleus". They negate what
// follows and, like "have", "tener", carry no term of their own.
bool saysLacking(const QString &folded)
{
    static const QSet<QString> words = {
        QStringLiteral("lack"),    QStringLiteral("lacks"),    QStringLiteral("lacked"),   QStringLiteral("lacking"),
        QStringLiteral("carecer"), QStringLiteral("carece"),   QStringLiteral("carecen"),  QStringLiteral("carecia"),
        QStringLiteral("carecian"), QStringLiteral("carecio"), QStringLiteral("carecieron"), QStringLiteral("faltar"),
        QStringLiteral("falta"),   QStringLiteral("faltan"),   QStringLiteral("faltaba"),  QStringLiteral("faltaban"),
    };
    return words.contains(folded);
}

// "don't" folds to "don t": the "t" after these negates.
const QSet<QString> &contracted()
{
    static const QSet<QString> words = {
        QStringLiteral("don"),    QStringLiteral("doesn"), QStringLiteral("didn"),   QStringLiteral("isn"),
        QStringLiteral("aren"),   QStringLiteral("wasn"),  QStringLiteral("weren"),  QStringLiteral("can"),
        QStringLiteral("couldn"), QStringLiteral("won"),   QStringLiteral("wouldn"), QStringLiteral("hasn"),
        QStringLiteral("haven"),  QStringLiteral("hadn"),  QStringLiteral("shouldn"),
    };
    return words;
}

// "five hundred", "two thousand five hundred", "dieciséis mil millones":
// number words side by side are one number, held by the run's last word
// (the others are no longer terms of their own).
void joinNumberWords(std::vector<Token> &tokens)
{
    const auto plain = [](const Token &t) {
        return !t.value.isEmpty() && std::all_of(t.value.begin(), t.value.end(), [](QChar c) { return c.isDigit(); });
    };
    // "two hundred and six", "treinta y cinco": "and", "y" inside the run,
    // after tens with units after it, or after a hundred or more with less
    // than a hundred after it ("between three and six" is two numbers).
    const auto joins = [&](size_t i) {
        if (i == 0 || i + 1 >= tokens.size() || !(tokens[i].folded == QLatin1String("and") || tokens[i].folded == QLatin1String("y"))
            || !plain(tokens[i + 1]) || isDigits(tokens[i + 1].folded) || !plain(tokens[i - 1]))
            return false;
        const qlonglong before = tokens[i - 1].value.toLongLong();
        const qlonglong after = tokens[i + 1].value.toLongLong();
        return (before >= 20 && before < 100 && before % 10 == 0 && after < 10) || (before >= 100 && before % 100 == 0 && after < 100);
    };
    for (size_t from = 0; from < tokens.size();) {
        size_t to = from;
        while (to < tokens.size()
               && ((plain(tokens[to]) && (to == from || !isDigits(tokens[to].folded))) || (to > from && joins(to))))
            ++to;
        // A run is one number when a word multiplies ("five hundred", "mil
        // millones") or "and", "y" joins tens and units; "1769, una
        // máquina" is two.
        const bool multiplied = std::any_of(tokens.begin() + qsizetype(from), tokens.begin() + qsizetype(to), [](const Token &t) {
            return t.value == QLatin1String("100") || t.value == QLatin1String("1000") || t.value == QLatin1String("1000000");
        });
        const bool joined = std::any_of(tokens.begin() + qsizetype(from) + 1, tokens.begin() + qsizetype(to),
                                        [](const Token &t) { return t.value.isEmpty(); });
        if (to - from >= 2 && !isDigits(tokens[from + 1].folded) && (multiplied || joined)
            && (!isDigits(tokens[from].folded) || multiplied)) {
            double total = 0;
            double current = 0;
            double largest = 0;
            for (size_t i = from; i < to; ++i) {
                if (tokens[i].value.isEmpty())
                    continue;
                const double v = tokens[i].value.toDouble();
                if (v == 100) {
                    current = std::max(current, 1.0) * 100;
                } else if (v >= 1000) {
                    // "mil millones": what comes before multiplies, and a
                    // bare "mil", "millones" counts one.
                    if (v > largest)
                        total = (total + current > 0 ? total + current : 1.0) * v;
                    else
                        total += std::max(current, 1.0) * v;
                    largest = std::max(largest, v);
                    current = 0;
                } else {
                    current += v;
                }
            }
            const QString value = QString::number(total + current, 'f', 0);
            for (size_t i = from; i + 1 < to; ++i) {
                tokens[i].value.clear();
                tokens[i].content = false;
            }
            tokens[to - 1].value = value;
            tokens[to - 1].root = value;
        }
        from = std::max(to, from + 1);
    }
}

// "a third", "three quarters", "la mitad", "tres cuartas partes", "dos
// tercios": a share of a whole, read as the percentage it is ("75" for
// "three quarters" as for "75 %"), held by the fraction's word; the
// numerator and "parte", "partes" are no longer terms of their own. A
// fraction's word needs an article or a numerator before it and "of", "de"
// after it ("the third king" is an ordinal, "a half adder" a name). A
// percent sign or "por ciento", "per cent" after a number is no term either:
// the number is.
void readShares(std::vector<Token> &tokens)
{
    static const QHash<QString, int> parts = {
        {QStringLiteral("half"), 2},     {QStringLiteral("halves"), 2},   {QStringLiteral("mitad"), 2},
        {QStringLiteral("third"), 3},    {QStringLiteral("thirds"), 3},   {QStringLiteral("tercio"), 3},
        {QStringLiteral("tercios"), 3},  {QStringLiteral("quarter"), 4},  {QStringLiteral("quarters"), 4},
        {QStringLiteral("fifth"), 5},    {QStringLiteral("fifths"), 5},   {QStringLiteral("tenth"), 10},
        {QStringLiteral("tenths"), 10}};
    // Ordinals that make a share before "parte", "partes".
    static const QHash<QString, int> ordinals = {
        {QStringLiteral("tercera"), 3}, {QStringLiteral("terceras"), 3}, {QStringLiteral("cuarta"), 4},
        {QStringLiteral("cuartas"), 4}, {QStringLiteral("quinta"), 5},  {QStringLiteral("quintas"), 5},
        {QStringLiteral("decima"), 10}, {QStringLiteral("decimas"), 10}};
    static const QSet<QString> articles = {QStringLiteral("a"),  QStringLiteral("one"), QStringLiteral("un"),
                                           QStringLiteral("una"), QStringLiteral("la")};
    const auto cardinal = [&](size_t i) {
        return !tokens[i].value.isEmpty() && isDigits(tokens[i].value) && tokens[i].folded != QLatin1String("una")
               && tokens[i].folded != QLatin1String("one");
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        Token &t = tokens[i];
        const bool part = i + 1 < tokens.size()
                          && (tokens[i + 1].folded == QLatin1String("parte") || tokens[i + 1].folded == QLatin1String("partes"));
        int whole = parts.value(t.folded, part ? ordinals.value(t.folded) : 0);
        // "cuarto", "cuartos" is a room as often: a share with a numerator only.
        const bool room = t.folded == QLatin1String("cuarto") || t.folded == QLatin1String("cuartos");
        if (room)
            whole = 4;
        const size_t next = i + (part ? 2 : 1);
        const bool ofSomething = next < tokens.size()
                                 && (tokens[next].folded == QLatin1String("of") || tokens[next].folded == QLatin1String("de")
                                     || tokens[next].folded == QLatin1String("del"));
        if (whole == 0 || i == 0 || !ofSomething)
            continue;
        const bool numerator = cardinal(i - 1);
        if (!numerator && (room || !articles.contains(tokens[i - 1].folded)))
            continue;
        const int count = numerator ? tokens[i - 1].value.toInt() : 1;
        if (count <= 0 || count >= whole)
            continue;
        if (numerator) {
            tokens[i - 1].value.clear();
            tokens[i - 1].content = false;
        }
        t.value = QString::number(qRound(100.0 * count / whole));
        t.root = t.value;
        t.content = true;
        if (part)
            tokens[i + 1].content = false;
    }
    for (size_t i = 1; i < tokens.size(); ++i) {
        const QString &w = tokens[i].folded;
        const bool afterNumber = !tokens[i - 1].value.isEmpty()
                                 || (i >= 2 && !tokens[i - 2].value.isEmpty()
                                     && (tokens[i - 1].folded == QLatin1String("por") || tokens[i - 1].folded == QLatin1String("per")));
        if (afterNumber && (w == QLatin1String("percent") || w == QLatin1String("ciento") || w == QLatin1String("cent"))) {
            tokens[i].content = false;
            tokens[i].value.clear();
        }
    }
}

// "goes up", "went down": a verb of going with "up" or "down" says what
// "increase" or "decrease" says, and takes that group's root.
void readRiseAndFall(std::vector<Token> &tokens)
{
    static const QSet<QString> going = {QStringLiteral("go"), QStringLiteral("goes"), QStringLiteral("went"),
                                        QStringLiteral("gone"), QStringLiteral("going")};
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (!going.contains(tokens[i].folded))
            continue;
        const QString &way = tokens[i + 1].folded;
        if (way != QLatin1String("up") && way != QLatin1String("down"))
            continue;
        const QString word = way == QLatin1String("up") ? QStringLiteral("increase") : QStringLiteral("decrease");
        tokens[i].root = study_meanings::commonRoot(text_analysis::root(study_meanings::verbLemma(word)));
        tokens[i].content = true;
    }
}

// A unit of measure: its size in base units and its powers of metre,
// kilogram, second and ampere.
struct Unit {
    double factor = 1;
    std::array<int, 4> dims{};
};

const QHash<QString, Unit> &units()
{
    static const QHash<QString, Unit> table = [] {
        QHash<QString, Unit> t;
        const auto add = [&](std::initializer_list<const char *> names, double factor, std::array<int, 4> dims) {
            for (const char *n : names)
                t.insert(QString::fromLatin1(n), Unit{factor, dims});
        };
        const std::array<int, 4> length{1, 0, 0, 0}, mass{0, 1, 0, 0}, time{0, 0, 1, 0};
        add({"m", "metre", "metres", "meter", "meters", "metro", "metros"}, 1, length);
        add({"km", "kilometre", "kilometres", "kilometer", "kilometers", "kilometro", "kilometros"}, 1000, length);
        add({"cm", "centimetre", "centimetres", "centimeter", "centimeters", "centimetro", "centimetros"}, 0.01, length);
        add({"mm", "millimetre", "millimetres", "millimeter", "millimeters", "milimetro", "milimetros"}, 0.001, length);
        add({"nm", "nanometre", "nanometres", "nanometer", "nanometers", "nanometro", "nanometros"}, 1e-9, length);
        add({"m2"}, 1, {2, 0, 0, 0});
        add({"km2"}, 1e6, {2, 0, 0, 0});
        add({"cm2"}, 1e-4, {2, 0, 0, 0});
        add({"m3"}, 1, {3, 0, 0, 0});
        add({"cm3"}, 1e-6, {3, 0, 0, 0});
        add({"l", "litre", "litres", "liter", "liters", "litro", "litros", "dm3"}, 1e-3, {3, 0, 0, 0});
        add({"ml", "millilitre", "millilitres", "milliliter", "milliliters", "mililitro", "mililitros"}, 1e-6, {3, 0, 0, 0});
        add({"g", "gram", "grams", "gramme", "grammes", "gramo", "gramos"}, 1e-3, mass);
        add({"kg", "kilogram", "kilograms", "kilogramo", "kilogramos"}, 1, mass);
        add({"mg", "milligram", "milligrams", "miligramo", "miligramos"}, 1e-6, mass);
        add({"tonne", "tonnes", "tonelada", "toneladas"}, 1000, mass);
        add({"s", "second", "seconds", "segundo", "segundos", "sec"}, 1, time);
        add({"s2"}, 1, {0, 0, 2, 0});
        add({"ms", "millisecond", "milliseconds", "milisegundo", "milisegundos"}, 1e-3, time);
        add({"min", "minute", "minutes", "minuto", "minutos"}, 60, time);
        add({"h", "hour", "hours", "hora", "horas"}, 3600, time);
        add({"n", "newton", "newtons"}, 1, {1, 1, -2, 0});
        add({"kn", "kilonewton", "kilonewtons"}, 1000, {1, 1, -2, 0});
        add({"j", "joule", "joules", "julios"}, 1, {2, 1, -2, 0});
        add({"kj", "kilojoule", "kilojoules", "kilojulio", "kilojulios"}, 1000, {2, 1, -2, 0});
        add({"w", "watt", "watts", "vatio", "vatios"}, 1, {2, 1, -3, 0});
        add({"kw", "kilowatt", "kilowatts", "kilovatio", "kilovatios"}, 1000, {2, 1, -3, 0});
        add({"kwh"}, 3.6e6, {2, 1, -2, 0});
        add({"pa", "pascal", "pascals", "pascales"}, 1, {-1, 1, -2, 0});
        add({"kpa"}, 1000, {-1, 1, -2, 0});
        add({"hpa"}, 100, {-1, 1, -2, 0});
        add({"hz", "hertz", "hercio", "hercios"}, 1, {0, 0, -1, 0});
        add({"khz"}, 1000, {0, 0, -1, 0});
        add({"mhz"}, 1e6, {0, 0, -1, 0});
        add({"v", "volt", "volts", "voltio", "voltios"}, 1, {2, 1, -3, -1});
        add({"ampere", "amperes", "amp", "amps", "amperio", "amperios"}, 1, {0, 0, 0, 1});
        add({"ohm", "ohms", "ohmio", "ohmios"}, 1, {2, 1, -3, -2});
        add({"kmh", "kph"}, 1000.0 / 3600, {1, 0, -1, 0});
        add({"mph"}, 0.44704, {1, 0, -1, 0});
        return t;
    }();
    return table;
}

double numberOf(const QString &value)
{
    return QString(value).replace(u'd', u'.').toDouble();
}

// "3 × 10⁸", "3 x 10^8", "1,5·10^-3", "10^6": written out as the number
// they make, which the readings of decimals and thousands then take.
QString expandPowersOfTen(const QString &text)
{
    static const QRegularExpression power(QStringLiteral(
        "(?:(\\d+(?:[.,]\\d+)?)\\s*[×x·*]\\s*)?\\b10\\s*(?:\\^\\s*\\{?\\s*([-−]?\\d+)(?:\\s*\\})?|([⁻]?[⁰¹²³⁴⁵⁶⁷⁸⁹]+))"));
    static const QString superscripts = QStringLiteral("⁰¹²³⁴⁵⁶⁷⁸⁹");
    QString out = text;
    for (qsizetype from = 0;;) {
        const QRegularExpressionMatch m = power.match(out, from);
        if (!m.hasMatch())
            break;
        QString exponent = m.captured(2);
        exponent.replace(QStringLiteral("−"), QStringLiteral("-"));
        if (exponent.isEmpty())
            for (QChar c : m.captured(3))
                exponent += c == QChar(0x207B) ? QChar(u'-') : QChar(char16_t(u'0' + superscripts.indexOf(c)));
        const double mantissa = m.captured(1).isEmpty() ? 1.0 : QString(m.captured(1)).replace(u',', u'.').toDouble();
        const double value = mantissa * std::pow(10.0, exponent.toInt());
        // A whole number in digits, else a decimal with no trailing zeros.
        QString written = value >= 1 && value < 1e21 && value == std::floor(value) ? QString::number(value, 'f', 0)
                                                                                   : QString::number(value, 'f', 15);
        if (written.contains(u'.')) {
            while (written.endsWith(u'0'))
                written.chop(1);
            if (written.endsWith(u'.'))
                written.chop(1);
        }
        out.replace(m.capturedStart(), m.capturedLength(), written);
        from = m.capturedStart() + written.size();
    }
    return out;
}

// A number followed by a unit, or by a unit "per", "por", "a", "each",
// "cada" (or nothing) and another ("km/h", "metres per second", "kilómetros
// por hora"), is one quantity: the number's token holds its value in base
// units with the powers of those units, and the unit's words are no terms.
void readQuantities(std::vector<Token> &tokens)
{
    static const QSet<QString> dividers = {QStringLiteral("per"), QStringLiteral("por"),  QStringLiteral("a"),
                                           QStringLiteral("an"),  QStringLiteral("each"), QStringLiteral("every"),
                                           QStringLiteral("cada")};
    static const QSet<QString> articles = {QStringLiteral("la"), QStringLiteral("el"), QStringLiteral("the")};
    const QHash<QString, Unit> &table = units();
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        Token &t = tokens[i];
        if (!(isDigits(t.value) || isDecimal(t.value)) || !table.contains(tokens[i + 1].folded))
            continue;
        Unit unit = table.value(tokens[i + 1].folded);
        size_t end = i + 2;
        size_t k = end;
        if (k < tokens.size() && dividers.contains(tokens[k].folded)) {
            ++k;
            if (k < tokens.size() && articles.contains(tokens[k].folded))
                ++k;
        }
        if (k < tokens.size() && table.contains(tokens[k].folded)) {
            const Unit per = table.value(tokens[k].folded);
            unit.factor /= per.factor;
            for (size_t d = 0; d < unit.dims.size(); ++d)
                unit.dims[d] -= per.dims[d];
            end = k + 1;
        }
        QString value = QString::number(numberOf(t.value) * unit.factor, 'g', 6) + u'|';
        for (int d : unit.dims)
            value += QString::number(d) + u',';
        t.number = t.value;
        t.value = value;
        t.root = value;
        t.content = true;
        for (size_t j = i + 1; j < end; ++j) {
            tokens[j].content = false;
            tokens[j].value.clear();
        }
        i = end - 1;
    }
}

bool isBlank(QChar c) { return c.isSpace(); }

} // namespace

std::vector<Token> tokensOf(const QString &text)
{
    std::vector<Token> out;
    // "9,8" and "6.02" are one number each, and "9.8" stays another number
    // than "98": the decimal mark becomes a letter no number holds.
    static const QRegularExpression decimal(QStringLiteral("(\\d)[.,](\\d)"));
    // "16.000", "1,500": groups of three digits after a mark are thousands,
    // when the number starts with another digit than 0 and no further mark
    // follows.
    static const QRegularExpression thousands(
        QStringLiteral("(?<![\\d.,])[1-9]\\d{0,2}(?:[.,]\\d{3})+(?!\\d)(?![.,]\\d)"));
    QString joinedNumbers = expandPowersOfTen(text);
    // "300 000": groups of three digits after a space, likewise.
    static const QRegularExpression spacedThousands(
        QStringLiteral("(?<![\\d.,])([1-9]\\d{0,2})((?:[ \\x{00A0}\\x{202F}]\\d{3})+)(?![\\d.,]\\d|\\d)"));
    for (qsizetype from = 0;;) {
        const QRegularExpressionMatch m = spacedThousands.match(joinedNumbers, from);
        if (!m.hasMatch())
            break;
        QString digits = m.captured();
        digits.remove(u' ');
        digits.remove(QChar(0x00A0));
        digits.remove(QChar(0x202F));
        joinedNumbers.replace(m.capturedStart(), m.capturedLength(), digits);
        from = m.capturedStart() + digits.size();
    }
    for (qsizetype from = 0;;) {
        const QRegularExpressionMatch m = thousands.match(joinedNumbers, from);
        if (!m.hasMatch())
            break;
        QString digits = m.captured();
        digits.remove(u'.');
        digits.remove(u',');
        joinedNumbers.replace(m.capturedStart(), m.capturedLength(), digits);
        from = m.capturedStart() + digits.size();
    }
    joinedNumbers.replace(decimal, QStringLiteral("\\1d\\2"));
    // A slash between words divides ("casos favorables / casos posibles",
    // "km/h"); between digits it is a fraction and stays.
    static const QRegularExpression slash(QStringLiteral("(?<=[^\\d\\s])\\s*/\\s*(?=[^\\d\\s])|\\s+/\\s+"));
    joinedNumbers.replace(slash, QStringLiteral(" per "));
    joinedNumbers.replace(u'%', QStringLiteral(" percent"));
    const QStringList words = text_analysis::conceptKey(joinedNumbers).split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        Token t;
        t.folded = words[i];
        t.negation = negations().contains(t.folded)
                     || (t.folded == QLatin1String("t") && i > 0 && contracted().contains(words[i - 1]));
        t.passive = t.folded == QLatin1String("por") || t.folded == QLatin1String("by");
        if (isDigits(t.folded) || isDecimal(t.folded))
            t.value = t.folded;
        else
            t.value = study_meanings::numberValue(t.folded);
        t.content = !t.value.isEmpty() || (t.folded.size() >= 3 && !study_text::isStopWord(t.folded));
        // A negation is no term: whether it stands beside one is read apart.
        // "per" divides; it is no term ("km per hour").
        if (t.folded == QLatin1String("per"))
            t.content = false;
        if (saysLacking(t.folded))
            t.negation = true;
        if (t.negation)
            t.content = false;
        t.root = t.value.isEmpty() ? study_meanings::commonRoot(text_analysis::root(study_meanings::verbLemma(t.folded))) : t.value;
        out.push_back(std::move(t));
    }
    readShares(out);
    joinNumberWords(out);
    readQuantities(out);
    readRiseAndFall(out);
    return out;
}

void alignQuantities(std::vector<Clause> &answer, const std::vector<Clause> &reference)
{
    QHash<QString, QString> quantityOf; // the reference's quantities by their written number
    QSet<QString> bare;
    for (const Clause &c : reference)
        for (const Token &t : c.tokens) {
            if (!t.number.isEmpty())
                quantityOf.insert(t.number, t.value);
            else if (!t.value.isEmpty())
                bare.insert(t.value);
        }
    for (Clause &c : answer)
        for (Token &t : c.tokens) {
            if (t.value.isEmpty())
                continue;
            if (t.number.isEmpty() && quantityOf.contains(t.value) && !bare.contains(t.value))
                t.value = quantityOf.value(t.value);
            else if (!t.number.isEmpty() && bare.contains(t.number) && !quantityOf.values().contains(t.value))
                t.value = t.number;
            else
                continue;
            t.root = t.value;
        }
    // A number given more precisely than the reference gives its decimal, in
    // the same unit, is the reference's number ("1.67 litres" for "about 1.7
    // L"; "7.4" is not "7").
    const auto decimals = [](const QString &w) { return w.contains(u'd') ? int(w.size() - w.indexOf(u'd') - 1) : 0; };
    const auto written = [](const Token &t) { return t.number.isEmpty() ? t.value : t.number; };
    const auto unitOf = [](const Token &t) {
        return t.number.isEmpty() ? QString() : QString::number(t.value.section(u'|', 0, 0).toDouble() / numberOf(t.number), 'g', 6)
                                                    + u'|' + t.value.section(u'|', 1);
    };
    for (Clause &c : answer)
        for (Token &t : c.tokens) {
            const QString mine = written(t);
            if (!(isDigits(mine) || isDecimal(mine)))
                continue;
            for (const Clause &rc : reference)
                for (const Token &r : rc.tokens) {
                    const QString theirs = written(r);
                    if (!(isDigits(theirs) || isDecimal(theirs)) || decimals(theirs) == 0
                        || decimals(mine) <= decimals(theirs) || unitOf(t) != unitOf(r))
                        continue;
                    const double scale = std::pow(10.0, decimals(theirs));
                    if (std::abs(std::round(numberOf(mine) * scale) - std::round(numberOf(theirs) * scale)) < 0.5) {
                        t.value = r.value;
                        t.root = r.value;
                    }
                }
        }
}

std::vector<Clause> clausesOf(const QString &text)
{
    static const QSet<QString> conjunctions = {
        QStringLiteral("y"),    QStringLiteral("e"),       QStringLiteral("pero"),  QStringLiteral("mientras"),
        QStringLiteral("aunque"), QStringLiteral("porque"), QStringLiteral("sino"), QStringLiteral("and"),
        QStringLiteral("but"),  QStringLiteral("while"),   QStringLiteral("whereas"), QStringLiteral("because"),
        QStringLiteral("so"),   QStringLiteral("although"),
    };
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        bool ends = false;
        if (c == u';' || c == u'\n' || c == u'!' || c == u'?' || c == QChar(0x2026)) {
            ends = true;
        } else if (c == u'.') {
            ends = i + 1 >= text.size() || isBlank(text[i + 1]);
        } else if (c == u',') {
            qsizetype j = i + 1;
            while (j < text.size() && isBlank(text[j]))
                ++j;
            qsizetype k = j;
            while (k < text.size() && text[k].isLetter())
                ++k;
            ends = conjunctions.contains(text.mid(j, k - j).toLower());
        }
        if (ends) {
            spans.emplace_back(start, i);
            start = i + 1;
        }
    }
    spans.emplace_back(start, text.size());

    std::vector<Clause> out;
    const auto trimmed = [&](QChar c) { return isBlank(c) || c == u',' || c == u':' || c == u'-' || c == QChar(0x2014); };
    for (auto [s, e] : spans) {
        while (s < e && trimmed(text[s]))
            ++s;
        while (e > s && trimmed(text[e - 1]))
            --e;
        if (e <= s)
            continue;
        Clause clause{s, e, tokensOf(text.mid(s, e - s)), text.mid(s, e - s)};
        // "No, …" answering a question denies nothing of what follows.
        static const QRegularExpression reply(QStringLiteral("^(?:no|yes|s[ií])\\s*,"), QRegularExpression::CaseInsensitiveOption);
        if (!clause.tokens.empty() && reply.match(clause.text).hasMatch())
            clause.tokens.front().negation = false;
        if (std::any_of(clause.tokens.begin(), clause.tokens.end(), [](const Token &t) { return t.content; }))
            out.push_back(std::move(clause));
    }
    return out;
}

QStringList rootsOf(const std::vector<Clause> &clauses)
{
    QStringList out;
    QSet<QString> seen;
    for (const Clause &c : clauses)
        for (const Token &t : c.tokens)
            if (t.content && !seen.contains(t.root)) {
                seen.insert(t.root);
                out << t.root;
            }
    return out;
}

QSet<QString> valuesOf(const std::vector<Clause> &clauses)
{
    QSet<QString> out;
    for (const Clause &c : clauses)
        for (const Token &t : c.tokens)
            if (!t.value.isEmpty())
                out.insert(t.value);
    return out;
}

namespace {

QSet<QString> lemmasOf(const QString &folded)
{
    QSet<QString> out;
    for (const text_analysis::Language language : {text_analysis::Language::English, text_analysis::Language::Spanish})
        for (const text_language::Reading &r : text_language::readings(folded, language))
            if (!r.lemma.isEmpty())
                out.insert(text_analysis::fold(r.lemma).toLower());
    if (out.isEmpty())
        out.insert(folded.size() > 3 && folded.endsWith(u's') && !folded.endsWith(QLatin1String("ss")) ? folded.chopped(1)
                                                                                                        : folded);
    return out;
}

} // namespace

void keepDerivedFormsApart(std::vector<Clause> &reference, std::vector<Clause> &answer)
{
    // Each root of the reference with its forms' lemmas, one set a form.
    QHash<QString, std::vector<QSet<QString>>> forms;
    for (const Clause &c : reference)
        for (const Token &t : c.tokens) {
            if (!t.content || !t.value.isEmpty())
                continue;
            const QSet<QString> lemmas = lemmasOf(t.folded);
            std::vector<QSet<QString>> &known = forms[t.root];
            if (std::none_of(known.begin(), known.end(), [&](const QSet<QString> &f) { return f.intersects(lemmas); }))
                known.push_back(lemmas);
        }
    const auto split = [&](std::vector<Clause> &text) {
        for (Clause &c : text)
            for (Token &t : c.tokens) {
                const auto at = forms.constFind(t.root);
                if (!t.content || at == forms.constEnd() || at->size() < 2)
                    continue;
                const QSet<QString> lemmas = lemmasOf(t.folded);
                for (size_t i = 0; i < at->size(); ++i)
                    if ((*at)[i].intersects(lemmas)) {
                        t.root += u'~' + QString::number(i);
                        break;
                    }
            }
    };
    split(answer);
    split(reference);
}

std::vector<text_language::Pos> posOf(const Clause &clause, text_analysis::Language language)
{
    std::vector<text_language::Pos> out(clause.tokens.size(), text_language::Pos::Unknown);
    const std::vector<study_language::Tagged> tags = study_language::tag(clause.text, language);
    size_t t = 0;
    for (size_t k = 0; k < tags.size() && t < clause.tokens.size(); ++k) {
        const QString word = text_analysis::conceptKey(tags[k].word).section(u' ', 0, 0);
        for (size_t look = t; look < clause.tokens.size() && look < t + 3; ++look)
            if (clause.tokens[look].folded == word) {
                out[look] = tags[k].pos;
                t = look + 1;
                break;
            }
    }
    return out;
}

} // namespace study_grade_reading
