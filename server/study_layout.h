#pragma once

#include "study_words.h"
#include "text/text_analysis.h"

#include <QString>

#include <optional>
#include <vector>

// How a page of course text is laid out, line by line: what is the subject
// and what is the document's furniture. Worked examples label their parts
// ("Datos:", "Solución:", "Paso 2: v = 10 m/s", "Given:", "Step 1"); tables
// come as cells joined by " | "; the slide import writes a slide's speaker
// notes after a line of their own ("Notas del orador:", "Speaker notes:");
// a title slide is a title over lines that say nothing (course, year,
// teacher); and a sentence of homework, a date or a page reference is course
// logistics. None of these is study material.
namespace study_layout {

enum class Role {
    Content,      // a line of the subject
    Label,        // a label, alone or before values, a calculation or a step
    TableRow,     // cells joined by " | "
    NotesMarker,  // the line that opens the speaker notes
    SpeakerNotes, // a line of the speaker notes
    TitleFurniture, // a line under the title of a title page
    Furniture,    // a footer or header line by its form: a school, a department, a page word
    Example,      // a worked example's statement or working: about that example only
};

struct Line {
    qsizetype start = 0;
    qsizetype end = 0; // without the line break
    Role role = Role::Content;
    QString label; // the label word(s) that open it, folded ("solucion", "paso")
};

// The lines of a text in order (blank lines left out).
std::vector<Line> lines(const QString &text);

// The roles of a text's lines, for asking about any span of it.
class Layout {
public:
    // The language of the text's words decides, unless it is given.
    explicit Layout(const QString &text, std::optional<text_analysis::Language> language = std::nullopt);
    // Whether every line that [start, end) touches is content.
    bool isContent(qsizetype start, qsizetype end) const;
    // The role of the line at that position.
    Role roleAt(qsizetype position) const;
    // The folded labels the page uses ("datos", "solucion", "paso"): never
    // terms, distractors or glossary entries.
    const QStringList &labels() const { return _labels; }
    const std::vector<Line> &all() const { return _lines; }

private:
    void markWorkedExamples(const QString &text);

    std::vector<Line> _lines;
    QStringList _labels;
};

// The label that opens a line, folded, or empty: up to three words before a
// colon, or a word and a number ("Paso 2", "Step 1", "Ejemplo 3"), when what
// follows is not a definition of them (values, a calculation, nothing, a
// name), or when the same words label another line too. labelsElsewhere:
// labels other lines of the page open with.
QString labelOf(const QString &line, const QStringList &labelsElsewhere, text_analysis::Language language);

// Whether a label (up to three words) names a worked example's answer or
// result ("Answer", "Final answer", "Respuesta", "Solución", "Resultado"):
// its line reads with the example's statement.
bool namesAnAnswer(const QString &label);

// Whether a label names what a worked example gives or asks for, or a task
// set to the class ("Datos", "Given", "Find", "Incógnita", "Se pide",
// "Homework", "Tarea", "Actividad", "Ejercicio", "Exit ticket"): its line
// lists data or asks; it labels whatever follows and states nothing.
bool namesATask(const QString &label);

// Whether a label (up to three words) names a part of a worked example or of
// a guide's advice rather than a term: its answer or result, a mistake and
// its correction, an outline, an equation (an answer as namesAnAnswer reads
// it, "Common mistake",
// "Correct version", "Resultado del análisis", "Esquema", "Ecuación global").
bool namesAPartOfTheWork(const QString &label);

// Whether a label of one word names a remark on the notes rather than a term:
// a note, a warning, a tip, a reminder, a mistake or its correction ("Ojo",
// "Nota", "Tip", "Recuerda", "Error", "Wrong", "Correct").
bool labelsARemark(const QString &label);

// The word that opens a worked example or an exercise ("Example 1: a sample
// of …", "Ejemplo 2. Una carretilla …", "Problema:", "Exercise 3"), folded,
// or empty.
QString exampleOpening(const QString &line);

// Whether a text is an outline of arrows ("emisor → mensaje → receptor").
bool isOutline(const QString &text);

// Homework, an exercise, page or date reference, or a day of the week: one
// such cue is enough.
bool isCourseLogistics(const QString &plain);

// A text's letters, and its other characters that are not spaces (digits,
// signs, punctuation).
struct Characters {
    int letters = 0;
    int others = 0;
};
Characters charactersOf(const QString &text);

// Whether a text is a calculation or a list of values more than words: an
// "=" sign, or more digits and symbols than letters.
bool isCalculation(const QString &text);

// Whether "X: …" defines X: X a noun phrase of content (not a verb such as
// "Remember") and what follows a noun phrase, not values, a calculation, a
// list or a statement.
bool definesAfterColon(const QString &term, const QString &definition, text_analysis::Language language);

// The definition a sentence gives (study_text::definition), read the right
// way: the term a noun phrase; "X: …" only as definesAfterColon allows;
// "… called X" gives the noun phrase right before the naming word (and the
// relative clause after the term) as the definition, and nothing when that
// phrase points back ("This number is called …"); never a calculation or a
// list as a definition.
std::optional<study_text::Definition> definitionIn(const QString &plain, text_analysis::Language language);

} // namespace study_layout
