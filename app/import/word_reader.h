#pragma once

#include "import/word_document.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class OfficePackage;

namespace docx {

// Reads a .docx file: styles with their inheritance, document defaults, list
// numbering, direct formatting, tables (nested ones flattened to text),
// pictures, page breaks and section breaks with each section's page. Throws
// OfficeFormatException with the package's messages, "Este archivo no es un
// documento de Word (.docx)." or "El documento está vacío." (the unreadable
// file's message when its only text lies below the nesting limit). Keeps no
// state; runs on the caller's thread.
WordDocument readWordDocument(const QByteArray &file);
// The same for the file at `path` (IoError when it cannot be read). Its
// pictures are not kept in the model but read from the file again when
// drawn (see office::PartBytes).
WordDocument readWordDocumentFile(const QString &path);
WordDocument readWordDocument(std::unique_ptr<OfficePackage> package);

// Nesting of content controls, custom XML, inline wrappers and tables in
// tables that is read; deeper content is left out.
inline constexpr int maxNesting = 64;
// The most paragraphs (table cells' included) and runs a document is read
// to: far more than the 500 pages that are laid out can show, so the model
// stays near the size of what is shown. Past them, the reading stops and
// the document is marked as cut.
inline constexpr int maxParagraphs = 100000;
inline constexpr int maxRuns = 400000;
// The longest list label made from a level text.
inline constexpr int maxLabelLength = 64;
// The largest page side, in points (22 inches), and the most that one side may
// exceed the other.
inline constexpr double maxPageSide = 1584;
inline constexpr double maxPageRatio = 4;

// A list number in a numbering format ("lowerLetter", "upperRoman", ...;
// anything else is decimal). Roman numerals above 9999 are written in digits.
QString _formatNumber(qint64 n, const QString &format);
// The bullet character for a level text in a font (symbol-font characters,
// plain or private-use, as their look-alikes).
QString _bulletFor(const QString &text, const QString &font);
// "RRGGBB" to an opaque colour; none for "auto" or anything else.
std::optional<quint32> _hexColor(const QString &text);
// A highlight name to its light colour; none for the dark ones and "none".
std::optional<quint32> _highlight(const QString &name);

} // namespace docx
