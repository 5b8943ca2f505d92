#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

// What the library's search, the notes' knowledge and the study server read
// of a text alike: its folding for comparisons that ignore case and accents,
// white space as the study formats see it, its words and the language they
// are in, its sentences, the stems of its words and the key by which
// concepts are compared. Every routine is linear in the text and keeps no
// state, so it may run on any thread.
namespace text_analysis {

// Lower-cases A-Z, and every other letter through canonical decomposition and
// Unicode lower-casing with the combining marks U+0300-U+036F dropped.
// Whitespace and punctuation are copied unchanged.
QString fold(const QString &text);

// Folded text with its index map: map[k] is the index, in the source text, of
// the first code unit of the source letter that folded code unit k came from.
struct Folded {
    QString text;
    std::vector<int> map;
};
Folded foldWithMap(const QString &text);

// The same folding without the index map, appended to `out` (which grows by
// doubling, so that one store takes many texts): a run of ASCII, most of any
// text, is handled a code unit at a time.
void foldAppend(QStringView text, std::vector<char16_t> &out);

// White space as the study formats' regular expressions see it ("\s",
// Unicode spaces included).
bool isSpace(QChar c);

enum class Language { Spanish, English };

// A word of a display text: its span there and its folded form (lower case,
// accents removed).
struct Word {
    qsizetype start = 0;
    qsizetype end = 0;
    QString folded;
};
std::vector<Word> words(const QString &plain);

// " w1 w2 … " over the folded words, so that a term's key is found with
// whole words only.
QString keyOf(const std::vector<Word> &ws);
// A term's folded words joined by single spaces ("ciclo de krebs").
QString termKey(const QString &text);

// The language most of the text's function words belong to; the fallback
// when neither language shows.
Language languageOf(const QString &text, Language fallback);
// The same, or nothing when neither language shows. Only the first
// kLanguageSample characters of a text count.
std::optional<Language> shownLanguageOf(const QString &text);
constexpr qsizetype kLanguageSample = 6000;
// How many of the words are function words of each language.
struct LanguageEvidence {
    int spanish = 0;
    int english = 0;
};
LanguageEvidence languageEvidence(const std::vector<Word> &words);

// One sentence of a text. [start, end) is its exact span in the text (white
// space trimmed, on grapheme boundaries); plain is the same words for display:
// words broken by a hyphen at a line end joined again, soft hyphens dropped,
// white space collapsed, in NFC.
struct Sentence {
    qsizetype start = 0;
    qsizetype end = 0;
    QString plain;
};

// The sentences of a text in order. Lines that continue a sentence (a word
// hyphenated at the line end, or a long line without a full stop followed by
// a lower-case one) are joined; bracketed header lines ("[…]") are left out;
// a sentence longer than maxSentence units is cut at word boundaries.
std::vector<Sentence> sentences(const QString &text);
inline constexpr qsizetype maxSentence = 300;

// A folded word without its plural ending ("celulas", "cells" → "celula",
// "cell"), so that both forms count as one term.
QString stem(const QString &folded);

// A folded word cut to the root its inflections share: the plural, then one
// common ending of either language ("produce", "produces", "producing",
// "produced", "producen", "producción" → "produc"; "energía", "energy" →
// "energi"). Numbers stay as they are; at least three letters are left.
QString root(const QString &folded);

// The runs of letters and numbers of a text (code points, so a letter outside
// the BMP is never cut), [start, end) in UTF-16 units; everything else
// separates them.
std::vector<std::pair<qsizetype, qsizetype>> letterRuns(QStringView text);

// The identity of a concept: folded, every run of characters other than
// letters and numbers one blank, trimmed.
QString conceptKey(const QString &text);

// The text without its white space (isSpace).
QString withoutSpace(const QString &text);

// The search terms of a question: its words (folded, without stop words and
// short words unless they are numbers or written with an inner capital),
// pairs of CJK characters, and last the formula when it holds one.
QStringList queryTerms(const QString &question);
// The whole question folded without white space, when it holds a formula
// character and is longer than 2 units then.
std::optional<QString> formulaOf(const QString &question);
// Whether a term holds a formula character (=, +, ≤, √, ...).
bool isFormula(const QString &term);

} // namespace text_analysis
