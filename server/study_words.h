#pragma once

#include <QString>

#include <vector>

// The words of course text and the language it is in: what the study
// generator's text reading and its language analyser both start from.
namespace study_text {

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

// What the definitional recogniser finds in a sentence.
struct Definition {
    QString article;     // "la", "the", "" as written before the term
    QString term;        // the term as written
    QString definition;  // the rest of the sentence, without its final stop
    bool plural = false; // "son", "are"
};

} // namespace study_text
