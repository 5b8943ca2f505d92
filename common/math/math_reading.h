#pragma once

#include <QString>
#include <QStringList>

// A page read into math text without the model endpoint: from the page's
// typed text, or from what text recognition read on its image.
namespace math_reading {

inline constexpr qsizetype kTypedRead = 20'000; // units of the typed text that are read

// The typed text as math text: its lines in order, and in each the whole
// line, or each run of words, that reads as a formula written as "$…$".
// A line that already holds "$" or a backslash is kept as it is.
QString fromTyped(const QString &typed);

// A page read from its handwriting (math text) followed by its typed text
// as fromTyped gives it, a blank line between them when both are there.
QString writtenThenTyped(const QString &written, const QString &typed);

// Recognised text as math text: its lines as text, never as formulas ("$"
// is escaped), blank lines dropped.
QString fromRecognised(const QString &text);

} // namespace math_reading
