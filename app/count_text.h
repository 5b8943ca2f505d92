#pragma once

#include <QString>

// A count with its word, singular for one: `one` ("{0} página") for 1, `many`
// ("{0} páginas") otherwise, the number in place of "{0}". spanishCount gives
// the Spanish text (what the library stores); countText gives it in the UI
// language, from the table's rows for both forms.
namespace app_language {
QString spanishCount(qint64 n, const QString &one, const QString &many);
QString countText(qint64 n, const QString &one, const QString &many);
} // namespace app_language
