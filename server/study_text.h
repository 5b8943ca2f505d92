#pragma once

#include "study_words.h"
#include "text/text_analysis.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Reading course text for the study generator, on the sentences, words and
// stems of text/text_analysis.h: the terms of a sentence, definitions ("X es
// …", "X is …") and course logistics. Spanish and English.
namespace study_text {

// Function words of both languages (folded), which never make a term alone
// and never start or end one.
bool isStopWord(const QString &folded);
// A word about the class or the notes themselves rather than a subject
// ("tema", "ojo", "note", "reminder"), folded.
bool isTalkWord(const QString &folded);

// The stems of the words of a text that carry meaning: no function words, no
// numbers, nothing shorter than three letters.
QStringList contentTerms(const QString &plain);

// "X es un …", "X se define como …", "Se llama X a …", "… llamado X",
// "X: …" in Spanish; "X is a …", "X is defined as …", "X means …", "X refers
// to …", "X is air moving from …", "… called X", "X: …" in English. Both
// languages are tried: notes mix them; a list bullet or a transcript's time
// mark may open the sentence. The term has at most six words, neither starts nor ends with
// a function word (so never a pronoun or a bare article), is not made only of
// words about the class itself ("el tema de hoy", "nota") and is not headed by
// a noun of course logistics ("el parcial", "the professor"); the definition
// has at least three words, two of them of content.
std::optional<Definition> definition(const QString &plain);

// Course logistics rather than course content: codes, teachers, rooms,
// schedules, deadlines, grading, the syllabus. The client's logistics
// questions (study_quality) and, for statements, cues of two kinds together
// or one that alone gives it away (an e-mail address, a course code); the
// furniture of course documents (unit and level headers, study tips,
// copyright lines, "¿Preguntas?", "Próxima clase"); and words spoken to the
// class (study_language::addressesTheClass, "on the board", "see you").
bool isLogistics(const QString &plain);

// Whether the text names a noun of course logistics ("el examen", "los
// deberes", "the professor"): a question that does asks about the course.
bool namesCourseLogistics(const QString &plain);

// The text with a full stop unless it ends in one of ".!?…".
QString withFullStop(const QString &text);

// "Fotosíntesis" from "fotosíntesis"; acronyms and the rest unchanged.
QString capitalized(const QString &text);

} // namespace study_text
