/*
 * Picks the singular text only for exactly 1, so 0 and negative counts take the plural, then fills
 * in the number; countText() translates before filling, as the table's rows contain "{0}".
 */
#include "count_text.h"

#include "app_language.h"

namespace app_language {

QString spanishCount(qint64 n, const QString &one, const QString &many)
{
    return QString(n == 1 ? one : many).replace(QStringLiteral("{0}"), QString::number(n));
}

QString countText(qint64 n, const QString &one, const QString &many)
{
    return translate(n == 1 ? one : many).replace(QStringLiteral("{0}"), QString::number(n));
}

} // namespace app_language
