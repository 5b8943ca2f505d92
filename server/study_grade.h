#pragma once

#include "core/json.h"
#include "study_text.h"

#include <QString>

#include <vector>

// Grading a student's written answers against the answer of their card,
// offline and deterministically: by the share of the reference's ideas the
// answer holds, lowered when the answer says something the reference does not
// (a negation, another fact, the roles turned round).
namespace study_grade {

// One answer as the client sends it.
struct Answer {
    QString id;            // "q" and the card's index
    QString question;      // the card's question
    QString reference;     // the card's answer and explanation
    QString studentAnswer; // trimmed
};

// {"id", "verdict", "feedback", "missing"}: "verdict" is "correct" from 60 %
// of the reference's content terms that the question does not already give,
// "partial" from 30 %, else "incorrect"; and "incorrect" whatever it shares
// with a negation beside a matched term that the reference lacks, a fact of
// the answer's own where the reference has another (the subject, a number, a
// date) or terms the reference relates the other way round (coordinated
// parts dealt out crosswise included); one step lower for the weaker signs
// (terms turned round a linking word only, terms of two of the reference's
// clauses put together); "missing" holds up to three
// clauses of the reference, verbatim, whose terms the answer leaves out;
// "feedback" is one sentence in the language given.
json::Object grade(const Answer &answer, text_analysis::Language language);

// One result per answer, in order: {"results": [...]}; each answer's feedback
// in the asked language when it is Spanish or English, else in that of its
// texts.
json::Object grade(const std::vector<Answer> &answers, const QString &language);

} // namespace study_grade
