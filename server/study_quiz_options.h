#pragma once

#include "study_page_material.h"

#include <QString>
#include <QStringList>

#include <optional>

// The options of a quiz item: the blank a sentence gets and the terms
// offered beside its answer, and how a term is written as an option.
namespace quiz_options {

using page_material::Analysed;
using page_material::Language;
using page_material::Material;
using page_material::Term;

// The definite article a term takes: the one written before it, else the one
// its head's gender and number call for.
QString articleOf(const Term &t, Language language);
// Whether a Spanish word opens with a stressed a ("agua", "área", "hambre"),
// so that a feminine noun takes "el" in the singular.
bool opensWithStressedA(const QString &word);
// A name: written with a capital that the analyser does not know the word
// without, or knows as someone's or a place's, that the page or the
// notebook's other pages write so inside a sentence and never in small
// letters ("Berlin", "Austria-Hungary", "Renoir", "Chile").
bool writtenAsName(const Material &m, const QString &display);
// A term that names someone or somewhere: the analyser's reading of it, or
// how the notebook writes it.
bool isName(const Material &m, const Term &t);
// Whether a sentence of the page writes the term after that article ("the
// Western Front"), whatever the article's capital.
bool writesWithArticle(const Material &m, const QString &display, const QString &article);
// "a" or "an", by how the word opens ("an hour", "a unit").
QString indefiniteArticle(const QString &word);
// A term as an option: with its article when the blank took one; a name
// keeps its capital.
QString optionText(const Term &t, const QString &article, bool opensSentence, bool name);

// The sentence with the term's first occurrence blanked, its article with it
// when one stands right before it ("La _____" would give the gender away,
// "An _____" the first sound); none when too little would be left.
struct Cloze {
    QString text;
    QString article; // the article blanked with the term, folded, or empty
    QString written; // the term as written there
    size_t first = 0; // the blank's first and last word (the article included)
    size_t last = 0;
};
std::optional<Cloze> cloze(const Analysed &s, const Term &term);

// Forms of one word or phrase: one holds the other, or their head words share
// a stem or their first five letters ("fotosíntesis", "fotosintética").
bool formsOfOne(const QString &a, const QString &b, Language language);

// A verb form taken for a term: a participle alone ("Llamadas", "Called"),
// or a subject with its verb ("Weathering breaks" of "Weathering breaks rock
// into small pieces").
bool verbForm(const Material &m, const Term &d);

// A word about the notes that only ever labels a line whose rest does not
// define it ("Ojo: no confundir …", "Note: …"): a label, not a concept.
bool labelsLines(const Material &m, const Term &t);

// Three options of the answer's kind for a blank, or fewer when the page
// has not that many: the same number (and, when no article is blanked, the
// same gender) as the words around the blank ask, never a form of the
// answer, a term of the sentence itself, a label, a verb form or a piece of
// a longer phrase; those the page puts beside the answer (one run, one list,
// the same verb) first, and no term of another kind to fill up. With two or
// more of the answer's siblings (its run, list or column, its head noun, its
// verb, its class), only those, and *siblings says so.
QStringList distractors(const Material &m, const Analysed &s, const Term &answer, const Cloze &blanked, bool opens,
                        bool *siblings = nullptr);

} // namespace quiz_options
