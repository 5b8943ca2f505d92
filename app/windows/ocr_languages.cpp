/*
 * Cleans the preferred codes, joins them into one first attempt and then adds the single-language
 * fallbacks.
 */
#include "windows/ocr_languages.h"

namespace ocr_languages {

QStringList attempts(const QStringList &preferred)
{
    QStringList codes;
    for (const QString &code : preferred) {
        const QString trimmed = code.trimmed();
        if (!trimmed.isEmpty() && trimmed != QLatin1String("source") && !codes.contains(trimmed))
            codes << trimmed;
    }
    QStringList out;
    if (!codes.isEmpty())
        out << codes.join(u'+');
    // The check compares whole attempts: after "es" only "en" is added, while "es+en" equals
    // neither, so both follow.
    for (const QString &fallback : {QStringLiteral("es"), QStringLiteral("en")})
        if (!out.contains(fallback))
            out << fallback;
    return out;
}

} // namespace ocr_languages
