#include "study_glossary.h"

#include "study_language.h"
#include "study_layout.h"
#include "study_text.h"

#include <QSet>

namespace study_glossary {

QString termKey(const QString &term) { return text_analysis::termKey(term); }

json::Object terms(const std::vector<Part> &parts)
{
    json::Array found;
    QSet<QString> seen;
    for (const Part &part : parts) {
        const std::vector<text_analysis::Sentence> list = text_analysis::sentences(part.text);
        const text_analysis::Language language = text_analysis::languageOf(part.text.left(6000), text_analysis::Language::Spanish);
        const study_layout::Layout layout(part.text, language);
        for (size_t k = 0; k < list.size(); ++k) {
            const text_analysis::Sentence &s = list[k];
            // Labels, steps, tables, speaker notes and logistics define nothing.
            if (!layout.isContent(s.start, s.end) || study_text::isLogistics(s.plain)
                || study_layout::isCourseLogistics(s.plain))
                continue;
            std::optional<study_text::Definition> d = study_layout::definitionIn(s.plain, language);
            // A slide's title over the line that defines it.
            if (!d && k > 0) {
                const text_analysis::Sentence &title = list[k - 1];
                const bool ownLine = (title.start == 0 || part.text[title.start - 1] == u'\n')
                                     && title.end < part.text.size() && part.text[title.end] == u'\n';
                if (ownLine && layout.isContent(title.start, title.end) && !study_text::isLogistics(title.plain))
                    d = study_language::titledDefinition(title.plain, s.plain);
            }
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
