/*
 * Flattens a list of strings into one.
 */
#include "ocr/ocr.h"

namespace ocr {

QString joinLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines) {
        // Tests the text, not the position: "", "a", "", "b" gives "a\n\nb".
        if (!text.isEmpty())
            text += u'\n';
        text += line;
    }
    return text;
}

} // namespace ocr
