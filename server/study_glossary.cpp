#include "study_glossary.h"

#include "study_text.h"

#include <QSet>

namespace study_glossary {

QString termKey(const QString &term)
{
    QStringList folded;
    for (const study_text::Word &w : study_text::words(term))
        folded << w.folded;
    return folded.join(u' ');
}

json::Object terms(const std::vector<Part> &parts)
{
    json::Array found;
    QSet<QString> seen;
    for (const Part &part : parts) {
        for (const study_text::Sentence &s : study_text::sentences(part.text)) {
            if (study_text::isLogistics(s.plain))
                continue;
            const std::optional<study_text::Definition> d = study_text::definition(s.plain);
            if (!d)
                continue;
            const QString key = termKey(d->term);
            if (key.isEmpty() || seen.contains(key))
                continue;
            seen.insert(key);
            json::Object entry;
            entry["term"] = json::val(study_text::capitalized(d->term));
            entry["definition"] = json::val(study_text::withFullStop(study_text::capitalized(d->definition)));
            entry["sourceId"] = json::val(part.id);
            entry["evidence"] = json::val(part.text.mid(s.start, s.end - s.start));
            found.push_back(std::move(entry));
        }
    }
    json::Object out;
    out["notice"] = "";
    out["terms"] = std::move(found);
    return out;
}

} // namespace study_glossary
