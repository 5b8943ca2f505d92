#include "study_glossary.h"

#include "study_definitions.h"
#include "study_language.h"
#include "study_layout.h"
#include "study_text.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

namespace study_glossary {

QString termKey(const QString &term) { return text_analysis::termKey(term); }

namespace {

// The labels that open more than one line of a page ("Paso", "Datos"), and
// those that name a part of a worked example or of a guide's advice
// ("Answer", "Mistake", "Esquema"): never terms.
QStringList repeatedLabels(const study_layout::Layout &layout)
{
    QMap<QString, int> uses;
    for (const study_layout::Line &l : layout.all())
        if (l.role == study_layout::Role::Label)
            ++uses[l.label];
    QStringList out;
    for (auto it = uses.cbegin(); it != uses.cend(); ++it)
        if (it.value() > 1 || study_layout::namesAPartOfTheWork(it.key()))
            out << it.key();
    return out;
}

// The terms of lists of terms: each line of content (or a label used by
// that line only) "X: …" in a run of such lines; each with its line's span.
std::vector<std::pair<std::pair<qsizetype, qsizetype>, study_definitions::Found>>
listedTerms(const QString &text, const study_layout::Layout &layout, text_analysis::Language language)
{
    const std::vector<study_layout::Line> &lines = layout.all();
    // Words that label several lines are no terms; a table's column names,
    // or a label of one line, may be.
    const QStringList labels = repeatedLabels(layout);
    std::vector<std::optional<study_definitions::Found>> found(lines.size());
    for (size_t k = 0; k < lines.size(); ++k) {
        const study_layout::Line &l = lines[k];
        const QString line = text.mid(l.start, l.end - l.start);
        const bool own = l.role == study_layout::Role::Content
                         || (l.role == study_layout::Role::Label && !labels.contains(l.label));
        if (own && !study_text::isLogistics(line)
            && !study_layout::isCourseLogistics(line))
            found[k] = study_definitions::inListLine(line, language, labels);
    }
    std::vector<std::pair<std::pair<qsizetype, qsizetype>, study_definitions::Found>> out;
    // A run of two or more such lines, bulleted, or of three or more: two
    // lines such as "Nota: …" and "Ejemplo: …" make no list; under a heading
    // that names the terms ("Key terms", "Vocabulario") any run is one.
    static const QRegularExpression bullet(QStringLiteral("^\\s*[-–•*·]\\s"));
    static const QRegularExpression namesTerms(
        QStringLiteral("^\\s*(?:key\\s+(?:terms|words|vocabulary|concepts)|vocabulary|glossary|definitions|"
                       "t[ée]rminos(?:\\s+clave)?|palabras\\s+clave|conceptos(?:\\s+clave)?|vocabulario|glosario|definiciones)\\s*:?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    for (size_t from = 0; from < lines.size();) {
        size_t to = from;
        while (to < lines.size() && found[to])
            ++to;
        const auto bulleted = [&](size_t k) {
            return bullet.match(text.mid(lines[k].start, lines[k].end - lines[k].start)).hasMatch();
        };
        const bool headed = from > 0 && namesTerms.match(text.mid(lines[from - 1].start, lines[from - 1].end - lines[from - 1].start)).hasMatch();
        for (size_t k = from; k < to; ++k)
            if (to - from >= 3 || (to - from == 2 && bulleted(k)) || headed)
                out.push_back({{lines[k].start, lines[k].end}, *found[k]});
        from = to + 1;
    }
    return out;
}

// A sentence that is the whole of a line opened by a label used once on the
// page, read as "X: …" with X a term and what follows a definition of it.
std::optional<study_definitions::Found> onItsOwnLabel(const study_layout::Layout &layout, const QStringList &repeated,
                                                      const text_analysis::Sentence &s, text_analysis::Language language)
{
    for (const study_layout::Line &l : layout.all()) {
        if (l.end <= s.start || l.start >= s.end)
            continue;
        if (l.role != study_layout::Role::Label || l.label.isEmpty() || repeated.contains(l.label) || s.start > l.start + 3
            || s.end > l.end)
            return std::nullopt;
        return study_definitions::onLabelLine(s.plain, language, repeated);
    }
    return std::nullopt;
}

// A definition stated with its formula or its values: "Weight is the force
// of gravity on an object: W = m·g", "La caída libre es un movimiento …, de
// unos 9,8 m/s²": the words before the first ", ", ": " or "; " that
// leads to a number or an equation; the sentence itself when none does.
QString withoutItsFormula(const QString &plain)
{
    static const QRegularExpression separator(QStringLiteral("[,:;]\\s+"));
    static const QRegularExpression formula(QStringLiteral("[=≈]|\\d"));
    for (QRegularExpressionMatchIterator it = separator.globalMatch(plain); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (formula.match(plain, m.capturedEnd()).hasMatch() && !formula.match(plain.left(m.capturedStart())).hasMatch())
            return plain.left(m.capturedStart());
    }
    return plain;
}

// Whether a sentence lies in a line a speaker's label opens ("Profesora:
// …", "Student 2: …"): the speaker's own words, read as any sentence.
bool bySpeaker(const QString &text, const study_layout::Layout &layout, const text_analysis::Sentence &s)
{
    for (const study_layout::Line &l : layout.all())
        if (l.start <= s.start && s.start < l.end)
            return s.end <= l.end && study_definitions::opensWithASpeaker(text.mid(l.start, l.end - l.start));
    return false;
}

// "A fjord is a long inlet, e.g. in Norway, that …", "El ajedrezado, p. ej.
// el de Jaca, es …": a sentence cut after an abbreviation's stop goes on in
// the next piece of its line.
std::vector<text_analysis::Sentence> joinedAtAbbreviations(const QString &text, std::vector<text_analysis::Sentence> list)
{
    static const QRegularExpression abbreviation(
        QStringLiteral("(?:^|[\\s(\\[])(?:e\\.\\s?g|i\\.\\s?e|p\\.\\s?ej|ej|cf|vs|approx|aprox|etc)\\.$"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<text_analysis::Sentence> out;
    for (text_analysis::Sentence &s : list) {
        if (!out.empty() && abbreviation.match(out.back().plain).hasMatch() && !text.mid(out.back().end, s.start - out.back().end).contains(u'\n')
            && !s.plain.isEmpty() && !s.plain.front().isUpper()) {
            out.back().plain += u' ' + s.plain;
            out.back().end = s.end;
            continue;
        }
        out.push_back(std::move(s));
    }
    return out;
}

// "- losers: …\n- menu costs = …": the sentence finder reads on across lines
// that end with no stop; a line that opens an item of a list (a bullet or a
// number) starts a sentence of its own.
std::vector<text_analysis::Sentence> cutAtListItems(const QString &text, std::vector<text_analysis::Sentence> list)
{
    static const QRegularExpression item(QStringLiteral("\\n[ \\t]*(?=[-–•*·]\\s|\\d{1,2}[.)]\\s)"));
    std::vector<text_analysis::Sentence> out;
    for (text_analysis::Sentence &s : list) {
        const QString span = text.mid(s.start, s.end - s.start);
        if (!item.match(span).hasMatch()) {
            out.push_back(std::move(s));
            continue;
        }
        qsizetype from = 0;
        const auto piece = [&](qsizetype to) {
            for (text_analysis::Sentence &p : text_analysis::sentences(span.mid(from, to - from))) {
                p.start += s.start + from;
                p.end += s.start + from;
                out.push_back(std::move(p));
            }
        };
        for (QRegularExpressionMatchIterator it = item.globalMatch(span); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            piece(m.capturedStart());
            from = m.capturedEnd();
        }
        piece(span.size());
    }
    return out;
}

// The lines that are items of a list under a heading that names the list
// ("Functions of the skeleton" over "Support: holds the body up"): the
// "X: …" lines that follow it, bulleted or not, each a span of the text; the
// list goes on over other bulleted lines ("- e.g. …") and ends at a blank
// line or a line of another kind. "X = …" and "X → …" items still say what
// X is.
std::vector<std::pair<qsizetype, qsizetype>> itemsUnderAListHeading(const QString &text)
{
    static const QRegularExpression bullet(QStringLiteral("^\\s*(?:[-–•*·]\\s|\\d{1,2}[.)]\\s)"));
    static const QRegularExpression item(QStringLiteral("^\\s*(?:[-–•*·]\\s+|\\d{1,2}[.)]\\s+)?[^:=→.]{1,40}:\\s"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    std::vector<std::pair<qsizetype, qsizetype>> out;
    bool under = false;
    for (qsizetype from = 0; from <= text.size();) {
        qsizetype to = text.indexOf(u'\n', from);
        if (to < 0)
            to = text.size();
        const QString line = text.mid(from, to - from).trimmed();
        if (line.isEmpty()) {
            under = false;
        } else if (under && item.match(line).hasMatch()) {
            out.push_back({from, to});
        } else if (!line.isEmpty() && !(under && bullet.match(line).hasMatch())) {
            const QString heading = line.endsWith(u':') ? line.chopped(1) : line;
            under = !heading.contains(u':') && !QStringLiteral(".!?;…").contains(heading.back())
                    && text_analysis::words(heading).size() <= 6 && study_definitions::namesAList(heading);
        }
        from = to + 1;
    }
    return out;
}

} // namespace

json::Object terms(const std::vector<Part> &parts)
{
    json::Array found;
    QSet<QString> seen;
    // "Blood is made of plasma, …" says what a thing is made of, not what it
    // is: no definition.
    static const QRegularExpression composition(
        QStringLiteral("^\\s*(?:made\\s+(?:up\\s+)?of|composed\\s+of|hech[oa]s?\\s+de|formad[oa]s?\\s+por|compuest[oa]s?\\s+(?:de|por))\\s"),
        QRegularExpression::CaseInsensitiveOption);
    text_analysis::Language language = text_analysis::Language::Spanish;
    std::vector<std::pair<qsizetype, qsizetype>> items;
    const auto add = [&](const Part &part, const QString &term, const QString &definition, qsizetype start, qsizetype end) {
        const QString key = termKey(term);
        if (key.isEmpty() || seen.contains(key) || study_layout::labelsARemark(term) || composition.match(definition).hasMatch()
            || study_definitions::listsItems(term, definition, language) || study_definitions::namesAList(term)
            || std::any_of(items.begin(), items.end(), [&](const auto &i) { return i.first <= start && start < i.second; }))
            return;
        seen.insert(key);
        json::Object entry;
        entry["term"] = json::val(study_text::capitalized(term));
        entry["definition"] = json::val(study_text::withFullStop(study_text::capitalized(definition)));
        entry["sourceId"] = json::val(part.id);
        entry["evidence"] = json::val(part.text.mid(start, end - start));
        found.push_back(std::move(entry));
    };
    for (const Part &part : parts) {
        const std::vector<text_analysis::Sentence> list = joinedAtAbbreviations(part.text, cutAtListItems(part.text, text_analysis::sentences(part.text)));
        language = text_analysis::languageOf(part.text.left(6000), text_analysis::Language::Spanish);
        items = itemsUnderAListHeading(part.text);
        const study_layout::Layout layout(part.text, language);
        const QStringList repeated = repeatedLabels(layout);
        for (size_t k = 0; k < list.size(); ++k) {
            const text_analysis::Sentence &s = list[k];
            // A transcript line is read without its time stamp, its
            // speaker's label ("Profesora:", every sentence of that line) and
            // the speaker's lead-in ("Apuntad esto: …").
            const bool spoken = bySpeaker(part.text, layout, s);
            const QString said = study_definitions::withoutSpokenLeadIn(s.plain, language, spoken);
            if (study_text::isLogistics(said) || study_layout::isCourseLogistics(said))
                continue;
            // Steps, tables, speaker notes and labels of several lines define
            // nothing; a line a label of its own opens ("Boyle's law: …") may.
            std::vector<study_definitions::Found> defined;
            if (spoken) {
                defined = study_definitions::inSentence(said, language, layout.labels());
                if (defined.empty() && k > 0 && bySpeaker(part.text, layout, list[k - 1]))
                    if (const std::optional<study_definitions::Found> d = study_definitions::namedBelow(
                            study_definitions::withoutSpokenLeadIn(list[k - 1].plain, language, true), said, language, layout.labels()))
                        defined.push_back(*d);
                for (const study_definitions::Found &d : defined)
                    add(part, d.term, d.definition, s.start, s.end);
                continue;
            }
            if (!layout.isContent(s.start, s.end)) {
                if (const std::optional<study_definitions::Found> d = onItsOwnLabel(layout, repeated, s, language))
                    add(part, d->term, d->definition, s.start, s.end);
                continue;
            }
            defined = study_definitions::inSentence(s.plain, language, layout.labels());
            if (const QString words = withoutItsFormula(s.plain); defined.empty() && words.size() < s.plain.size())
                defined = study_definitions::inSentence(words, language, layout.labels());
            // "… Esta propiedad se llama concatenación.": the sentence before,
            // in the same line or the one above, says what it is.
            if (defined.empty() && k > 0 && layout.isContent(list[k - 1].start, list[k - 1].end)
                && !part.text.mid(list[k - 1].end, s.start - list[k - 1].end).contains(QStringLiteral("\n\n")))
                if (const std::optional<study_definitions::Found> d = study_definitions::namedBelow(list[k - 1].plain, s.plain, language, layout.labels()))
                    defined.push_back(*d);
            // A slide's title over the line that defines it.
            if (defined.empty() && k > 0) {
                const text_analysis::Sentence &title = list[k - 1];
                const bool ownLine = (title.start == 0 || part.text[title.start - 1] == u'\n')
                                     && title.end < part.text.size() && part.text[title.end] == u'\n';
                if (ownLine && layout.isContent(title.start, title.end) && !study_text::isLogistics(title.plain)) {
                    if (const std::optional<study_text::Definition> d = study_language::titledDefinition(title.plain, s.plain))
                        defined.push_back({d->term, d->definition});
                    else if (const std::optional<study_definitions::Found> h =
                                 study_definitions::underHeading(title.plain, s.plain, language, layout.labels()))
                        defined.push_back(*h);
                }
            }
            for (const study_definitions::Found &d : defined)
                add(part, d.term, d.definition, s.start, s.end);
        }
        // A list of terms, one a line ("- Mutualism: both species benefit."):
        // lines that open with a label of their own, side by side.
        for (const auto &[at, d] : listedTerms(part.text, layout, language)) {
            for (const text_analysis::Sentence &s : list)
                if (s.start >= at.first && s.start < at.second) {
                    add(part, d.term, d.definition, s.start, std::min(s.end, at.second));
                    break;
                }
        }
        // A table's rows under its heading row, but for those that list what
        // a name has.
        const std::vector<study_layout::Line> &lines = layout.all();
        for (size_t from = 0; from < lines.size();) {
            size_t to = from;
            while (to < lines.size() && lines[to].role == study_layout::Role::TableRow)
                ++to;
            QStringList rows;
            for (size_t k = from; k < to; ++k)
                rows << part.text.mid(lines[k].start, lines[k].end - lines[k].start);
            const std::vector<bool> attributes = study_definitions::attributeRows(rows, language);
            // The table's own units: its rows' first cells and their short
            // forms in brackets ("Kilobyte (KB)").
            QStringList units;
            static const QRegularExpression shortForm(QStringLiteral("^(.*?)\\s*\\(([^)]*)\\)\\s*$"));
            for (qsizetype k = 1; k < rows.size(); ++k) {
                const QString first = rows[k].section(QStringLiteral(" | "), 0, 0).trimmed();
                const QRegularExpressionMatch m = shortForm.match(first);
                for (const QString &name : m.hasMatch() ? QStringList{m.captured(1), m.captured(2)} : QStringList{first})
                    units << text_analysis::fold(name.trimmed()).toLower();
            }
            for (size_t k = from + 1; k < to; ++k) {
                if (attributes[k - from])
                    continue;
                for (const study_definitions::Found &d : study_definitions::inTableRow(rows[qsizetype(k - from)], language, layout.labels(), units))
                    add(part, d.term, d.definition, lines[k].start, lines[k].end);
            }
            from = to + 1;
        }
    }
    json::Object out;
    out["notice"] = "";
    out["terms"] = std::move(found);
    return out;
}

} // namespace study_glossary
