#pragma once

#include "text/text_analysis.h"

#include <QChar>
#include <QList>
#include <QString>

// What is known of Spanish and English words from maintained language data
// rather than word lists: the morphological analysers of Apertium's
// English–Spanish pair read through lttoolbox (lemma, part of speech, gender,
// number of each reading of a word form) and the Snowball stemmers. Without
// the analysers' data every word is unknown and callers fall back to the stem.
namespace text_language {

enum class Pos { Unknown, Noun, ProperNoun, Adjective, Verb, Determiner, Pronoun, Preposition, Adverb, Conjunction, Number, Other };

struct Reading {
    QString lemma;     // as the analyser writes it ("célula", "produce")
    Pos pos = Pos::Unknown;
    QChar gender;      // 'm', 'f', 'n' or null
    QChar number;      // 's', 'p' or null
    bool imperative = false;
    bool secondPerson = false;
    bool infinitive = false;
    bool personName = false; // a proper noun the analyser knows as a person's name or surname
    bool placeName = false;  // a proper noun the analyser knows as a place's name
    bool ordinal = false;    // an ordinal ("primera", "third")
};

// Every reading of a word form as written (case and accents kept), in the
// analyser of that language; empty when the form is unknown there. Results
// are kept for the life of the process; safe from any thread.
QList<Reading> readings(const QString &word, text_analysis::Language language);

// Whether the analyser of that language could be loaded.
bool available(text_analysis::Language language);

// The Snowball stem of a word in that language, lower case, accents removed.
QString stem(const QString &word, text_analysis::Language language);

} // namespace text_language
