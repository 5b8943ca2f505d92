#pragma once

#include "core/json.h"

#include <QString>

#include <vector>

// The terms a notebook's text defines, for its glossary: found offline and
// deterministically with the one definitional recogniser (study_text), each
// quoting its sentence as it was sent.
namespace study_glossary {

// One part of a page, as the client sends it.
struct Part {
    QString id;
    QString title;
    QString text;
};

// {"notice": "", "terms": [{"term", "definition", "sourceId", "evidence"}]}:
// one entry per term a sentence defines, in text order over the parts, each
// term once (by its folded form); course logistics left out. "term" is the
// defined phrase (1 to 6 words, its first letter capitalised), "definition"
// the rest of the sentence, "evidence" the sentence's exact span of its
// part's text and "sourceId" that part's id.
json::Object terms(const std::vector<Part> &parts);

// The form by which terms are told apart: their folded words ("Célula" and
// "celula" are one term).
QString termKey(const QString &term);

} // namespace study_glossary
