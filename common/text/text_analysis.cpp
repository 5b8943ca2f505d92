/*
 * Prepares text for searching and quoting: it folds case and accents, splits text into sentences
 * and words, and reduces words and questions to comparable keys. Folding is the base of most of
 * it; it reads a table built on first use for code units below U+0800 and takes a slow path for
 * other letters, and words, conceptKey, formulaOf and queryTerms work on its result. Sentence
 * splitting goes through spans of the original text that are found, joined, filtered and cut
 * before a display form is made, so positions still refer to the original. The language guess
 * counts common words among the folded ones. Apart from tables and patterns built once, nothing is
 * kept between calls.
 */
#include "text/text_analysis.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

namespace text_analysis {

namespace {

bool isCombiningMark(char16_t u) { return u >= 0x0300 && u <= 0x036F; }

// Canonical decomposition, then Unicode lower-casing, without the combining
// marks U+0300-U+036F. The marks all lie in the BMP, so dropping code units in
// that range drops exactly those code points.
void foldLetterSlow(QStringView letter, std::vector<char16_t> &out)
{
    // The result may be empty, as for a lone combining mark, or longer than the input: a Hangul
    // syllable decomposes into two or three units. Callers must not assume one unit out for one
    // unit in.
    const QString folded = letter.toString().normalized(QString::NormalizationForm_D).toLower();
    for (QChar c : folded)
        if (!isCombiningMark(c.unicode()))
            out.push_back(c.unicode());
}

// Folded forms of the single code units U+0080-U+07FF (Latin, Greek,
// Cyrillic, ...), worked out once with the slow path.
struct SmallFold {
    // A length of 0 with inTable set is a real answer, the letter folds to nothing, as U+0301
    // does. inTable unset sends the caller to the slow path.
    std::array<char16_t, 3> units{};
    quint8 length = 0;
    bool inTable = false;
};
// The table is indexed by the code unit itself. Entries below 0x80 stay unfilled, so callers have
// to deal with ASCII before they look here.
constexpr char16_t kTableEnd = 0x0800;

const std::array<SmallFold, kTableEnd> &foldTable()
{
    static const auto table = [] {
        // Every letter is folded as the slow path folds it, in one string with
        // a line break after each (a break has no combining class, so
        // decomposition never moves anything across it, and nothing here
        // lower-cases by context): one normalisation instead of 1,920.
        QString letters;
        letters.reserve(2 * (kTableEnd - 0x80));
        for (char16_t u = 0x80; u < kTableEnd; ++u) {
            letters.append(QChar(u));
            letters.append(u'\n');
        }
        const QString folded = letters.normalized(QString::NormalizationForm_D).toLower();
        std::array<SmallFold, kTableEnd> t{};
        std::vector<char16_t> buf;
        // The letter being read is known only by counting line breaks, so each letter must
        // contribute exactly one. For é (0xE9) the string holds e, U+0301 and the break; the mark
        // is dropped and entry 0xE9 becomes "e" with length 1.
        char16_t u = 0x80;
        for (QChar c : folded) {
            if (c == u'\n') {
                // A longer form does not fit the entry; it stays out of the table and is folded by
                // the slow path each time.
                if (buf.size() <= t[u].units.size()) {
                    std::copy(buf.begin(), buf.end(), t[u].units.begin());
                    t[u].length = quint8(buf.size());
                    t[u].inTable = true;
                }
                buf.clear();
                if (++u == kTableEnd)
                    break;
            } else if (!isCombiningMark(c.unicode())) {
                buf.push_back(c.unicode());
            }
        }
        return t;
    }();
    return table;
}

// The one folding walk; the map is filled when asked for.
void foldInto(const QString &text, std::vector<char16_t> &out, std::vector<int> *map)
{
    // The map gets one entry per output unit: the index in text where its letter starts. "e",
    // U+0301, "a" folds to "ea" with the map {0, 2}, as the mark adds neither a unit nor an entry.
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    out.reserve(size_t(n));
    if (map)
        map->reserve(size_t(n));
    const auto &table = foldTable();
    std::vector<char16_t> letterBuf;
    qsizetype i = 0;
    while (i < n) {
        const char16_t u = s[i];
        if (u < 0x80) {
            out.push_back(u >= u'A' && u <= u'Z' ? char16_t(u + 0x20) : u);
            if (map)
                map->push_back(int(i));
            ++i;
            continue;
        }
        // A surrogate pair is folded as one letter, since half of it has no case or decomposition
        // of its own.
        const qsizetype letterLength = (QChar::isHighSurrogate(u) && i + 1 < n) ? 2 : 1;
        const size_t before = out.size();
        if (letterLength == 1 && u < kTableEnd && table[u].inTable) {
            out.insert(out.end(), table[u].units.begin(), table[u].units.begin() + table[u].length);
        } else {
            letterBuf.clear();
            foldLetterSlow(QStringView(s + i, letterLength), letterBuf);
            out.insert(out.end(), letterBuf.begin(), letterBuf.end());
        }
        // However many units the letter gave, none included, they share its start index, which
        // keeps the map as long as the output.
        if (map)
            map->insert(map->end(), out.size() - before, int(i));
        i += letterLength;
    }
}

QString toQString(const std::vector<char16_t> &units)
{
    return QString(reinterpret_cast<const QChar *>(units.data()), qsizetype(units.size()));
}

bool isHyphen(QChar c) { return c == u'-' || c == QChar(0x2010); }

bool endsSentence(QChar c)
{
    switch (c.unicode()) {
    case u'.': case u'!': case u'?': case u':': case u';': case 0x2026:
        return true;
    default:
        return false;
    }
}

// The nearest grapheme boundary at or before (back) or at or after position.
// The finder is made once per text: making one reads the whole text.
qsizetype snap(QTextBoundaryFinder &graphemes, const QString &text, qsizetype position, bool back)
{
    // Both ends of the text count as boundaries, and a position outside it is clamped, so the
    // finder is asked only about inner positions.
    if (position <= 0 || position >= text.size())
        return std::clamp<qsizetype>(position, 0, text.size());
    graphemes.setPosition(position);
    if (graphemes.isAtBoundary())
        return position;
    const qsizetype to = back ? graphemes.toPreviousBoundary() : graphemes.toNextBoundary();
    return to < 0 ? (back ? 0 : text.size()) : to;
}

// The display form of a span: hyphenated line breaks joined, soft hyphens
// dropped, white space collapsed, NFC.
QString plainOf(const QString &text, qsizetype start, qsizetype end)
{
    QString out;
    out.reserve(end - start);
    bool blank = false;
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = text[i];
        // Letters are required on both sides of the break: "foto-\nsíntesis" becomes
        // "fotosíntesis", but "1990-\n1995" keeps its hyphen and becomes "1990- 1995".
        // normalizeEvidence is less strict and drops the hyphen in both.
        if (isHyphen(c) && i > start && text[i - 1].isLetter()) {
            qsizetype j = i + 1;
            bool lineFeed = false;
            while (j < end && isSpace(text[j])) {
                lineFeed = lineFeed || text[j] == u'\n';
                ++j;
            }
            if (lineFeed && j < end && text[j].isLetter()) {
                i = j - 1;
                continue;
            }
        }
        if (c == QChar(0xAD))
            continue;
        if (isSpace(c)) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out += u' ';
        blank = false;
        out += c;
    }
    // Composing can shorten the text further, so positions in the display form do not correspond
    // to positions in the span.
    return out.normalized(QString::NormalizationForm_C);
}

// UTF-16 positions in the original text, end excluded. Spans hold at least one unit, and helpers
// that read text[end - 1] depend on it.
struct Span {
    qsizetype start;
    qsizetype end;
};

// A short piece wholly in square brackets, 120 units at most with the brackets. sentences() leaves
// such pieces out, and continues() does not join them to a neighbour, which would hide the
// brackets.
bool bracketed(const QString &text, Span s)
{
    return text[s.start] == u'[' && text[s.end - 1] == u']' && s.end - s.start <= 120;
}

// A lower-case letter opens the span (after quotes or brackets).
bool opensLowerCase(const QString &text, Span s)
{
    for (qsizetype i = s.start; i < s.end; ++i) {
        if (text[i].isLetter())
            return text[i].isLower();
        // A digit before the first letter settles it: "3 células" does not open in lower case.
        if (text[i].isDigit())
            return false;
    }
    return false;
}

// Joined to the next line: a word hyphenated at the line end, or a line long
// enough to be wrapped prose that stops without punctuation before a line
// that goes on in lower case.
bool continues(const QString &text, Span current, Span next)
{
    bool lineBreak = false;
    for (qsizetype i = current.end; i < next.start; ++i)
        lineBreak = lineBreak || text[i] == u'\n';
    // With no line break between them, the two pieces were parted by the sentence finder within a
    // line, and this rule leaves that alone.
    if (!lineBreak || bracketed(text, next) || bracketed(text, current))
        return false;
    const QChar last = text[current.end - 1];
    // A hyphenated word is joined whatever the line's length or the next letter's case, and before
    // the length cap below; cut() still shortens the result.
    if (isHyphen(last) && current.end - current.start > 1 && text[current.end - 2].isLetter())
        return true;
    if (endsSentence(last))
        return false;
    // Only the line just before the next counts for its length.
    qsizetype lineStart = current.start;
    // The current span may already hold several joined lines. After a line of 60 units and one of
    // 20, the length that counts is 20, so the next line is joined only if the last one ends in a
    // comma.
    for (qsizetype i = current.end - 1; i > current.start; --i)
        if (text[i] == u'\n') {
            lineStart = i + 1;
            break;
        }
    const bool wrapped = current.end - lineStart >= 45 || last == u',';
    // The cap covers the span as it would be after joining, so a long run of lower-case lines
    // without punctuation stops growing at twice maxSentence.
    return wrapped && opensLowerCase(text, next) && next.end - current.start <= 2 * maxSentence;
}

// "509 a. C.", "p. ej.": a piece that stops after a lone lower-case letter,
// an abbreviation, goes on in the next piece of its line when that opens in
// lower case or with another lone capital and a stop ("C."); "Solve for x.
// Then …" stays two sentences.
bool abbreviated(const QString &text, Span current, Span next)
{
    // At least three units, so that text[current.end - 3] below is still inside the span. For "509
    // a." followed by "C." the last letter is "a" with a blank before it, and "C." is a capital
    // and a stop, so they are joined.
    if (current.end - current.start < 3 || text[current.end - 1] != u'.')
        return false;
    const bool initial = next.end - next.start >= 2 && text[next.start].isUpper() && text[next.start + 1] == u'.';
    if (!initial && !text[next.start].isLower())
        return false;
    const QChar letter = text[current.end - 2];
    // The letter must stand alone: "casa." has a letter before it and "i.e." a stop, so both end
    // their sentence.
    if (!letter.isLower() || text[current.end - 3].isLetterOrNumber() || text[current.end - 3] == u'.')
        return false;
    for (qsizetype i = current.end; i < next.start; ++i)
        if (text[i] == u'\n')
            return false;
    return true;
}

// Cuts a span longer than maxSentence at word boundaries, else at grapheme
// boundaries; every cut moves on.
void cut(QTextBoundaryFinder &finder, QTextBoundaryFinder &graphemes, const QString &text, Span s,
         std::vector<Span> &out)
{
    if (s.end - s.start <= maxSentence) {
        out.push_back(s);
        return;
    }
    qsizetype start = s.start;
    while (s.end - start > maxSentence) {
        // The finder is moved to the furthest allowed position and steps back to a word boundary.
        // If that boundary lies in the first half, or there is none (-1), the piece would be too
        // short, and a grapheme boundary is tried instead.
        finder.setPosition(start + maxSentence);
        qsizetype at = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
        if (at <= start + maxSentence / 2)
            at = snap(graphemes, text, start + maxSentence, true);
        // A grapheme cluster longer than a sentence (a letter under hundreds
        // of combining marks) is cut at a code point, so that the cut moves on.
        if (at <= start) {
            at = start + maxSentence;
            // Steps back one unit instead of parting a surrogate pair.
            if (text[at - 1].isHighSurrogate() && text[at].isLowSurrogate())
                --at;
        }
        // Blanks around the cut go to neither side, so the pieces neither start nor end with white
        // space. This may leave a gap between one end and the next start.
        qsizetype end = at;
        while (end > start && isSpace(text[end - 1]))
            --end;
        if (end > start)
            out.push_back({start, end});
        start = at;
        while (start < s.end && isSpace(text[start]))
            ++start;
    }
    if (start < s.end)
        out.push_back({start, s.end});
}

// The code point at i, and its length in units.
char32_t codePointAt(QStringView text, qsizetype i, qsizetype *units)
{
    // A surrogate without its partner is returned as itself with length 1, so walks over broken
    // text still advance. i must be less than the size.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    }
    *units = 1;
    return text[i].unicode();
}

bool isWordCodePoint(char32_t c) { return QChar::isLetterOrNumber(c); }

bool isOperator(char32_t c)
{
    switch (c) {
    case U'=': case U'+': case U'*': case U'/': case U'^': case U'<': case U'>': case 0x2264: case 0x2265:
    case 0x2260: case 0x2211: case 0x222B: case 0x221A: case 0x00B1: case 0x2192: case 0x00B7: case 0x00D7:
    case 0x00F7:
        return true;
    default:
        return false;
    }
}

bool isCjk(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF);
}

// The code points of a text, each with its UTF-16 form.
std::vector<QString> codePoints(const QString &text)
{
    std::vector<QString> out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        out.push_back(text.mid(i, n));
        i += n;
    }
    return out;
}

// Words a question asks with rather than about.
const QSet<QString> &questionStopWords()
{
    // Looked up with the folded token, so "Qué" is caught by the entry "que".
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char *w :
             {"que", "qué", "como", "cómo", "cual", "cuál", "cuales", "cuáles", "para", "por", "con", "sin", "los",
              "las", "del", "una", "uno", "unos", "unas", "son", "sus", "mas", "más", "pero", "the", "and", "what",
              "how", "which", "are", "is", "of", "to", "in", "does", "do", "cuando", "cuándo", "donde", "dónde",
              "quien", "quién", "porque", "esto", "este", "esta", "ese", "esa", "hay", "tiene", "explica", "explicame",
              "define", "dime", "sobre", "entre", "why", "when", "where", "who", "explain", "about", "with", "from",
              "this"})
            s.insert(QString::fromUtf8(w));
        return s;
    }();
    return words;
}

void addTerm(QStringList &terms, const QString &term)
{
    // A linear search that keeps the terms in the order they were first met; meant for the few
    // terms of one question.
    if (!terms.contains(term))
        terms.append(term);
}

} // namespace

// Not the same set as QChar::isSpace: U+FEFF counts as white space here and U+0085 does not.
// Evidence matching and sentence spans both rely on this one definition.
bool isSpace(QChar ch)
{
    const char16_t c = ch.unicode();
    switch (c) {
    case u'\t': case u'\n': case 0x0B: case 0x0C: case u'\r': case u' ': case 0xA0: case 0x1680: case 0x2028:
    case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

Folded foldWithMap(const QString &text)
{
    std::vector<char16_t> units;
    Folded out;
    foldInto(text, units, &out.map);
    out.text = toQString(units);
    return out;
}

QString fold(const QString &text)
{
    std::vector<char16_t> units;
    foldAppend(text, units);
    return toQString(units);
}

// Adds to what out already holds, without clearing it. It has to yield the same units as foldInto;
// if the two drift apart, a text folded here no longer matches one folded with a map.
void foldAppend(QStringView text, std::vector<char16_t> &out)
{
    const char16_t *s = text.utf16();
    const qsizetype n = text.size();
    // Reserving just the needed room would reallocate on nearly each append. With capacity 1000,
    // size 990 and 20 new units, 2000 are reserved rather than 1010.
    if (out.capacity() < out.size() + size_t(n)) // grows by doubling: a store takes many texts
        out.reserve(std::max(out.size() + size_t(n), out.capacity() * 2));
    const auto &table = foldTable();
    std::vector<char16_t> letterBuf;
    qsizetype i = 0;
    while (i < n) {
        const char16_t u = s[i];
        if (u < 0x80) {
            // One comparison tests both ends: a unit below 'A' wraps round to a large value, '0'
            // to 65519, and fails the test.
            out.push_back(char16_t(u - u'A') < 26 ? char16_t(u + 0x20) : u);
            ++i;
            continue;
        }
        const qsizetype letterLength = (QChar::isHighSurrogate(u) && i + 1 < n) ? 2 : 1;
        if (letterLength == 1 && u < kTableEnd && table[u].inTable) {
            out.insert(out.end(), table[u].units.begin(), table[u].units.begin() + table[u].length);
        } else {
            letterBuf.clear();
            foldLetterSlow(QStringView(s + i, letterLength), letterBuf);
            out.insert(out.end(), letterBuf.begin(), letterBuf.end());
        }
        i += letterLength;
    }
}

std::vector<Word> words(const QString &plain)
{
    // A word starts with a letter or digit and may go on across an inner apostrophe or hyphen:
    // "bien-estar" is one word here, but two runs in letterRuns. A hyphen at the end is left out.
    // Positions refer to plain, and the folded form can differ in length from that stretch.
    static const QRegularExpression token(QStringLiteral("[\\p{L}\\p{N}][\\p{L}\\p{N}\\p{M}]*(?:['’\\-][\\p{L}\\p{N}][\\p{L}\\p{N}\\p{M}]*)*"));
    std::vector<Word> out;
    for (auto it = token.globalMatch(plain); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.push_back({m.capturedStart(), m.capturedEnd(), fold(m.captured())});
    }
    return out;
}

QString keyOf(const std::vector<Word> &ws)
{
    // Blanks on both sides of each word allow whole-word searches: " arte " is not found in "
    // parte ". Without words the key is a single blank, which termKey trims to an empty string.
    QString key = QStringLiteral(" ");
    for (const Word &w : ws)
        key += w.folded + u' ';
    return key;
}

QString termKey(const QString &text) { return keyOf(words(text)).trimmed(); }

Language languageOf(const QString &text, Language fallback)
{
    return shownLanguageOf(text).value_or(fallback);
}

std::optional<Language> shownLanguageOf(const QString &text)
{
    // Only the first kLanguageSample units are examined, which bounds the cost for long texts. A
    // tie, including no known word at all, gives no answer, and languageOf then uses its fallback.
    const LanguageEvidence e = languageEvidence(words(text.left(kLanguageSample)));
    if (e.spanish == e.english)
        return std::nullopt;
    return e.spanish > e.english ? Language::Spanish : Language::English;
}

LanguageEvidence languageEvidence(const std::vector<Word> &words)
{
    // Compared with folded words, so an entry added here must be in lower case and without
    // accents.
    static const QSet<QString> spanish = {QStringLiteral("de"),  QStringLiteral("la"),   QStringLiteral("el"),
                                          QStringLiteral("que"), QStringLiteral("los"),  QStringLiteral("las"),
                                          QStringLiteral("en"),  QStringLiteral("es"),   QStringLiteral("por"),
                                          QStringLiteral("una"), QStringLiteral("con"),  QStringLiteral("del"),
                                          QStringLiteral("se"),  QStringLiteral("para"), QStringLiteral("como"),
                                          QStringLiteral("y"),   QStringLiteral("son")};
    static const QSet<QString> english = {QStringLiteral("the"),  QStringLiteral("of"),    QStringLiteral("and"),
                                          QStringLiteral("is"),   QStringLiteral("to"),    QStringLiteral("in"),
                                          QStringLiteral("that"), QStringLiteral("are"),   QStringLiteral("for"),
                                          QStringLiteral("with"), QStringLiteral("as"),    QStringLiteral("by"),
                                          QStringLiteral("which"), QStringLiteral("this"), QStringLiteral("it"),
                                          QStringLiteral("an"),   QStringLiteral("from")};
    LanguageEvidence e;
    // Repeats count each time. "La fotosíntesis es un proceso" gives Spanish 2 (la, es) and
    // English 0.
    for (const Word &w : words) {
        e.spanish += spanish.contains(w.folded);
        e.english += english.contains(w.folded);
    }
    return e;
}
std::vector<Sentence> sentences(const QString &text)
{
    // Sentence boundaries, then each piece trimmed; line breaks end a piece.
    std::vector<Span> pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype to = finder.toNextBoundary();
        if (to < 0)
            to = text.size();
        qsizetype s = from;
        qsizetype e = to;
        while (s < e && isSpace(text[s]))
            ++s;
        while (e > s && isSpace(text[e - 1]))
            --e;
        // Trimming can stop inside a grapheme, for instance between a blank and a combining mark
        // on it. Snapping outwards keeps such a cluster whole.
        if (e > s)
            pieces.push_back({snap(graphemes, text, s, true), snap(graphemes, text, e, false)});
        from = to;
    }

    std::vector<Span> joined;
    for (const Span &piece : pieces) {
        // Each piece is compared with the span built so far, so one sentence can gather many
        // lines. The blanks and line breaks between joined pieces become part of the span, and
        // plainOf collapses them later.
        if (!joined.empty() && (continues(text, joined.back(), piece) || abbreviated(text, joined.back(), piece)))
            joined.back().end = piece.end;
        else
            joined.push_back(piece);
    }

    std::vector<Span> spans;
    QTextBoundaryFinder wordBounds(QTextBoundaryFinder::Word, text);
    // Bracketed pieces are removed only after joining, so they still keep the text before them
    // apart from the text after them.
    for (const Span &s : joined)
        if (!bracketed(text, s))
            cut(wordBounds, graphemes, text, s, spans);

    std::vector<Sentence> out;
    out.reserve(spans.size());
    for (const Span &s : spans) {
        QString plain = plainOf(text, s.start, s.end);
        // A span made only of soft hyphens has an empty display form and yields no sentence.
        if (!plain.isEmpty())
            out.push_back({s.start, s.end, std::move(plain)});
    }
    return out;
}

QString stem(const QString &folded)
{
    // "clases" and "clase" both become "clas", "arboles" and "arbol" "arbol",
    // "cells" and "cell" "cell", "processes" and "process" "process".
    QString out = folded;
    // The endings "ss", "is" and "us" are spared because their s is seldom a plural: "crisis" and
    // "virus" stay whole. Words of three letters such as "gas" are spared too.
    if (out.size() > 3 && out.endsWith(u's') && !out.endsWith(QLatin1String("ss")) && !out.endsWith(QLatin1String("is"))
        && !out.endsWith(QLatin1String("us")))
        out.chop(1);
    // Comes after the s is removed, so that plural and singular meet. The length test holds for
    // both: "bases" becomes "base", which at four letters keeps its e like "base" itself.
    if (out.size() > 4 && out.endsWith(u'e'))
        out.chop(1);
    return out;
}

QString root(const QString &folded)
{
    // Numbers stay as they are. An empty string also passes this test and is returned empty.
    if (std::all_of(folded.begin(), folded.end(), [](QChar c) { return c.isDigit(); }))
        return folded;
    QString out = stem(folded);
    // Longest first; one ending at most.
    static const QStringList endings = [] {
        QStringList list;
        for (const char *e : {"amente", "mente", "aciones", "iciones", "ations", "acion", "icion", "ation", "ciones",
                              "cion", "tions", "tion", "mientos", "miento", "ments", "ment", "iendo", "ando",
                              "endo", "ados", "adas", "idos", "idas", "ness", "ado", "ada", "ido", "ida", "ing",
                              "ed", "ly", "ar", "er", "ir", "an", "en", "o", "a"})
            list << QString::fromLatin1(e);
        return list;
    }();
    for (const QString &e : endings) {
        // At least three units must remain. "formacion" loses "acion" and "formar" loses "ar",
        // both giving "form"; "nacion" would keep only "n" or "na", so it stays whole.
        if (out.size() - e.size() >= 3 && out.endsWith(e)) {
            out.chop(e.size());
            break;
        }
    }
    // Brings y and i forms together: "study" becomes "studi", which "studies" reaches through stem
    // and "studied" by losing "ed".
    if (out.size() > 3 && out.endsWith(u'y'))
        out.back() = u'i';
    return out;
}

std::vector<std::pair<qsizetype, qsizetype>> letterRuns(QStringView text)
{
    // Start and end positions, end excluded, of runs of letters and digits. "CO2, H2O" gives {0,
    // 3} and {5, 8}.
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        if (!isWordCodePoint(codePointAt(text, i, &units))) {
            i += units;
            continue;
        }
        const qsizetype start = i;
        while (i < text.size()) {
            const char32_t c = codePointAt(text, i, &units);
            if (!isWordCodePoint(c))
                break;
            i += units;
        }
        runs.emplace_back(start, i);
    }
    return runs;
}

// Reduces punctuation and spacing between runs to one blank: "Ley de Ohm (V=IR)" becomes "ley de
// ohm v ir". Text without letters or digits gives an empty key.
QString conceptKey(const QString &text)
{
    const QString folded = fold(text);
    QString out;
    out.reserve(folded.size());
    for (const auto &[start, end] : letterRuns(folded)) {
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += QStringView(folded).mid(start, end - start);
    }
    return out;
}

QString withoutSpace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!isSpace(c))
            out += c;
    return out;
}

std::optional<QString> formulaOf(const QString &question)
{
    bool has = false;
    for (qsizetype i = 0; i < question.size() && !has;) {
        qsizetype units = 1;
        has = isOperator(codePointAt(question, i, &units));
        i += units;
    }
    if (!has)
        return std::nullopt;
    // The whole question becomes the term, not just the part round the operator: "F = m a" gives
    // "f=ma". A result of two units or fewer, such as "x=", is too short to be a useful term.
    const QString term = withoutSpace(fold(question));
    if (term.size() <= 2)
        return std::nullopt;
    return term;
}

bool isFormula(const QString &term)
{
    for (qsizetype i = 0; i < term.size();) {
        qsizetype units = 1;
        if (isOperator(codePointAt(term, i, &units)))
            return true;
        i += units;
    }
    return false;
}

QStringList queryTerms(const QString &question)
{
    QStringList terms;
    for (const auto &[start, end] : letterRuns(question)) {
        const QString token = question.mid(start, end - start);
        const QString folded = fold(token);

        const std::vector<QString> points = codePoints(folded);
        const bool cjk = std::any_of(points.begin(), points.end(), [](const QString &p) {
            // Each string holds one code point, so two units mean a surrogate pair that must be
            // put together before the range test.
            return isCjk(p.size() == 2 ? QChar::surrogateToUcs4(p[0], p[1]) : char32_t(p[0].unicode()));
        });
        if (cjk) {
            if (points.size() == 1)
                addTerm(terms, folded);
            // Overlapping pairs stand in for words, as such a run has no blanks to split at: 光合作用
            // gives 光合, 合作 and 作用. A run of a single character has no pair and is added by itself
            // above.
            for (size_t k = 0; k + 1 < points.size(); ++k)
                addTerm(terms, points[k] + points[k + 1]);
            continue;
        }
        if (folded.size() > 2 && !questionStopWords().contains(folded)) {
            addTerm(terms, folded);
            continue;
        }
        // A second chance for short tokens and stop words, judged on the original spelling. A
        // capital after the first letter keeps "pH" (as "ph") and "WHO" (as "who"), while "Is" is
        // dropped; short numbers such as "42" are kept as well.
        const QString rest = token.mid(1);
        const bool innerCapital = token.size() >= 2 && rest != rest.toLower();
        const bool digits = !folded.isEmpty() && std::all_of(folded.begin(), folded.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        if (innerCapital || digits)
            addTerm(terms, folded);
    }
    // Added beside the words, since the runs lose the operators: "E = mc2" gives "mc2" from the
    // runs, where the lone "E" is dropped, and then "e=mc2".
    if (const std::optional<QString> formula = formulaOf(question))
        addTerm(terms, *formula);
    return terms;
}

} // namespace text_analysis
