#pragma once

#include <QString>

// The text of an imported page as a reader would say it: documents made with
// symbol fonts (Symbol, the Wingdings family) put their bullets in the text
// layer as private-use characters, which show as boxes, and lists keep their
// markers. The page's picture keeps its look; only the text changes.
namespace text_cleanup {

// The text with the list markers that open its lines removed together with
// the blanks after them (bullets, dashes, asterisks, symbols, a symbol font's
// bullet as a private-use character or written as a Latin-1 one, a Word "o"
// bullet before a tab; a marker counts only when a blank or the line's end
// follows it), then private-use characters, replacement characters and
// control characters other than line breaks and tabs removed wherever they
// stand (a blank in their place between two letters or numbers). Numbered
// list labels ("1.", "a)") stay: they carry the order. Applying it twice gives
// the same text.
QString withoutMarkers(const QString &text);

} // namespace text_cleanup
