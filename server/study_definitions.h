#pragma once

#include "text/text_analysis.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Every term a sentence or a table row of course text defines, for a
// glossary: beside "X es …" / "X is …" (study_layout::definitionIn), the
// forms notes and guides use in the middle of their sentences and lines: a
// clause after ";" that defines on its own ("…; the colour depth is the
// number of bits …"), "X = what it is" in a student's notes, an acronym with
// its words in brackets ("STP (standard temperature and pressure)"), and a
// row of a table whose first cell names what the others describe ("Consul |
// 2 | 1 year | led the armies"). A term is a noun phrase of the subject:
// never a name of a person or a place, a label of the page or a bare verb.
namespace study_definitions {

struct Found {
    QString term;       // as written
    QString definition; // as written, without a final stop
};

// A transcript line without its time stamp, its speaker's label
// ("Profesora:", "Student 2:") and the speaker's words before what is
// dictated: "[04:38] Right, copy this: the water table is …" gives "the
// water table is …". A line with neither a stamp nor a label comes back as it
// is, unless it is known to be spoken (a later sentence of a speaker's line).
QString withoutSpokenLeadIn(const QString &plain, text_analysis::Language language, bool spoken = false);

// Whether a line opens with the label of a transcript's speaker named by
// their part in the class ("Profesora:", "Teacher:", "Alumno 2:").
bool opensWithASpeaker(const QString &line);

// Whether what is said of a term only lists things, each a noun phrase of a
// few words without an article ("Causes: warmer summers, less snowfall and
// dust", "Herramientas: hoz y molino"): three or more, or two after a plural;
// a table's cells are never such a list.
bool listsItems(const QString &term, const QString &definition, text_analysis::Language language);

// Whether a phrase names a list rather than a term: its head is a word for
// the causes, consequences, functions, parts, steps, examples, dates,
// advantages or drawbacks of something ("Causas demográficas", "Functions of the ear",
// "Main causes"), or it opens with a word of class logistics ("Examen",
// "Homework").
bool namesAList(const QString &phrase);

// The terms a sentence defines, in the order found (a term may come twice).
// labels: the page's folded labels (study_layout::Layout::labels).
std::vector<Found> inSentence(const QString &plain, text_analysis::Language language, const QStringList &labels);

// The term a line of a list of terms defines: "- Mutualism: both species
// benefit." gives the words before the colon (without an aside in brackets)
// and the first sentence after it, when that is words, not a calculation or
// a short list.
// Whether the line belongs to such a list is the caller's to tell.
std::optional<Found> inListLine(const QString &line, text_analysis::Language language, const QStringList &labels);

// The term a table row (cells joined by " | ") defines, when its first cell
// names one and another cell says something of it in words, or gives it as
// a number of one of the table's units (units: the folded first cells of
// its rows and their short forms in brackets, "byte", "kb").
std::vector<Found> inTableRow(const QString &row, text_analysis::Language language, const QStringList &labels,
                              const QStringList &units = {});

// Which rows of a table (cells joined by " | ", its heading row first) list
// what a name has rather than define a term: in a table of three columns or
// more, every row when a first cell is a name ("Athens", "Perito Moreno"),
// a row whose first cell numbers it ("Primera etapa" under "Etapa"), and a
// row whose other cells are names, dates or numbers only ("Duero | Picos de
// Urbión | océano Atlántico").
std::vector<bool> attributeRows(const QStringList &rows, text_analysis::Language language);

// A term named in the sentence after the one that says what it is: "Puede
// unirse a otros átomos de carbono formando cadenas. Esta propiedad se llama
// concatenación.", "… This process is called osmosis."
std::optional<Found> namedBelow(const QString &previous, const QString &plain, text_analysis::Language language,
                                const QStringList &labels);

// A heading of a few words defined by the line under it, read as "heading:
// line": "Synapse" over "The small gap between two neurons, where …".
std::optional<Found> underHeading(const QString &heading, const QString &line, text_analysis::Language language,
                                  const QStringList &labels);

// A line a label of its own opens: "Boyle's law: at constant temperature …",
// "Carrying capacity: the largest population …"; a law may be stated with
// its formula.
std::optional<Found> onLabelLine(const QString &line, text_analysis::Language language, const QStringList &labels);

} // namespace study_definitions
