#pragma once

#include "text/text_analysis.h"

#include <QString>

#include <vector>

// The study generator's tests of single words and of runs of words of a
// page: which words may carry a term and which join or only introduce one.
namespace study_generator_words {

// "de", "del", "of": a word that may stand inside a term.
bool isConnector(const QString &folded);
// An article that may stand inside a term ("la", "the").
bool isInnerArticle(const QString &folded);
// A word about the notes themselves, their parts and their reading, not
// about their subject ("The word comes from …", "The table shows …", "Paso 1:
// …", "el proceso por el que …"): alone it is no key term.
bool aboutTheNotes(const QString &key);
bool allDigits(const QString &s);
// A word that can carry a term: not a function word, not a number, three
// letters or more unless written in capitals (ADN, pH).
bool isContent(const text_analysis::Word &w, const QString &plain);
// Whether the words from..to follow each other with only blanks between
// them: a phrase never runs across a bracket, a comma or a colon.
bool joined(const QString &plain, const std::vector<text_analysis::Word> &ws, size_t from, size_t to);

} // namespace study_generator_words
