#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

// What the user practises: course logistics (course codes, the teacher, rooms,
// office hours, deadlines, grading, the syllabus) are kept out, and the
// notices of many pages are condensed for display. Free of widgets: the
// study server uses the same checks.
namespace study_quality {

// Whether a question asks about course logistics rather than the subject:
// matched on the question's folded form (lower case, accents removed).
bool isLogisticsQuestion(const QString &question);

// The expressions isLogisticsQuestion matches, as written (for tests).
QStringList _logisticsExpressions();

// False only for a map whose "question" is a logistics question; true for
// every other value.
bool isStudyItem(const json::Value &item);
bool isStudyItem(const json::Object &item);

// The display lines of a study set's notice (one "title: notice" line per
// page): the omitted-items sentences of all pages summed into one line, the
// image-reading sentences into another, then the other sentences per page,
// without repeats. The lines are Spanish; the screen translates them.
QStringList condenseNotices(const QString &notice);

} // namespace study_quality
