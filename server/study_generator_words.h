#pragma once

#include "study_reading.h"
#include "text/text_analysis.h"

#include <QString>

#include <optional>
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
// …", "el proceso por el que …"), or the document itself by the name of its
// kind ("La guía de estudio", "This lesson"): alone it is no key term.
bool aboutTheNotes(const QString &key);
bool allDigits(const QString &s);
// What a verb form links its subject to, when it is a linking verb: "be" in
// the forms a what-is question takes ("es", "fueron", "is", "were"), its
// other forms ("está", "estaban", "been"), "hay", the clitic "se", a state
// it comes to, keeps or seems to be in ("became", "remains", "parece", "se
// vuelve"), or what it has ("has", "tienen"). One list for every reader of
// linking verbs.
enum class Linking { None, Be, Being, Exists, Clitic, State, Has };
Linking linkingOf(const QString &folded);
// A linking verb of being ("es", "son", "is", "was", "está", "hay", "se"):
// what follows it says what its subject is, not what it does.
bool isCopula(const QString &folded);
// A word that can carry a term: not a function word, not a number, three
// letters or more unless written in capitals (ADN, pH).
bool isContent(const text_analysis::Word &w, const QString &plain);
// Whether the words from..to follow each other with only blanks between
// them: a phrase never runs across a bracket, a comma or a colon.
bool joined(const QString &plain, const std::vector<text_analysis::Word> &ws, size_t from, size_t to);

// A name of a person or a place: written with capitals, and no word of it a
// common noun the analyser knows ("Augusto", "José de Espronceda", as
// against "el Romanticismo", "the SENATE").
bool namesSomeone(const QString &term, text_analysis::Language language);
// Whether a noun phrase's head word names a process, a state or a quality by
// its ending ("starvation", "priority", "temperatura", "densidades"), as
// against a thing, a being or a substance ("program", "gas", "células").
bool abstractHead(const QString &key, text_analysis::Language language);
// A unit or a symbol ("kPa", "mmHg", "pH"): one short word of capitals and
// small letters mixed other than as a capitalised word.
bool unitLike(const QString &display);
// "todos", "every", "cada": before a blank it asks for any member of a class,
// and every other member would be right too ("Todos _____ están formados por
// células").
bool quantifiesAll(const QString &folded);
// A span of time named by its unit alone ("años", "centuries", "época"):
// no term of a kind, and no option beside one.
bool isTimeSpan(const QString &folded);
// A symbol written as one capital letter that is no word ("C" of "vitamin
// C", "S" of "la suma S", "T" of "T lymphocytes"): part of the name beside it.
bool isSymbol(const QString &written);
// A line that introduces a list or a calculation with a colon ("2 tipos de
// conocimiento:", "El discriminante es Δ = b² − 4ac y dice cuántas soluciones
// hay:"): it says what follows, not a thing to learn by itself.
bool introducesList(const QString &plain);
// A line of notes' shorthand, arrows or an equals sign between words
// ("prices ↑ → workers ask for ↑ wages", "Image file size in bits = width ×
// height"): no sentence to blank a word of or to ask what its verb does.
bool shorthand(const QString &plain);
// Written in capitals, most of its letters ("PART 6 — THE CRISIS OF THE
// REPUBLIC", "the REPUBLIC"): a heading's words, not a sentence or a term as
// the text writes it; an acronym of four letters or more passes too.
bool inCapitals(const QString &text);
// A Spanish past participle ("condicionada", "formados"): an adjective
// after a noun more often than the verb of a clause.
bool participle(const QString &folded);
// What follows a label's colon is a list, not a description: three parts or
// more outside brackets ("Partes: cabeza, tórax y abdomen"), or a run of
// examples ("unos... otros, bien... bien").
bool listsThings(const QString &text);

// What follows the term and a colon when the sentence is "Term: …" (after
// its articles), else nothing.
std::optional<QString> afterLabel(const study_reading::Analysed &s, const QString &key);
// Whether the words from a position on open a clause with its own subject
// ("Truman Doctrine (1947): the USA promised …", "Monarquía constitucional
// (1789-1792): la Constitución de 1791 dejó …"): what it says happened.
bool opensClause(const study_reading::Analysed &s, qsizetype at);
// A name's particle before the rest of the name ("da" of "Leonardo da
// Vinci", "van" of "Vincent van Gogh"): no verb, whatever else it reads as.
bool nameParticle(const study_reading::Analysed &s, size_t at);

} // namespace study_generator_words
