#pragma once
// Reading how an answer relates a card's terms against its reference: roles
// turned round, the ends of a movement or the sides of a quotient exchanged,
// coordinated parts dealt out crosswise.

#include "study_grade_reading.h"

#include <vector>

namespace study_grade_relations {

// A clause cut further at its coordinating conjunctions: the parts a
// student may give in another order ("A y B" as "B y A").
bool joinsParts(const study_grade_reading::Token &t);

// Each part of the answer is read against the part of the reference it
// shares most terms with. The roles are turned round when three terms stand
// as x, v, y in the answer's part and as y, v, x in the reference's (v a term
// or a word such as "en", "into"), or when the answer's part names a term the
// reference puts in another part, beside the same neighbour where the
// reference's part has a term the answer puts elsewhere ("the right subtree
// holds smaller keys" for "the left subtree holds smaller keys … the right
// subtree larger keys").
bool relationTurned(const std::vector<study_grade_reading::Clause> &answer, const std::vector<study_grade_reading::Clause> &reference,
                    const QSet<QString> &answerRoots, const QSet<QString> &referenceRoots, bool *byLinkOnly);

// The two ends of a movement given the other way round: "from A to B" in the
// answer where the reference says "from B to A" ("desde A hasta B", "de A a
// B"). Each end is read by the terms it holds that the other end lacks, so
// "from an area of low pressure to an area of high pressure" is turned
// against "from … high pressure to … low pressure".
bool endsExchanged(const std::vector<study_grade_reading::Clause> &answer, const std::vector<study_grade_reading::Clause> &reference);

// The two sides of a quotient given the other way round: "B divided by A",
// "B over A", "B entre A", "B per A" where the reference divides A by B.
// Each side is read by the terms it holds that the other lacks, as the ends
// of a movement are; the dividend starts after the last "is", "es", "equals"
// before the division (what the quotient is called is no side of it).
bool quotientTurned(const std::vector<study_grade_reading::Clause> &answer, const std::vector<study_grade_reading::Clause> &reference);

// The answer relates the terms by another arithmetic operation than the
// reference: "the image height minus the object height" for "… divided by
// …", "la suma de …" for "el producto de …". The operations are read by
// the words that name only one of them (divide, quotient, multiply, product,
// plus, sum, minus, subtract, and their Spanish forms), so a text that names
// none ("f = R/2", "over") is left alone.
bool operationChanged(const std::vector<study_grade_reading::Clause> &answer, const std::vector<study_grade_reading::Clause> &reference);

// The answer scales a term by a word of multiplying ("twice", "double",
// "half", "triple", "el doble", "la mitad") where the reference gives no
// number and no such word at all: "the angle of reflection is twice the
// angle of incidence" for "… equals the angle of incidence".
bool multiplierAdded(const std::vector<study_grade_reading::Clause> &answer, const std::vector<study_grade_reading::Clause> &reference);

// Two coordinated parts whose terms the answer deals out crosswise: the
// reference says "A falls and B rises", the answer "A rises and B falls".
// Each part of the answer holds a term found only in one part of the
// reference and a term found only in the other, and a second part of the
// answer does the same with two other terms of those parts.
bool partsCrossed(const std::vector<study_grade_reading::Clause> &answer, const std::vector<study_grade_reading::Clause> &reference, text_analysis::Language language);

} // namespace study_grade_relations
