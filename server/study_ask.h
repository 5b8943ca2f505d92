#pragma once

#include "core/json.h"
#include "study_text.h"

#include <QString>
#include <QStringList>

#include <vector>

// Answering a question from passages of the student's pages, offline and
// deterministically: the sentences that hold the question's terms, quoted as
// they were sent, each with the page it comes from.
namespace study_ask {

// One page's passages, as the client sends them; "[…]" marks text left out.
struct Source {
    QString id;
    QString title;
    QString text;
};

// A question as sent: its own words, and the earlier question it follows
// ("…\n(Pregunta anterior: <earlier> — Respuesta anterior: …)"), or empty.
struct Question {
    QString own;
    QString earlier;
};
Question splitQuestion(const QString &sent);

// {"found", "answer", "citations": [{"sourceId", "text"}]}: up to the three
// best sentences from at most two pages, never across a "[…]", ranked by the
// question's lemmas each weighed by how rare it is over the pages (the
// earlier question's count half, a word the pages never use less, words
// that only tie the question together nothing, a definition more for "what
// is"); a title (or the notes' own question over a line) and the sentence a
// short or leaning one follows count half for it. Found when the best holds
// 55 % of the question's weight and, for "who", "how many", "when" or a
// measure asked by its name ("what temperature"), a name
// (not a Roman figure) or a number of its own; asked who did something, the
// passage must also state the question's verb; asked where, it states that
// verb or names a place (a preposition of place before a name or a noun
// phrase, not a date). When the question's subject (its required words
// that are no verb, in two or more groups: "cholera first" and "Britain")
// meets in one line with a word of the kind asked (a date, a number, a
// place, someone named not after an article or a preposition), that line
// answers whatever its verb. How many of a noun needs that
// noun (after "cuántos" / "how many" a noun, however else the
// word reads) and is never answered by a year nor by numbers that all count
// other nouns; the attribute asked of a subject
// ("the rhyme scheme of …") must be there; a worked example's answer line
// reads with the example's statement; a bare step number or the teacher's
// instruction to the class is never cited. A plain "what is X" / "who was X"
// is answered only by a sentence that says what X is (X before a defining
// verb, a colon or a dash, in an apposition, after "called" or a verb of
// being), never by one that only names X. An asking imperative ("Name the two
// …", "Give an example of …", "Nombra …", "Di …") reads as its question.
// A verb of the same act holds the question's ("made" and "produces",
// "attaches" and "connect"), a number in words is its figure and a figure
// is never read inside a longer one; "Term: what it is" on its line is no
// title; a worked example's answer line gives the value its statement asks;
// "considered" / "se considera" only frames a question.
// Not found: a fixed sentence and no citation.
json::Object answer(const QString &question, const std::vector<Source> &sources, text_analysis::Language language);

// The answer when the pages do not answer the question.
QString notFound(text_analysis::Language language);

} // namespace study_ask
