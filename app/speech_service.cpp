/*
 * Flattens JSON sections into strings for reading aloud, passing each candidate value through one
 * filter that drops blanks and anything that is not text.
 */
#include "speech_service.h"

namespace speech_service {

QStringList summarySpeech(const json::Array &sections)
{
    QStringList out;
    for (const json::Value &section : sections) {
        const json::Object *fields = section.if_object();
        if (!fields)
            continue;
        QStringList texts;
        // A missing key arrives here as null and is skipped like a value of another type.
        auto take = [&texts](const json::Value *value) {
            if (const boost::json::string *text = value ? value->if_string() : nullptr) {
                const QString s = json::qstr(*text);
                if (!s.trimmed().isEmpty())
                    texts << s;
            }
        };
        take(fields->if_contains("heading"));
        take(fields->if_contains("body"));
        if (const json::Value *points = fields->if_contains("keyPoints"))
            if (const json::Array *list = points->if_array())
                for (const json::Value &point : *list)
                    take(&point);
        // With no texts this still adds "", while heading "A" and point "B" give "A. B".
        out << texts.join(QStringLiteral(". "));
    }
    return out;
}

} // namespace speech_service
