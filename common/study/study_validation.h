#pragma once

#include "core/json.h"

#include <QString>
#include <QStringView>

// Study material checked before it is kept or sent: every activity and every
// item for shape and types, and every item's quotation against the text it
// claims to come from. The application checks what the server sends, and
// the server checks what its generators make, with the same rules.
//
// A page bundle holds the four activities "summary", "quiz", "cards" and
// "mindMap" (labels "Resumen", "Quiz", "Tarjetas", "Mapa mental"), each an
// activity result {"title", "notice", "items"}, and optionally "_visualText"
// (the server's reading of a document page's image).
namespace study_validation {

// The activity labels and their page bundle keys, in validation order.
struct Activity {
    const char *label;
    const char *key;
};
extern const Activity activities[4];

// Validates the four activity results of the bundle in place against the
// one source (with the bundle's visual reading added), keeping at most
// maxItems items in each. Throws FormatError "Material inválido" for a
// missing activity, and the errors of validate().
void validateBundle(json::Object &bundle, const json::Object &source, int maxItems = 5);

// Checks one activity result in place against the sources (objects with
// "id" and a text "text"): malformed items reject the whole result with a
// FormatError; items whose quotation is not found in the sources they
// cite, and quiz items with unusable options, are dropped and counted in
// the notice.
void validate(json::Object &result, const json::Array &sources, const QString &activity);

// The source itself when the bundle has no visual reading, else a copy with
// the reading appended to its text. Throws FormatError "Interpretación
// visual inválida" for a reading that is not a text or is too long.
json::Object sourceWithVisual(const json::Object &source, const json::Object &bundle);

// The form of a text used to find quotations: NFC, lower case, hyphenated
// line breaks and soft hyphens removed, quotes and punctuation turned into
// blanks, white space collapsed and trimmed.
QString normalizeEvidence(const QString &text);
// The same, written into out (its room reused: normalising many texts in
// turn into one string allocates nothing for most of them).
void normalizeEvidence(QStringView text, QString &out);

inline constexpr int visualTextLimit = 21000;

} // namespace study_validation
