#pragma once
// What kind of word a line of the pages gives, for the answers of
// study_ask: numbers in figures, in words and in Roman figures, years, a
// place and someone named, and a term read whole in a line's text.

#include "text/text_analysis.h"

#include <QSet>
#include <QString>

#include <vector>

namespace study_ask {

// A number in Roman figures ("XV", "III"): a century or a king's number, not a name.
bool isRomanNumeral(const QString &word);

// A number written in words that counts ("seventeen", "dos", "mil"): not
// "one", "uno" or "una", which mostly only determine a noun, nor English
// "once"; no ordinal and no month.
bool isCountWord(const QString &folded, text_analysis::Language language);

// Whether the number at ws[i] reads as a year: four figures from 1000 to
// 2099 ("1918"), or any after "year" / "año" or before "BC", "AD", "a. C.",
// "d. C." ("en el año 218 a. C.").
bool isYearAt(const std::vector<text_analysis::Word> &ws, size_t i);

// A century or a reign in Roman figures inside a sentence ("siglo XV",
// "siglo V"): not "I", nor a lone "C", "D", "L" or "M" ("218 a. C.").
bool isRomanFigure(const QString &written);

// Whether a sentence names a place: a preposition of place before a name or
// a noun phrase ("in the liver", "en Ekaterimburgo", "between Mars and
// Jupiter"), or a relative of place ("where", "donde"); not a date ("in 1842",
// "en el siglo XV") nor a person ("on an eight-year-old boy", "en un niño").
bool namesAPlace(const QString &plain);

// Whether a compact text holds a term, a figure at its edge not read inside
// a longer number ("2" is not in "20", "x2" not in "x25").
bool containsWhole(const QString &compact, const QString &term);

// Whether a sentence names someone: a name written with a capital that is
// not one of the question's words, nor after an article or a preposition
// ("the Mongol advance", "at Ain Jalut", "la obra de Berceo" name a thing, a
// place or a work's author, not who did it).
bool namesSomeone(const QString &plain, const QSet<QString> &questionWords, text_analysis::Language language);

// Whether a sentence gives a cause: "because", "since", "so", "due to",
// "porque", "ya que", "por eso", "debido a", an arrow.
bool givesACause(const QString &plain);

// The letters a text writes alone as capitals ("vitamin C", "la letra L",
// "K | leafy greens"): codes and names of one letter. The first word is one
// only when no word follows it in its clause ("A | carrots", not "A vaccine
// …"); the pronoun "I" is none.
QSet<QString> codesOf(const QString &plain);

// Whether a folded word is a noun made from another word by a suffix of
// state, quality or action ("childhood", "density", "movement", "pregnancy",
// "elección", "crecimiento", "riqueza", "distancia").
bool isDerivedNoun(const QString &folded);

} // namespace study_ask
