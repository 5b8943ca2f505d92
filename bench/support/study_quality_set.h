#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <vector>

// A hand-marked set of study documents (tests/data/study_quality/README.md)
// and how the study routes' replies score against its marks. The in-process
// bench and the harness that measures a velora-server program over HTTPS
// read the same set and score the same way.
namespace study_quality_set {

struct Page {
    QString id;
    QString title;
    QString text;
    QStringList keyTerms;
};

struct Card {
    QString question;
    QString reference;
    std::vector<std::pair<QString, QString>> answers; // kind, text
};

struct Doc {
    QString id;
    QString kind; // "notes", "deck", "guide", "transcript"
    QString language;
    QString notebook;
    std::vector<Page> pages;
    QStringList noise;
    QStringList labels;
    QStringList defined;
    std::vector<std::pair<QString, QStringList>> questions;
    QStringList unanswerable;
    int notesReference = -1;
    QString notesText;
    QStringList missing;
    QStringList optional;
    QStringList examCues;
    QStringList examOptional;
    std::vector<Card> grading;

    QString all() const;
    bool isTranscript() const { return kind == QLatin1String("transcript"); }
};

// The documents of a folder, by file name.
std::vector<Doc> load(const QString &folder);

// ------------------------------------------------------------ matching

// Folded (lower case, no accents) with white space collapsed.
QString fold(const QString &s);
// The term's words appear in the text in order, plurals aside.
bool mentions(const QString &text, const QString &term);
// The words without plural endings and without an article first.
QString bareKey(const QString &s);
// A quoted span and a hand-marked sentence are the same text when one holds
// the other (folded), or they share most of the marked sentence's words.
bool sameText(const QString &quote, const QString &marked);
// Whether an option is a form of the answer ("célula", "celular").
bool isForm(const QString &a, const QString &b);

// ------------------------------------------------------------ scoring

struct Figures {
    int keyTerms = 0, keyCovered = 0;
    int items = 0, noiseItems = 0, labelItems = 0;
    int pages = 0, pagesWithItem = 0;
    int quiz = 0, quizLabel = 0, quizCell = 0, quizOtherDoc = 0, quizForm = 0, quizUnder3 = 0;
    int connectQuiz = 0, connectOneRight = 0, connectCards = 0, connectPageCards = 0;
    int answerable = 0, rightPassage = 0, unanswerable = 0, declined = 0;
    int defined = 0, definedFound = 0, glossaryTerms = 0, glossaryRight = 0, glossaryLabels = 0;
    int missing = 0, missingSingle = 0, falseGaps = 0, notesSets = 0, worstFalseGaps = 0;
    int classItems = 0, classNoise = 0;
    int cues = 0, cuesFound = 0, cueWrong = 0;
    int traps = 0, trapsIncorrect = 0, goods = 0, goodsCorrect = 0;
    int verbatimChecked = 0, verbatimBroken = 0;
};

// Every item made, one line each: document, route, page and the item.
struct Dump {
    QStringList lines;
    void add(const QString &doc, const QString &route, const QString &page, const QString &text);
    // n of the quiz and card lines drawn at random with a fixed seed.
    QStringList sample(int n, unsigned seed) const;
};

// A page's bundle ("summary", "quiz", "cards", "mindMap"); its quotes are
// checked against the text sent (the page's own text when none is given).
void scorePage(const Doc &doc, const Page &page, const json::Object &bundle, Figures &f, Dump &dump,
               const QString &sent = QString());
// A notebook's connection items ("quiz" and "cards" marked "link"); textOf
// gives a page's text by id.
void scoreConnections(const Doc &doc, const json::Array &quiz, const json::Array &cards,
                      const std::function<QString(const QString &)> &textOf, Figures &f, Dump &dump);
// An "/study/ask" result for an answerable question (passages marked) or an
// unanswerable one (passages empty); none when the app found no passage and
// sent nothing.
void scoreAsk(const Doc &doc, const QString &question, const QStringList &passages, const json::Object *result,
              Figures &f, Dump &dump);
// The "terms" of the "/study/glossary" results of the document's pages.
void scoreGlossary(const Doc &doc, const json::Array &terms, Figures &f, Dump &dump);
// A "/study/gaps" result for the document's student notes.
void scoreGaps(const Doc &doc, const json::Object &result, Figures &f, Dump &dump);
// A "/study/notes" result for a transcript.
void scoreNotes(const Doc &doc, const json::Object &result, Figures &f, Dump &dump);
// One graded answer.
void scoreGrade(const Doc &doc, const QString &kind, const QString &text, const json::Object &result, Figures &f,
                Dump &dump);

// The figures as a table of two columns, the figure and its value.
void printTable(const Figures &f, std::FILE *out);

} // namespace study_quality_set
