#pragma once

#include "study_language.h"
#include "study_words.h"
#include "text/text_analysis.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The study generator's reading of one text: its sentences with their words,
// parts of speech and definitions, what of it is furniture (study_layout),
// its lists, and what the other pages of a notebook need of it (its words,
// sentences and the noun phrases its sentences open with). A reading depends
// only on the text and its language, so it is made once and kept, keyed by
// the text itself: a preparation sends each page of a notebook with the
// texts of the others, and every text of the batch is read once, not once
// for every page that sends it along.
namespace study_reading {

using text_analysis::Language;

// One sentence as the generator reads it.
struct Analysed {
    int segment = 0;
    text_analysis::Sentence sentence;
    std::vector<text_analysis::Word> words;
    std::vector<study_language::Tagged> tags; // one per word; empty for furniture
    bool heading = false; // a line of its own, a title: a heading, never an item
    int title = -1;       // the title right above it, when the text has one
    bool leans = false;   // leans on the sentence before it
    QString key;          // " w1 w2 … "
    std::optional<study_text::Definition> definition;
    QString definedKey;
    double score = 0;     // -1: never material (furniture, logistics)
    int order = 0;
};

// The noun phrase a sentence of content opens with (after its articles), as
// the other pages of a notebook offer it: a term of their subject.
struct Opening {
    QString key;
    QString display;
    QString article;      // the definite article before it, folded, or empty
    QString sentenceKey;  // of its sentence
    QChar gender;
    QChar number;
    bool opensSentence = true;
    bool proper = false;
    QString headWord;     // folded: the first word in Spanish, the last in English
    bool namedAgain = false; // its head word more than once in the text
};

struct Reading {
    QString text;
    Language language = Language::Spanish;
    quint64 serial = 0;   // tells texts apart for the notebook counts (a text's readings share it)
    std::vector<Analysed> sentences;
    QStringList labels;   // folded labels of the text (study_layout)
    QHash<QString, int> lists; // key of a list line's phrase -> its list (from 1)
    int listCount = 0;
    QSet<QString> words;  // folded, each once
    QHash<QString, int> wordCounts;
    QSet<QString> sentenceKeys;
    QSet<QString> stems;  // of the words of four letters or more that are no function words
    QHash<QString, QString> stemOf; // such a word -> its stem
    QString wordsKey;     // " w1 w2 … " over the whole text
    std::vector<Opening> openings;
};

// The reading of a text in a language, made once and kept while the texts
// read since take less than a bound. Safe from any thread.
std::shared_ptr<const Reading> read(const QString &text, Language language);

// Below this size a text (a slide) may say too little to show its language.
constexpr qsizetype kShortText = 1500;

// The language a text shows by its own words, or none: most of its function
// words, and for a short text at least two that outnumber the other
// language's more than twice. Kept with the text.
std::optional<Language> languageShownBy(const QString &text);

// The reading of a text in the language it shows (the fallback when it shows
// none), as a notebook sends the texts of its other pages: a text is read
// once in its language, whichever page's language sends it along.
std::shared_ptr<const Reading> readInItsLanguage(const QString &text, Language fallback);

// On how many of a set of readings each word and each sentence occur, kept
// for the same set of texts: every page of a preparation sends the same texts
// (its own and the others'), whatever language each page reads them in (words
// and sentences do not depend on it).
struct Counts {
    QHash<QString, int> words;
    QHash<QString, int> sentences;
};
std::shared_ptr<const Counts> counts(const std::vector<std::shared_ptr<const Reading>> &readings);

} // namespace study_reading
