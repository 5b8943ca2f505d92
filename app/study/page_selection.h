#pragma once

#include <QList>
#include <QString>

// The page-range text of the study screen: "1-3, 5" names the pages 1, 2, 3
// and 5 of a notebook (page numbers count from 1; indices from 0).
namespace page_selection {

// The ascending, distinct page indices named by the typed text. Throws
// FormatError "Selecciona al menos una página." for a text that names no page,
// "Rango no válido: <token>" for a token that is not a number or a forward
// range (also for a number too large to read), and "La página N no existe (el
// cuaderno tiene C)" for a page outside 1..count.
QList<int> parsePageSelection(const QString &text, int count);

// The range text of a set of page indices: runs of consecutive pages as
// "first-last", single pages alone, joined by ", "; "" for none.
QString compactPageSelection(const QList<int> &indices);

} // namespace page_selection
