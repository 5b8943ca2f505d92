#pragma once

#include "study_words.h"
#include "text/text_language.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// The study server's reading of Spanish and English sentences on the
// language data of text/text_language.h: the part of speech of each word in
// its sentence, noun phrases, and sentences that are spoken to the class or
// lean on the one before.
namespace study_language {

// What a word is in its sentence: its part of speech chosen among its
// readings by its neighbours (after an article or a preposition a noun;
// after a noun a verb), or Unknown.
struct Tagged {
    QString word;     // as written
    qsizetype start = 0;
    qsizetype end = 0;
    text_language::Pos pos = text_language::Pos::Unknown;
    QChar gender;
    QChar number;
    QString lemma;    // folded; the stem when the word is unknown
};
std::vector<Tagged> tag(const QString &plain, text_analysis::Language language);

// A sentence spoken to the class rather than about the subject: a verb in
// the second person (Spanish "Traed", "tenéis", "podáis"), an English
// sentence that opens with a bare verb ("Bring a pencil", "Write the
// equation"), or "please", "por favor", "let's".
bool addressesTheClass(const QString &plain);

// Whether the tagged words [from, to] make a noun phrase: no verb, no
// number, no pronoun, words joined at most by "de", "del", "of" and an
// article, and a noun (or a word the analyser does not know) at its head,
// the first content word in Spanish, the last in English.
bool isNounPhrase(const std::vector<Tagged> &tags, size_t from, size_t to, text_analysis::Language language);
// The same for a phrase read alone (an article first is skipped).
bool isNounPhrase(const QString &phrase, text_analysis::Language language);
// The index of the phrase's head word.
size_t headOf(const std::vector<Tagged> &tags, size_t from, size_t to, text_analysis::Language language);

// A slide's title and the line under it read as one definition: the title a
// noun phrase of up to four words, the line a noun phrase whose first verb
// comes after "que", "that", "which", "who" or "donde" ("La clorofila" /
// "Pigmento verde que capta la energía de la luz."). The definition is the
// line without its final stop.
std::optional<study_text::Definition> titledDefinition(const QString &title, const QString &line);

// A sentence that leans on the one before it: it opens with a word that
// points back ("Por eso", "This is why", "Esto", "It", "They") or, in
// Spanish, with a verb whose subject was in the sentence before.
bool leansOnPrevious(const QString &plain, text_analysis::Language language);

} // namespace study_language
