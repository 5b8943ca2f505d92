#pragma once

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
// teacher); homework, dates and page references are course logistics. None
// of these is study material.
namespace study_layout {

enum class Role {
    Content,      // a line of the subject
    Label,        // a label, alone or before values, a calculation or a step
    TableRow,     // cells joined by " | "
    NotesMarker,  // the line that opens the speaker notes
    SpeakerNotes, // a line of the speaker notes
    TitleFurniture, // a line under the title of a title page
    Logistics,    // homework, a date, a page or exercise reference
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
    explicit Layout(const QString &text);
    // Whether every line that [start, end) touches is content.
    bool isContent(qsizetype start, qsizetype end) const;
    // The role of the line at that position.
    Role roleAt(qsizetype position) const;
    // The folded labels the page uses ("datos", "solucion", "paso"): never
    // terms, distractors or glossary entries.
    const QStringList &labels() const { return _labels; }
    const std::vector<Line> &all() const { return _lines; }

private:
    std::vector<Line> _lines;
    QStringList _labels;
};

// The label that opens a line, folded, or empty: up to three words before a
// colon, or a word and a number ("Paso 2", "Step 1", "Ejemplo 3"), when what
// follows is not a definition of them (values, a calculation, nothing, a
// name), or when the same words label another line too. labelsElsewhere:
// labels other lines of the page open with.
QString labelOf(const QString &line, const QStringList &labelsElsewhere = {});

// Homework, an exercise, page or date reference, or a day of the week: one
// such cue is enough.
bool isCourseLogistics(const QString &plain);

// Whether a text is a calculation or a list of values more than words: an
// "=" sign, or more digits and symbols than letters.
bool isCalculation(const QString &text);

// The term of "X: …" when X is a noun phrase of content and what follows
// defines it (a noun phrase, not values, a calculation or a list), else none.
bool definesAfterColon(const QString &term, const QString &definition);

} // namespace study_layout
