#pragma once
// Reading a card's texts for grading: clauses, their words folded as concept
// keys are, with their roots, number values and negations.

#include "text/text_analysis.h"
#include "text/text_language.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace study_grade_reading {

// One word of a clause, folded as concept keys are.
struct Token {
    QString folded;
    QString root;
    QString value;  // a number, an ordinal or a month, in one form ("tres", "3" → "3"); else empty
    QString number; // a quantity's number as written before its unit ("300000" of "300 000 km/s"); else empty
    bool content = false;
    bool negation = false;
    bool passive = false; // "por", "by": the agent of a passive follows
};

// A clause of a text: its exact span there and its words.
struct Clause {
    qsizetype start = 0;
    qsizetype end = 0;
    std::vector<Token> tokens;
    QString text;

    bool has(const QString &root) const
    {
        return std::any_of(tokens.begin(), tokens.end(), [&](const Token &t) { return t.content && t.root == root; });
    }
    qsizetype position(const QString &root) const
    {
        for (size_t i = 0; i < tokens.size(); ++i)
            if (tokens[i].content && tokens[i].root == root)
                return qsizetype(i);
        return -1;
    }
};

bool isDigits(const QString &w);

// The words of a text: numbers read to one form ("tres", "3" → "3"; "9,8"
// → "9d8"; "16.000", "16 000" → "16000"; "3 × 10⁸" → "300000000"; number
// words side by side as one number), a number with its unit as one quantity
// in base units ("300 000 km/s", "3 × 10⁸ m/s" and "three hundred million
// metres per second" alike, the unit's words no terms),
// every word's root through the groups of one meaning and the infinitive of
// a verb form; negations, verbs of lacking included, marked and no term.
std::vector<Token> tokensOf(const QString &text);

// A number the answer gives bare, where the reference gives that number with
// a unit, is the reference's quantity ("600" for "600 J", "3 × 10⁸" for
// "3 × 10⁸ m/s"), and a quantity of the answer whose number the reference gives
// bare is that number; a number the answer gives more precisely, in the same
// unit, is the reference's ("1.67 litres" for "about 1.7 L").
void alignQuantities(std::vector<Clause> &answer, const std::vector<Clause> &reference);

// Clauses end at a full stop, a question or exclamation mark, a semicolon or a
// line break, and at a comma before a conjunction that starts a new one.
std::vector<Clause> clausesOf(const QString &text);

// The distinct content roots of clauses, in order.
QStringList rootsOf(const std::vector<Clause> &clauses);

// The number values of clauses.
QSet<QString> valuesOf(const std::vector<Clause> &clauses);

// Two words of a reference with one root and no lemma in common differ by a
// derivational ending ("driver" and "driven", "employer" and "employee"): they
// name two roles. Each takes a root of its own, in the reference and in the
// answer's words of its lemma, so that a relation read on roots can tell who
// acts on whom. Words the analysers do not know are their own lemma, without
// a plural "s".
void keepDerivedFormsApart(std::vector<Clause> &reference, std::vector<Clause> &answer);

// The part of speech of each token of a clause, as the analyser reads the
// clause's words in turn (a token the tagger's words do not line up with
// reads Unknown).
std::vector<text_language::Pos> posOf(const Clause &clause, text_analysis::Language language);

} // namespace study_grade_reading
