#pragma once

#include "core/json.h"
#include "study_text.h"

#include <QString>

#include <vector>

// Class notes from a transcript and the gaps of a page against it, made
// offline and deterministically. Every "evidence" is a whole transcript line
// as it was sent, its time mark ("[12:05]") included.
namespace study_notes {

struct Source {
    QString id;
    QString title;
    QString text;
};

// One line of a transcript: its exact span in the text (without the line
// break), its time mark and seconds (none: "" and -1), and its words.
struct Line {
    qsizetype start = 0;
    qsizetype end = 0;
    QString mark;
    int seconds = -1;
    QString text; // without the mark
};
std::vector<Line> lines(const QString &transcript);

// {"sections": [{"heading", "points": [{"text", "evidence"}]}], "keyTerms":
// [{"term", "definition"}], "examFlags": [{"text", "evidence"}], "tasks":
// [{"text", "evidence"}]}.
json::Object notes(const Source &part, text_analysis::Language language);

// {"gaps": [{"point", "why", "evidence"}], "notice": ""}: reference lines
// whose ideas the notes miss, at most 8, in transcript order.
json::Object gaps(const Source &notes, const Source &reference, text_analysis::Language language);

// A line that announces exam content: a cue of an exam or a test in a
// clause that neither denies it nor speaks of the past.
bool isExamCue(const QString &text);
// Words of the classroom rather than an idea of the subject: logistics,
// homework, words to the class, the teacher's asides, exams and questions.
bool isClassTalk(const QString &text);
bool isTask(const QString &text);

} // namespace study_notes
