#include "study_language.h"

#include "text/text_analysis.h"

#include <QRegularExpression>
#include <QSet>

namespace study_language {

using text_analysis::fold;
using text_analysis::Language;
using text_language::Pos;
using text_language::Reading;
using text_language::readings;
using text_language::stem;

namespace {

// An English word that reads as a plural ("volcanoes", "Arteries"; not
// "Coriolis", "gas" or "virus").
bool readsPlural(const QString &word)
{
    const QString w = word.toLower();
    return w.size() > 3 && w.endsWith(u's') && !w.endsWith(QLatin1String("ss")) && !w.endsWith(QLatin1String("is"))
           && !w.endsWith(QLatin1String("us"));
}

} // namespace

std::vector<Tagged> tag(const QString &plain, Language language)
{
    std::vector<Tagged> out;
    const std::vector<text_analysis::Word> ws = text_analysis::words(plain);
    std::vector<QList<Reading>> all;
    all.reserve(ws.size());
    for (const text_analysis::Word &w : ws) {
        const QString written = plain.mid(w.start, w.end - w.start);
        QList<Reading> rs = readings(written, language);
        // A capital that only opens the sentence: the lower-case form.
        if (rs.isEmpty() && written.size() > 1 && written[0].isUpper() && written[1].isLower())
            rs = readings(written.toLower(), language);
        all.push_back(std::move(rs));
    }
    const auto has = [](const QList<Reading> &rs, Pos p) {
        return std::any_of(rs.begin(), rs.end(), [&](const Reading &r) { return r.pos == p; });
    };
    for (size_t i = 0; i < ws.size(); ++i) {
        const text_analysis::Word &w = ws[i];
        Tagged t;
        t.word = plain.mid(w.start, w.end - w.start);
        t.start = w.start;
        t.end = w.end;
        const QList<Reading> &rs = all[i];
        const Pos before = i > 0 ? out.back().pos : Pos::Unknown;
        const Reading *chosen = nullptr;
        const auto pick = [&](Pos p) {
            for (const Reading &r : rs)
                if (r.pos == p) {
                    chosen = &r;
                    return true;
                }
            return false;
        };
        if (!rs.isEmpty()) {
            const bool nominal = before == Pos::Determiner || before == Pos::Preposition || before == Pos::Adjective
                                 || i == 0;
            // An English word the analyser does not know that reads as a
            // plural ("volcanoes", "Arteries"; not "Coriolis" or "gas"), where
            // a noun stands (opening the sentence, after an article or an
            // adjective), is a subject: "Most volcanoes form" has its verb
            // after it.
            const Pos beforeThat = i > 1 ? out[i - 2].pos : Pos::Unknown;
            const bool unknownNoun = language == Language::English && before == Pos::Unknown && i > 0
                                     && (i == 1 || beforeThat == Pos::Determiner || beforeThat == Pos::Adjective)
                                     && readsPlural(out.back().word);
            const bool afterSubject =
                before == Pos::Noun || before == Pos::ProperNoun || before == Pos::Pronoun || unknownNoun;
            if (nominal) {
                pick(Pos::Determiner) || pick(Pos::Noun) || pick(Pos::ProperNoun) || pick(Pos::Adjective);
            } else if (afterSubject && has(rs, Pos::Verb)) {
                pick(Pos::Verb);
            }
            if (!chosen)
                pick(Pos::Determiner) || pick(Pos::Preposition) || pick(Pos::Conjunction) || pick(Pos::Noun)
                    || pick(Pos::Adjective) || pick(Pos::Verb) || pick(Pos::ProperNoun);
            if (!chosen)
                chosen = &rs.front();
            t.pos = chosen->pos;
            t.gender = chosen->gender;
            t.number = chosen->number;
            t.lemma = fold(chosen->lemma).toLower();
            // English nouns that modify another are singular ("plate
            // boundaries"): a singular word the analyser knows only as a noun
            // right after a plural noun is that noun's verb, missing from the
            // analyser ("Plates slide past each other").
            if (language == Language::English && t.pos == Pos::Noun && t.number == u's' && before == Pos::Noun
                && out.back().number == u'p'
                && std::all_of(rs.begin(), rs.end(), [](const Reading &r) { return r.pos == Pos::Noun; }))
                t.pos = Pos::Verb;
        } else {
            if (std::all_of(w.folded.begin(), w.folded.end(), [](QChar c) { return c.isDigit(); }))
                t.pos = Pos::Number;
            // The same for an English word it does not know at all, written
            // in lower case and not plural: "plates collide".
            else if (language == Language::English && before == Pos::Noun && out.back().number == u'p'
                     && t.word.size() > 1 && t.word.at(0).isLower() && !readsPlural(t.word))
                t.pos = Pos::Verb;
            t.lemma = stem(w.folded, language);
        }
        out.push_back(std::move(t));
    }
    return out;
}

namespace {

bool isJoint(const QString &folded)
{
    static const QSet<QString> joints = {QStringLiteral("de"), QStringLiteral("del"), QStringLiteral("of"),
                                         QStringLiteral("la"), QStringLiteral("las"), QStringLiteral("los"),
                                         QStringLiteral("el"), QStringLiteral("the")};
    return joints.contains(folded);
}

bool isWordOfPhrase(const Tagged &t)
{
    return t.pos == Pos::Noun || t.pos == Pos::ProperNoun || t.pos == Pos::Adjective || t.pos == Pos::Unknown;
}

// A Spanish word the analyser does not know that ends as a finite verb does
// ("sintetizan", "fabricaron"): not a word of a noun phrase.
bool looksFinite(const Tagged &t)
{
    static const QRegularExpression ending(QStringLiteral("(?:an|en|aron|ieron|aba|aban|ía|ían|ó)$"));
    return t.pos == Pos::Unknown && t.word.size() > 4 && ending.match(t.word.toLower()).hasMatch();
}

} // namespace

size_t headOf(const std::vector<Tagged> &tags, size_t from, size_t to, Language language)
{
    if (language == Language::Spanish)
        return from;
    // English: the last word before an "of" phrase ("the speed of light").
    for (size_t i = from; i <= to; ++i)
        if (fold(tags[i].word).toLower() == QLatin1String("of") && i > from)
            return i - 1;
    return to;
}

bool isNounPhrase(const std::vector<Tagged> &tags, size_t from, size_t to, Language language)
{
    if (from > to || to >= tags.size())
        return false;
    for (size_t i = from; i <= to; ++i) {
        const QString folded = fold(tags[i].word).toLower();
        if ((i > from && i < to && isJoint(folded)))
            continue;
        if (!isWordOfPhrase(tags[i]) || (language == Language::Spanish && i > from && looksFinite(tags[i])))
            return false;
    }
    const Tagged &head = tags[headOf(tags, from, to, language)];
    return head.pos == Pos::Noun || head.pos == Pos::ProperNoun || head.pos == Pos::Unknown;
}

bool isNounPhrase(const QString &phrase, Language language)
{
    const std::vector<Tagged> tags = tag(phrase, language);
    size_t from = 0;
    while (from < tags.size() && tags[from].pos == Pos::Determiner)
        ++from;
    return from < tags.size() && isNounPhrase(tags, from, tags.size() - 1, language);
}

std::optional<study_text::Definition> titledDefinition(const QString &title, const QString &line)
{
    const QString trimmedTitle = title.trimmed();
    if (trimmedTitle.isEmpty() || QStringLiteral(".!?:;…").contains(trimmedTitle.back()))
        return std::nullopt;
    // A line that names its own term first ("Banco central — institución
    // que …", "- Nephron: the unit …") is an item under the title, which
    // only groups such lines.
    static const QRegularExpression namesItsOwn(
        QStringLiteral("^\\s*(?:[-–•*·]\\s+)?[^:;.—–→=]{1,60}?(?:\\s*:|\\s+[—–]|\\s*→|\\s*=)\\s"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (namesItsOwn.match(line).hasMatch())
        return std::nullopt;
    const Language language = text_analysis::languageOf(title + u' ' + line, Language::Spanish);
    const std::vector<Tagged> head = tag(trimmedTitle, language);
    size_t from = 0;
    QString article;
    while (from < head.size() && head[from].pos == Pos::Determiner)
        article = head[from++].word.toLower();
    if (from >= head.size() || head.size() - from > 4 || !isNounPhrase(head, from, head.size() - 1, language))
        return std::nullopt;
    const std::vector<Tagged> body = tag(line, language);
    size_t at = 0;
    while (at < body.size() && body[at].pos == Pos::Determiner)
        ++at;
    if (at >= body.size() || body[at].pos != Pos::Noun)
        return std::nullopt;
    static const QSet<QString> relatives = {QStringLiteral("que"), QStringLiteral("that"), QStringLiteral("which"),
                                            QStringLiteral("who"), QStringLiteral("donde"), QStringLiteral("where")};
    size_t relative = body.size();
    for (size_t i = at; i < body.size() && relative == body.size(); ++i) {
        if (relatives.contains(fold(body[i].word).toLower()))
            relative = i;
        else if (body[i].pos == Pos::Verb)
            return std::nullopt;
    }
    if (relative == body.size() || body.size() < 4)
        return std::nullopt;
    // A clause closed by a comma and a verb after it: the phrase is the
    // subject of a statement of its own ("El suceso contrario de A, que se
    // escribe Ā, ocurre cuando …"), which the title over it only labels.
    for (size_t i = relative + 2; i < body.size(); ++i)
        if (body[i].pos == Pos::Verb && QStringView(line).mid(body[i - 1].end, body[i].start - body[i - 1].end).contains(u','))
            return std::nullopt;
    QString definition = line.trimmed();
    while (!definition.isEmpty() && QStringLiteral(".;!…").contains(definition.back()))
        definition.chop(1);
    const qsizetype termStart = head[from].start;
    return study_text::Definition{article, trimmedTitle.mid(termStart), definition, head.back().number == u'p'};
}

bool addressesTheClass(const QString &plain)
{
    static const QRegularExpression asking(QStringLiteral("\\b(?:please|por favor|let's|lets|vamos a empezar)\\b"));
    const QString folded = fold(plain).toLower();
    if (asking.match(folded).hasMatch())
        return true;
    const std::vector<text_analysis::Word> ws = text_analysis::words(plain);
    if (ws.empty())
        return false;
    const Language language = text_analysis::languageOf(plain, Language::Spanish);
    if (language == Language::Spanish) {
        for (const text_analysis::Word &w : ws) {
            const QString written = plain.mid(w.start, w.end - w.start);
            QList<Reading> rs = readings(written, Language::Spanish);
            if (rs.isEmpty())
                rs = readings(written.toLower(), Language::Spanish);
            if (!rs.isEmpty() && std::all_of(rs.begin(), rs.end(), [](const Reading &r) {
                    return r.pos == Pos::Verb && r.secondPerson;
                }))
                return true;
        }
        return false;
    }
    // English: the first word after "okay", "now", "and", "so" is a bare verb
    // and nothing else.
    static const QSet<QString> openers = {QStringLiteral("okay"), QStringLiteral("ok"), QStringLiteral("now"),
                                          QStringLiteral("and"), QStringLiteral("so"), QStringLiteral("then"),
                                          QStringLiteral("everyone"), QStringLiteral("alright")};
    size_t first = 0;
    while (first < ws.size() && openers.contains(ws[first].folded))
        ++first;
    if (first >= ws.size())
        return false;
    const QString written = plain.mid(ws[first].start, ws[first].end - ws[first].start);
    QList<Reading> rs = readings(written, Language::English);
    if (rs.isEmpty())
        rs = readings(written.toLower(), Language::English);
    return !rs.isEmpty() && std::all_of(rs.begin(), rs.end(), [](const Reading &r) { return r.pos == Pos::Verb; })
           && std::any_of(rs.begin(), rs.end(), [](const Reading &r) { return r.infinitive; });
}

bool leansOnPrevious(const QString &plain, Language language)
{
    static const QRegularExpression back(
        QStringLiteral("^(?:por (?:eso|ello|lo tanto|esta razon)|asi que|de ahi|esto|esta|este|estos|estas|ello|"
                       "this|these|that|those|it|they|he|she|thus|therefore|hence|so)\\b"));
    // "Gracias a ella, …", "Because of this, …": a pronoun of the sentence before.
    static const QRegularExpression through(QStringLiteral(
        "^(?:gracias a|debido a|por|con|sin|a partir de|because of|thanks to|with|without|after|before) "
        "(?:ella|ellas|ellos|el|esto|eso|it|this|that|them)\\b"));
    const QString folded = fold(plain).toLower().trimmed();
    if (through.match(folded).hasMatch())
        return true;
    if (back.match(folded).hasMatch()) {
        // "Este proceso …", "This process …": a noun after the pointer still
        // leans; "Esta célula" too. Only "the" would not.
        return true;
    }
    if (language != Language::Spanish)
        return false;
    const std::vector<Tagged> tags = tag(plain, language);
    if (tags.size() <= 3)
        return false;
    // An object pronoun before the verb near the start ("Solo lo tienen …",
    // "James Watt la perfeccionó …") points back too.
    static const QSet<QString> clitics = {QStringLiteral("lo"), QStringLiteral("la"), QStringLiteral("los"),
                                          QStringLiteral("las"), QStringLiteral("le"), QStringLiteral("les")};
    for (size_t i = 0; i + 1 < tags.size() && i < 4; ++i)
        if (clitics.contains(tags[i].word.toLower()) && tags[i + 1].pos == Pos::Verb)
            return true;
    return tags.front().pos == Pos::Verb && !tags.front().word.front().isDigit()
           && std::none_of(tags.begin(), tags.end(), [](const Tagged &t) { return t.word == QLatin1String("se"); });
}

} // namespace study_language
