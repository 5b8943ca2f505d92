#include "study_ask_kinds.h"

#include "study_meanings.h"
#include "text/text_language.h"

#include <QRegularExpression>

namespace study_ask {

using text_analysis::Language;

// A number in Roman figures ("XV", "III"): a century or a king's number, not a name.
bool isRomanNumeral(const QString &word)
{
    static const QRegularExpression roman(QStringLiteral("^M{0,3}(?:CM|CD|D?C{0,3})(?:XC|XL|L?X{0,3})(?:IX|IV|V?I{0,3})$"));
    return !word.isEmpty() && roman.match(word).hasMatch();
}

// A number written in words that counts ("seventeen", "dos", "mil"): not
// "one", "uno" or "una", which mostly only determine a noun, nor English
// "once"; no ordinal and no month.
bool isCountWord(const QString &folded, Language language)
{
    const QString value = study_meanings::numberValue(folded);
    return !value.isEmpty() && value != QLatin1String("1") && value.front().isDigit() && value.back().isDigit()
           && !(language == Language::English && folded == QLatin1String("once"));
}

// Whether the number at ws[i] reads as a year: four figures from 1000 to
// 2099 ("1918"), or any after "year" / "año" or before "BC", "AD", "a. C.",
// "d. C." ("en el año 218 a. C.").
bool isYearAt(const std::vector<text_analysis::Word> &ws, size_t i)
{
    bool ok = false;
    const int n = ws[i].folded.toInt(&ok);
    if (!ok)
        return false;
    if (ws[i].folded.size() == 4 && n >= 1000 && n < 2100)
        return true;
    static const QSet<QString> before = {QStringLiteral("year"), QStringLiteral("ano")};
    static const QSet<QString> after = {QStringLiteral("bc"), QStringLiteral("ad"), QStringLiteral("bce"),
                                        QStringLiteral("ce")};
    if (i > 0 && before.contains(ws[i - 1].folded))
        return true;
    if (i + 1 < ws.size() && after.contains(ws[i + 1].folded))
        return true;
    return i + 2 < ws.size() && (ws[i + 1].folded == QLatin1String("a") || ws[i + 1].folded == QLatin1String("d"))
           && ws[i + 2].folded == QLatin1String("c");
}

// A century or a reign in Roman figures inside a sentence ("siglo XV",
// "siglo V"): not "I", nor a lone "C", "D", "L" or "M" ("218 a. C.").
bool isRomanFigure(const QString &written)
{
    return isRomanNumeral(written) && (written.size() > 1 || written == QLatin1String("V") || written == QLatin1String("X"));
}

// Whether a sentence names a place: a preposition of place before a name or
// a noun phrase ("in the liver", "en Ekaterimburgo", "between Mars and
// Jupiter"), or a relative of place ("where", "donde"); not a date ("in 1842",
// "en el siglo XV").
bool namesAPlace(const QString &plain)
{
    static const QRegularExpression place(QStringLiteral(
        "\\b(?:where|donde)\\b|"
        "\\b(?:in|at|on|into|inside|near|between|to|from|across|through|off|along|under|"
        "en|entre|dentro de|cerca de|junto a|desde|sobre|bajo)\\s+"
        "(?:(?:the|a|an|el|la|los|las|un|una|unos|unas)\\s+(?!(?:\\d+\\w*\\s+)?(?:siglo|siglos|ano|año|anos|años|"
        "century|centuries|year|years|decade|decada|década|epoca|época|period|periodo|período)\\b)"
        "(?!\\S*year-old\\b|(?:boy|girl|man|woman|child|patient|person|niño|niña|hombre|mujer|paciente|persona)s?\\b)"
        "|\\p{Lu})"),
        QRegularExpression::UseUnicodePropertiesOption);
    return place.match(plain).hasMatch();
}

// Whether a compact text holds a term, a figure at its edge not read inside
// a longer number ("2" is not in "20", "x2" not in "x25").
bool containsWhole(const QString &compact, const QString &term)
{
    for (qsizetype at = compact.indexOf(term); at >= 0; at = compact.indexOf(term, at + 1)) {
        const qsizetype end = at + term.size();
        if (!(term.front().isDigit() && at > 0 && compact[at - 1].isDigit())
            && !(term.back().isDigit() && end < compact.size() && compact[end].isDigit()))
            return true;
    }
    return false;
}

// Whether a sentence names someone: a name written with a capital that is
// not one of the question's words, nor after an article or a preposition
// ("the Mongol advance", "at Ain Jalut", "la obra de Berceo" name a thing, a
// place or a work's author, not who did it).
bool namesSomeone(const QString &plain, const QSet<QString> &questionWords, Language language)
{
    static const QSet<QString> before = {
        QStringLiteral("the"), QStringLiteral("a"),   QStringLiteral("an"),   QStringLiteral("of"),   QStringLiteral("in"),
        QStringLiteral("at"),  QStringLiteral("to"),  QStringLiteral("from"), QStringLiteral("into"), QStringLiteral("el"),
        QStringLiteral("la"),  QStringLiteral("los"), QStringLiteral("las"),  QStringLiteral("un"),   QStringLiteral("una"),
        QStringLiteral("de"),  QStringLiteral("del"), QStringLiteral("al"),   QStringLiteral("en"),   QStringLiteral("desde")};
    const std::vector<text_analysis::Word> ws = text_analysis::words(plain);
    for (size_t i = 0; i < ws.size(); ++i) {
        const QString written = plain.mid(ws[i].start, ws[i].end - ws[i].start);
        if (!plain[ws[i].start].isUpper() || questionWords.contains(ws[i].folded) || isRomanNumeral(written))
            continue;
        // A name goes on after its first word ("Hernán Cortés", "the Black Sea").
        if (i > 0 && plain[ws[i - 1].start].isUpper() && plain.mid(ws[i - 1].end, ws[i].start - ws[i - 1].end).trimmed().isEmpty())
            continue;
        if (i > 0 && before.contains(ws[i - 1].folded))
            continue;
        if (i > 0 || text_language::readings(written.toLower(), language).isEmpty())
            return true;
    }
    return false;
}

bool givesACause(const QString &plain)
{
    static const QRegularExpression cause(QStringLiteral(
        "\\b(?:because|since|so|due to|owing to|as a result|therefore|thus|hence|porque|ya que|puesto que|pues|debido a|"
        "por eso|por lo que|por tanto|asi que|gracias a|a causa de|se debe a|se debio a|xq)\\b"));
    return cause.match(text_analysis::conceptKey(plain)).hasMatch() || plain.contains(QStringLiteral("→"))
           || plain.contains(QStringLiteral("->"));
}

QSet<QString> codesOf(const QString &plain)
{
    QSet<QString> out;
    const std::vector<text_analysis::Word> ws = text_analysis::words(plain);
    for (size_t i = 0; i < ws.size(); ++i) {
        const QString written = plain.mid(ws[i].start, ws[i].end - ws[i].start);
        if (written.size() != 1 || !written.front().isUpper() || written == QLatin1String("I"))
            continue;
        const QString after = plain.mid(ws[i].end).trimmed();
        if (i > 0 || after.isEmpty() || !after.front().isLetter())
            out.insert(written);
    }
    return out;
}

bool isDerivedNoun(const QString &folded)
{
    static const QRegularExpression suffix(QStringLiteral(
        "(?:hood|ness|ity|ities|ments?|tions?|sions?|ancy|ency|ances?|ences?|"
        "cion|ciones|siones|mientos?|dad|dades|ezas?|ancias?|encias?)$"));
    return suffix.match(folded).hasMatch();
}

} // namespace study_ask
