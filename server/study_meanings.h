#pragma once
// Words that say the same thing, and words that say the opposite, in
// English and Spanish: the common vocabulary of study answers and questions
// ("produces" and "makes", "próximo" and "cercano"; "increases" and
// "reduces", "a favor" and "contra"). Words are matched by their root as
// text_analysis::root gives it, so every form of a listed word counts.

#include <QString>

namespace study_meanings {

// One root for every word of a group of the same meaning; any other root
// comes back as it is.
QString commonRoot(const QString &root);

// Whether a root is one of a group's words.
bool grouped(const QString &root);

// The infinitive of a verb form written otherwise than its infinitive's root
// ("left" → "leave", "wrote" → "write", "hizo" → "hacer"), as the language
// analyser reads it (folded); any other word comes back as it is. A form
// that can be a noun stays a noun ("found" in neither language is one).
QString verbLemma(const QString &folded);

// Whether two roots (each already through commonRoot) say opposite things.
bool opposite(const QString &a, const QString &b);

} // namespace study_meanings
