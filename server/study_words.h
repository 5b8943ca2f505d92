#pragma once

#include <QString>

// What the study generator's text reading and its language analyser both
// find in a sentence.
namespace study_text {

// What the definitional recogniser finds in a sentence.
struct Definition {
    QString article;     // "la", "the", "" as written before the term
    QString term;        // the term as written
    QString definition;  // the rest of the sentence, without its final stop
    bool plural = false; // "son", "are"
};

} // namespace study_text
