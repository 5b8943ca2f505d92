#pragma once
// Words that say the same thing, and words that say the opposite, in
// English and Spanish: the common vocabulary of study answers and questions
// ("produces" and "makes", "próximo" and "cercano"; "increases" and
// "reduces", "a favor" and "contra"). Words are matched by their root as
// text_analysis::root gives it, so every form of a listed word counts.

#include "text/text_analysis.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace study_meanings {

// One root for every word of a group of the same meaning; any other root
// comes back as it is.
QString commonRoot(const QString &root);

// Whether a root is one of a group's words.
bool grouped(const QString &root);

// The infinitive of a verb form written otherwise than its infinitive's root
// ("left" → "leave", "wrote" → "write", "hizo" → "hacer"), as the language
// analyser reads it (folded); any other word comes back as it is. A form
// that can be a noun stays a noun ("found" in neither language is one).
QString verbLemma(const QString &folded);

// Whether two roots are words of one family: the same word with another
// derivational or inflectional ending ("gravity" and "gravitational",
// "difference" and "different", "escrito" and "escrib(ió)", "child" and
// "childhood"), or its last consonant made voiceless ("eleg", "elec").
bool sameFamily(const QString &a, const QString &b);

// The roots of every lemma the language analyser gives a folded word in
// either language, each through commonRoot ("escrito" → "escrit" and
// "escrib"); the word's own root first.
QStringList familyRoots(const QString &folded);

// Whether two folded words are of one family: a lemma in common, the same
// Snowball stem in either language, or roots or stems of one family.
bool wordsOfOneFamily(const QString &a, const QString &b);

// The acts each of a text's words names, alone or as a word of a phrase of
// several ("make public", "dar a conocer"): verbs of one meaning and their
// nouns ("killed", "assassinated", "asesinato"; "aparición", "aparecer").
// Unlike the groups above, a word may name two acts ("create" founds and
// invents) and no act joins another. One list per word, empty for most.
std::vector<QStringList> actsOf(const std::vector<text_analysis::Word> &words);

// Whether two roots (each already through commonRoot) say opposite things.
bool opposite(const QString &a, const QString &b);

// What a number word, an ordinal or a month stands for, in either language
// (folded): "17" for "diecisiete" and "seventeen", "2nd" for "segunda", "m7"
// for "julio" and "july"; empty for any other word.
QString numberValue(const QString &folded);

// Whether the word at `at` of a text's words is a word of a preposition or
// quantifier of several words ("través" in "a través de", "series" in "a
// series of", "front" in "in front of"): a word of the phrase, not a
// concept of the text.
bool inFixedPhrase(const std::vector<text_analysis::Word> &words, size_t at);

} // namespace study_meanings
