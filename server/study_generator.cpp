#include "study_generator.h"
#include "study_generator_words.h"
#include "study_quiz_options.h"

#include "study/study_validation.h"
#include "study_language.h"
#include "study_layout.h"
#include "study_notes.h"
#include "study_reading.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>

namespace study_generator {

using text_analysis::Language;
using text_analysis::Sentence;
using text_analysis::Word;
using text_analysis::keyOf;
using text_analysis::termKey;
using namespace study_generator_words;

namespace {

json::Array texts(const QStringList &list)
{
    json::Array out;
    for (const QString &s : list)
        out.push_back(json::val(s));
    return out;
}

using namespace page_material;
using namespace quiz_options;


// The item every activity starts from, with its quotation.
json::Object quoted(const Material &m, const Analysed &s, const QString &sourceId)
{
    json::Object item = emptyItem();
    item["evidence"] = json::val(m.evidence(s));
    item["sourceIds"] = texts({sourceId});
    return item;
}

// A page that is a table and little else: each row under the first (which
// names the columns) says what it says of its first cell ("Sclera | tough
// white outer coat …"). Rows of as many cells as the first, three rows at
// least, none of course logistics.
json::Array tableRows(const Material &m, const QString &sourceId)
{
    const QString bar = QStringLiteral(" | ");
    std::vector<const Analysed *> rows;
    for (const Analysed &s : m.sentences())
        if (s.sentence.plain.contains(bar) && !study_text::isLogistics(s.sentence.plain))
            rows.push_back(&s);
    json::Array items;
    if (rows.size() < 3)
        return items;
    const qsizetype columns = rows.front()->sentence.plain.count(bar);
    for (const Analysed *s : rows) {
        const QString head = s->sentence.plain.section(bar, 0, 0).trimmed();
        if (items.size() >= size_t(kMaxItems) || s->sentence.plain.count(bar) != columns || head.isEmpty()
            || m.isLabel(termKey(head)) || s->words.size() < 3)
            continue;
        json::Object item = quoted(m, *s, sourceId);
        item["heading"] = json::val(study_text::capitalized(head));
        item["body"] = json::val(s->sentence.plain);
        items.push_back(std::move(item));
    }
    return items;
}

json::Array summary(const Material &m, const QString &sourceId)
{
    std::vector<int> chosen;
    QSet<QString> seen;
    for (int i : m.ranked()) {
        if (chosen.size() >= size_t(kMaxItems))
            break;
        const Analysed &s = m.sentences()[size_t(i)];
        if (m.termsOf(i).empty() && !s.definition)
            continue;
        if (seen.contains(s.key))
            continue;
        seen.insert(s.key);
        chosen.push_back(i);
    }
    std::sort(chosen.begin(), chosen.end());

    json::Array items;
    QSet<QString> headings;
    for (int i : chosen) {
        const Analysed &s = m.sentences()[size_t(i)];
        const std::vector<int> ts = m.termsOf(i);
        QString heading;
        int headingTerm = -1;
        if (s.definition && m.termIndex(s.definedKey) >= 0)
            headingTerm = m.termIndex(s.definedKey);
        // A slide's line under its title: the title names what it is about.
        if (headingTerm < 0 && s.title >= 0) {
            const int t = m.termIndex(termKey(m.sentences()[size_t(s.title)].sentence.plain));
            if (t >= 0 && !headings.contains(m.terms()[size_t(t)].key))
                headingTerm = t;
        }
        for (int t : ts)
            if (headingTerm < 0 && !headings.contains(m.terms()[size_t(t)].key))
                headingTerm = t;
        if (headingTerm < 0 && !ts.empty())
            headingTerm = ts.front();
        if (headingTerm >= 0)
            heading = m.display(m.terms()[size_t(headingTerm)]);
        else
            heading = study_text::capitalized(s.definition->term);
        headings.insert(headingTerm >= 0 ? m.terms()[size_t(headingTerm)].key : s.definedKey);
        QStringList points;
        for (int t : ts)
            if (t != headingTerm && points.size() < 3 && m.isPoint(m.terms()[size_t(t)]))
                points << m.display(m.terms()[size_t(t)]);
        json::Object item = quoted(m, s, sourceId);
        item["heading"] = json::val(heading);
        item["body"] = json::val(s.sentence.plain);
        item["keyPoints"] = texts(points);
        items.push_back(std::move(item));
    }
    if (items.empty())
        items = tableRows(m, sourceId);
    return items;
}

// The term as written inside a sentence: a capital that only opens the
// sentence goes, unless the text writes the term capitalised elsewhere too.
QString inSentence(const Material &m, const Analysed &s)
{
    const QString &term = s.definition->term;
    const int t = m.termIndex(s.definedKey);
    if (t >= 0 && !m.terms()[size_t(t)].displayOpensSentence)
        return m.terms()[size_t(t)].display;
    if (!s.definition->article.isEmpty() || s.sentence.plain.indexOf(term) > 2)
        return term;
    // A name keeps its capital: a word the analyser knows only with it.
    if (term.size() > 1 && term[0].isUpper() && term[1].isLower()
        && !text_language::readings(term.section(u' ', 0, 0).toLower(), m.textLanguage()).isEmpty())
        return term[0].toLower() + term.mid(1);
    return term;
}


// The linking verb a what-is question takes: the sentence's own when it
// follows the term, outside brackets ("The Crusades were …" asks "What were
// the Crusades?", "Las chinampas eran …" asks "¿Qué eran …?"); else by the
// term's number, which a plural article tells too ("los glóbulos blancos").
QString linkingVerb(const Analysed &s, const study_text::Definition &d, Language language)
{
    const QString &plain = s.sentence.plain;
    const qsizetype at = plain.indexOf(d.term);
    if (at >= 0) {
        const qsizetype end = at + d.term.size();
        for (const text_analysis::Word &w : s.words) {
            if (w.start < end)
                continue;
            const QString between = plain.mid(end, w.start - end);
            if (between.count(u'(') > between.count(u')') || between.count(u'[') > between.count(u']'))
                continue;
            if (linkingOf(w.folded) == Linking::Be && !between.contains(u','))
                return w.folded;
            break;
        }
    }
    const QString article = d.article.toLower();
    const bool plural = d.plural || article == QLatin1String("los") || article == QLatin1String("las");
    if (language == Language::Spanish)
        return plural ? QStringLiteral("son") : QStringLiteral("es");
    return plural ? QStringLiteral("are") : QStringLiteral("is");
}

QString whatIs(const Material &m, const Analysed &s)
{
    const study_text::Definition &d = *s.definition;
    const QString article = d.article.isEmpty() ? QString() : d.article + u' ';
    const QString term = inSentence(m, s);
    const QString verb = linkingVerb(s, d, m.language());
    if (m.language() == Language::Spanish)
        return QStringLiteral("¿Qué %1 %2%3?").arg(verb, article, term);
    return QStringLiteral("What %1 %2%3?").arg(verb, article, term);
}

// Whether the verb at k is a second verb of the subject of the one at verb:
// "y", "e" or "and" right before it, and no relative word or conjunction
// between them that would make it the verb of another clause ("contienen
// enzimas que degradan …", "makes acid, which kills bacteria and gives …").
bool secondVerbOfSubject(const Analysed &s, size_t verb, size_t k, Language language)
{
    // The analyser may not take an English word in "-s" or "-ed" for a verb
    // ("widens"): one in the first verb's form with an article after it is.
    using text_language::Pos;
    const QString &first = s.words[verb].folded;
    const QString &word = s.words[k].folded;
    const bool sameForm = (first.endsWith(u's') && word.endsWith(u's'))
                          || (first.endsWith(QLatin1String("ed")) && word.endsWith(QLatin1String("ed")));
    const bool verbLike = s.tags[k].pos == Pos::Verb
                          || (language == Language::English && sameForm && k + 1 < s.tags.size()
                              && s.tags[k + 1].pos == Pos::Determiner
                              && (s.tags[k].pos == Pos::Noun || s.tags[k].pos == Pos::Unknown));
    if (!verbLike)
        return false;
    static const QSet<QString> joins{QStringLiteral("y"), QStringLiteral("e"), QStringLiteral("and")};
    static const QSet<QString> clauses{QStringLiteral("que"),   QStringLiteral("which"), QStringLiteral("that"),
                                       QStringLiteral("who"),   QStringLiteral("donde"), QStringLiteral("where"),
                                       QStringLiteral("cuando"), QStringLiteral("when"), QStringLiteral("quien"),
                                       QStringLiteral("cual"),  QStringLiteral("so"),    QStringLiteral("if"),
                                       QStringLiteral("si"),    QStringLiteral("como")};
    if (!joins.contains(s.words[k - 1].folded))
        return false;
    for (size_t j = verb + 1; j + 1 < k; ++j)
        if (clauses.contains(s.words[j].folded))
            return false;
    return true;
}

// A card on all that a subject does when its sentence joins a second verb to
// the first ("Adrenaline raises the heart rate and widens the airways"):
// "What does adrenaline do?", "¿Qué hacen los compuestos iónicos?",
// answered by both verbs and what they say, up to a reason given for them,
// so that the answer leaves out neither.
std::optional<std::pair<QString, QString>> whatItDoes(const Material &m, const Analysed &s, size_t verb,
                                                      const QString &subject)
{
    const QString &plain = s.sentence.plain;
    qsizetype end = plain.size();
    for (size_t k = verb + 1; k < s.words.size(); ++k)
        if (s.words[k].folded == QLatin1String("porque") || s.words[k].folded == QLatin1String("because")) {
            end = s.words[k - 1].end;
            break;
        }
    QString rest = plain.mid(s.words[verb].start, end - s.words[verb].start).trimmed();
    while (!rest.isEmpty() && (QStringLiteral(".;!…,").contains(rest.back()) || rest.back().isSpace()))
        rest.chop(1);
    const QString answer = study_text::withFullStop(study_text::capitalized(rest));
    const QString written = s.words[verb].folded;
    if (m.language() == Language::Spanish) {
        if (participle(written))
            return std::nullopt;
        // "hacer" in the verb's number and tense: "buscaba" asks "hacía",
        // "conquistó" "hizo".
        const bool plural = s.tags[verb].number == u'p' || written.endsWith(u'n');
        const QString asWritten = plain.mid(s.words[verb].start, s.words[verb].end - s.words[verb].start);
        const bool imperfect = written.endsWith(QLatin1String("aba")) || written.endsWith(QLatin1String("aban"))
                               || asWritten.endsWith(QStringLiteral("ía")) || asWritten.endsWith(QStringLiteral("ían"));
        const bool preterite = asWritten.endsWith(QStringLiteral("ó")) || written.endsWith(QLatin1String("aron"))
                               || written.endsWith(QLatin1String("ieron"));
        const QString hacer = imperfect   ? (plural ? QStringLiteral("hacían") : QStringLiteral("hacía"))
                              : preterite ? (plural ? QStringLiteral("hicieron") : QStringLiteral("hizo"))
                                          : (plural ? QStringLiteral("hacen") : QStringLiteral("hace"));
        return std::make_pair(QStringLiteral("¿Qué %1 %2?").arg(hacer, subject), answer);
    }
    const QString &lemma = s.tags[verb].lemma;
    if (lemma.isEmpty())
        return std::nullopt;
    const QString auxiliary = written == lemma ? QStringLiteral("do")
                              : written.endsWith(u's') ? QStringLiteral("does")
                                                       : QStringLiteral("did");
    return std::make_pair(QStringLiteral("What %1 %2 do?").arg(auxiliary, subject), answer);
}

// A card on what a sentence that opens with its subject term says through
// its verb: "Los ribosomas sintetizan las proteínas …" asks "¿Qué sintetizan
// los ribosomas?", "Arteries carry blood …" "What do arteries carry?", and
// the answer is what follows the verb. None when no verb follows the subject
// straight away, when it is a copula (a definition's card asks that), or
// when no object follows it; also in another language than the text's.
std::optional<std::pair<QString, QString>> relationCard(const Material &m, const Analysed &s, const Term &term)
{
    using text_language::Pos;
    if (m.language() != m.textLanguage() || s.tags.size() != s.words.size())
        return std::nullopt;
    size_t from = 0;
    while (from < s.tags.size() && s.tags[from].pos == Pos::Determiner)
        ++from;
    size_t verb = from + size_t(term.key.count(u' ') + 1);
    // A subject that a phrase after a preposition narrows ("Un movimiento con
    // velocidad constante da …", "Heat from the core creates …"): the verb
    // after it, two to four words on.
    if (verb + 2 < s.tags.size() && s.tags[verb].pos == Pos::Preposition) {
        size_t k = verb + 1;
        while (k < s.tags.size() && k <= verb + 4
               && (s.tags[k].pos == Pos::Determiner || s.tags[k].pos == Pos::Noun || s.tags[k].pos == Pos::Adjective))
            ++k;
        if (k > verb + 1 && k < s.tags.size() && s.tags[k].pos == Pos::Verb
            && (s.tags[k - 1].pos == Pos::Noun || s.tags[k - 1].pos == Pos::Adjective))
            verb = k;
    }
    if (verb + 1 >= s.tags.size() || s.tags[verb].pos != Pos::Verb || !joined(s.sentence.plain, s.words, 0, verb + 1)
        || nameParticle(s, verb))
        return std::nullopt;
    const QString &plain = s.sentence.plain;
    QString subject = plain.mid(s.words[0].start, s.words[verb - 1].end - s.words[0].start);
    // Inside the question the subject keeps a capital only for a name
    // ("The Earth" asks "What does the Earth …").
    if ((!term.proper || from > 0) && subject.size() > 1 && subject[0].isUpper()
        && (subject[1].isLower() || (subject[1].isSpace() && from > 0)))
        subject[0] = subject[0].toLower();
    const auto finish = [](QString rest) {
        while (!rest.isEmpty() && (QStringLiteral(".;!…,").contains(rest.back()) || rest.back().isSpace()))
            rest.chop(1);
        return study_text::withFullStop(study_text::capitalized(rest));
    };
    // "Blood is made of plasma …": what it is made of.
    if (m.language() == Language::English && verb + 3 < s.words.size()
        && (s.words[verb].folded == QLatin1String("is") || s.words[verb].folded == QLatin1String("are"))
        && s.words[verb + 1].folded == QLatin1String("made") && s.words[verb + 2].folded == QLatin1String("of"))
        return std::make_pair(QStringLiteral("What %1 %2 made of?").arg(s.words[verb].folded, subject),
                              finish(plain.mid(s.words[verb + 3].start)));
    // Nor a verb that links the subject to a state ("get stronger",
    // "se vuelve", "remains"): what follows is no object.
    if (isCopula(s.words[verb].folded) || linkingOf(s.words[verb].folded) == Linking::State)
        return std::nullopt;
    // Two verbs of one object: "modifica y empaqueta las proteínas".
    size_t last = verb;
    if (verb + 3 < s.tags.size() && s.tags[verb + 1].pos == Pos::Conjunction && s.tags[verb + 2].pos == Pos::Verb
        && m.language() == Language::Spanish)
        last = verb + 2;
    const Pos object = s.tags[last + 1].pos;
    // A quantity after the verb says how much, not what ("disminuye unos 6
    // grados").
    if (object == Pos::Number || (last + 2 < s.tags.size() && s.tags[last + 2].pos == Pos::Number))
        return std::nullopt;
    // In English a word that can be a preposition or an adverb after the verb
    // makes no object ("slide past", "form near").
    if (m.language() == Language::English) {
        const QList<text_language::Reading> rs = text_language::readings(s.tags[last + 1].word.toLower(), Language::English);
        if (std::any_of(rs.begin(), rs.end(), [](const text_language::Reading &r) {
                return r.pos == Pos::Preposition || r.pos == Pos::Adverb;
            }))
            return std::nullopt;
    }
    if (object != Pos::Determiner && object != Pos::Noun && object != Pos::Number && object != Pos::Unknown
        && object != Pos::Adjective)
        return std::nullopt;
    // What the verb says of the subject, up to a second verb joined to it
    // ("produce glucosa y libera oxígeno": "glucosa") or the reason given
    // for it ("suaviza las temperaturas porque …": "las temperaturas").
    qsizetype end = plain.size();
    size_t ends = s.tags.size();
    for (size_t k = last + 2; k < s.tags.size(); ++k) {
        if (s.words[k].folded == QLatin1String("porque") || s.words[k].folded == QLatin1String("because")) {
            end = s.words[k - 1].end;
            ends = k;
            break;
        }
        // Nor a second clause with its own subject ("… horas y los niños
        // también trabajaban …").
        if (s.tags[k].pos == Pos::Conjunction && k + 2 < s.tags.size() && s.tags[k + 1].pos == Pos::Determiner) {
            size_t v = k + 2;
            while (v < s.tags.size() && v <= k + 4 && s.tags[v].pos != Pos::Verb)
                ++v;
            if (v < s.tags.size() && v <= k + 4 && s.tags[v].pos == Pos::Verb
                && std::all_of(s.tags.begin() + std::ptrdiff_t(k + 2), s.tags.begin() + std::ptrdiff_t(v),
                               [](const study_language::Tagged &w) {
                                   return w.pos == Pos::Noun || w.pos == Pos::Adjective || w.pos == Pos::Adverb;
                               })) {
                end = s.words[k - 1].end;
                ends = k;
                break;
            }
        }
        // A second verb of the same subject joined by "y" / "and": the card
        // asks what the subject does, answered by both.
        if (last == verb && secondVerbOfSubject(s, verb, k, m.language()))
            return whatItDoes(m, s, verb, subject);
        if (s.tags[k].pos == Pos::Verb && (s.tags[k - 1].pos == Pos::Conjunction || plain.mid(s.words[k - 1].end, s.words[k].start - s.words[k - 1].end).contains(u','))) {
            const size_t cut = s.tags[k - 1].pos == Pos::Conjunction ? k - 1 : k;
            end = s.words[cut - 1].end;
            ends = cut;
            break;
        }
    }
    // The object names something: "contains a dead or weakened pathogen"
    // cut before its second adjective asks nothing.
    if (std::none_of(s.tags.begin() + std::ptrdiff_t(last + 1), s.tags.begin() + std::ptrdiff_t(ends),
                     [](const study_language::Tagged &w) {
                         return w.pos == Pos::Noun || w.pos == Pos::ProperNoun || w.pos == Pos::Unknown
                                || w.pos == Pos::Number;
                     }))
        return std::nullopt;
    QString rest = plain.mid(s.words[last + 1].start, end - s.words[last + 1].start).trimmed();
    while (!rest.isEmpty() && (rest.back() == u',' || rest.back().isSpace()))
        rest.chop(1);
    while (!rest.isEmpty() && QStringLiteral(".;!…").contains(rest.back()))
        rest.chop(1);
    if (text_analysis::words(rest).size() < 1)
        return std::nullopt;
    const QString verbWritten = plain.mid(s.words[verb].start, s.words[last].end - s.words[verb].start).toLower();
    const QString answer = study_text::withFullStop(study_text::capitalized(rest));
    // A participle is no verb of the subject ("La probabilidad condicionada
    // P(A|B) es …"), nor a plain form after "a" ("A truth table lists …").
    if (m.language() == Language::Spanish)
        return participle(s.words[verb].folded) ? std::nullopt
                                                : std::make_optional(std::make_pair(
                                                      QStringLiteral("¿Qué %1 %2?").arg(verbWritten, subject), answer));
    const QString lemma = s.tags[verb].lemma;
    const bool single = subject.startsWith(QLatin1String("a ")) || subject.startsWith(QLatin1String("an "));
    if (lemma.isEmpty() || (single && verbWritten == lemma))
        return std::nullopt;
    const QString auxiliary = verbWritten == lemma ? QStringLiteral("do")
                              : verbWritten.endsWith(u's') ? QStringLiteral("does")
                                                           : QStringLiteral("did");
    return std::make_pair(QStringLiteral("What %1 %2 %3?").arg(auxiliary, subject, lemma), answer);
}

json::Array cards(const Material &m, const QString &sourceId)
{
    const auto &all = m.sentences();
    // Definitions first, those of the best terms before the others.
    std::vector<int> definitions;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].score > 0 && all[i].definition)
            definitions.push_back(int(i));
    std::stable_sort(definitions.begin(), definitions.end(), [&](int a, int b) {
        const auto rank = [&](int i) {
            const int t = m.termIndex(all[size_t(i)].definedKey);
            return t < 0 ? 1000 : t;
        };
        return rank(a) < rank(b);
    });

    json::Array items;
    QSet<QString> usedTerms;
    QSet<int> usedSentences;
    for (int i : definitions) {
        if (items.size() >= size_t(kMaxItems))
            break;
        const Analysed &s = all[size_t(i)];
        if (usedTerms.contains(s.definedKey))
            continue;
        // A person is not asked what it is ("¿Qué es Augusto?"), nor a term
        // answered by a single word ("Punto.").
        const int defined = m.termIndex(s.definedKey);
        if ((namesSomeone(s.definition->term, m.textLanguage()) && (defined < 0 || m.terms()[size_t(defined)].proper))
            || text_analysis::words(s.definition->definition).size() < 2 || introducesList(s.sentence.plain)
            || inCapitals(s.sentence.plain))
            continue;
        // Nor a label whose line lists its parts ("Partes: cabeza, tórax y
        // abdomen" asks no "¿Qué es partes?").
        if (const std::optional<QString> rest = afterLabel(s, s.definedKey); rest && listsThings(*rest))
            continue;
        // Nor one whose colon opens a clause of its own ("Truman Doctrine
        // (1947): the USA promised …"): it tells what happened, not what it is.
        const qsizetype at = s.sentence.plain.lastIndexOf(s.definition->definition);
        if (at > 0 && s.sentence.plain.left(at).trimmed().endsWith(u':') && opensClause(s, at))
            continue;
        usedTerms.insert(s.definedKey);
        usedSentences.insert(i);
        json::Object item = quoted(m, s, sourceId);
        item["heading"] = json::val(study_text::capitalized(s.definition->term));
        item["question"] = json::val(whatIs(m, s));
        item["answer"] =
            json::val(study_text::withFullStop(study_text::capitalized(withoutAsides(s.definition->definition))));
        items.push_back(std::move(item));
    }
    // Then what a sentence about another key term says of it (it opens the
    // sentence, whole): the relation its verb states ("¿Qué sintetizan los
    // ribosomas?").
    std::optional<std::pair<int, int>> fallback; // sentence, term
    for (int i : m.ranked()) {
        if (items.size() >= size_t(kMaxItems))
            break;
        if (usedSentences.contains(i) || introducesList(all[size_t(i)].sentence.plain)
            || inCapitals(all[size_t(i)].sentence.plain) || shorthand(all[size_t(i)].sentence.plain))
            continue;
        for (int t : m.termsOf(i)) {
            const Term &term = m.terms()[size_t(t)];
            if (usedTerms.contains(term.key) || !m.opensWith(all[size_t(i)], term))
                continue;
            const Analysed &s = all[size_t(i)];
            const std::optional<std::pair<QString, QString>> asked = relationCard(m, s, term);
            if (!asked) {
                // An aside's label ("Ojo: …") names no term the page comes back to.
                if (!fallback && (term.strong || term.df >= 2) && afterLabel(all[size_t(i)], term.key))
                    fallback = std::make_pair(i, t);
                continue;
            }
            usedTerms.insert(term.key);
            usedSentences.insert(i);
            json::Object item = quoted(m, s, sourceId);
            item["heading"] = json::val(m.display(term));
            item["question"] = json::val(asked->first);
            item["answer"] = json::val(withoutAsides(asked->second));
            items.push_back(std::move(item));
            break;
        }
    }
    // When the page gives no card that asks something, what characterises a
    // term its line describes after a colon ("Commensalism: one species
    // benefits …"); never a card that asks nothing ("What do your notes say
    // about …?").
    if (items.empty() && fallback && m.language() == m.textLanguage()) {
        const Analysed &s = all[size_t(fallback->first)];
        const Term &term = m.terms()[size_t(fallback->second)];
        const std::optional<QString> rest = afterLabel(s, term.key);
        if (!rest || listsThings(*rest) || text_analysis::words(*rest).size() < 3)
            return items;
        const bool spanish = m.language() == Language::Spanish;
        const QString article = spanish ? articleOf(term, Language::Spanish) : QString();
        QString named = optionText(term, article, false, writtenAsName(m, term.display));
        if (spanish)
            named = named.startsWith(QLatin1String("el ")) ? QStringLiteral("al ") + named.mid(3) : QStringLiteral("a ") + named;
        json::Object item = quoted(m, s, sourceId);
        item["heading"] = json::val(m.display(term));
        item["question"] = json::val(spanish ? QStringLiteral("¿Qué caracteriza %1?").arg(named)
                                             : QStringLiteral("What characterises %1?").arg(named));
        item["answer"] = json::val(study_text::withFullStop(study_text::capitalized(*rest)));
        items.push_back(std::move(item));
    }
    return items;
}


} // namespace

bool formsOfOneTerm(const QString &a, const QString &b, Language language)
{
    const auto bare = [](const QString &text) {
        QStringList ws = termKey(text).split(u' ', Qt::SkipEmptyParts);
        while (!ws.isEmpty() && isInnerArticle(ws.front()))
            ws.removeFirst();
        return ws.join(u' ');
    };
    const QString x = bare(a);
    const QString y = bare(b);
    return !x.isEmpty() && !y.isEmpty() && formsOfOne(x, y, language);
}

namespace {

// A term cut from a longer one it stands in: the page's term that goes on
// with the word beside it ("El peso _____ aparente" of "peso aparente"), or
// a name after "de", "of" that completes it ("La ley de Ohm", "the Battle
// of the Marne", "la depresión del Ebro").
bool cutFromLonger(const Material &m, const Analysed &s, const Term &answer, size_t first, size_t last)
{
    const auto folded = [&](size_t k) { return s.words[k].folded; };
    const size_t after = last + 1;
    if ((after < s.words.size() && m.termIndex(answer.key + u' ' + folded(after)) >= 0)
        || (first > 0 && m.termIndex(folded(first - 1) + u' ' + answer.key) >= 0))
        return true;
    if (after + 1 >= s.words.size()
        || !(folded(after) == QLatin1String("de") || folded(after) == QLatin1String("del")
             || folded(after) == QLatin1String("of")))
        return false;
    // A name, not a letter that stands for something ("el suceso contrario de A").
    const auto capital = [&](size_t k) {
        return s.sentence.plain[s.words[k].start].isUpper() && s.words[k].end - s.words[k].start >= 2;
    };
    // "de Ohm" completes any term; "of the Marne" one written as a name.
    size_t k = after + 1;
    const bool named = first > 0 && capital(first);
    if (named && k + 1 < s.words.size() && k < s.tags.size() && s.tags[k].pos == text_language::Pos::Determiner)
        ++k;
    return (k == after + 1 || named) && capital(k);
}

json::Array quiz(const Material &m, const QString &sourceId, const QString &batch)
{
    const auto &terms = m.terms();
    const Language language = m.textLanguage();
    json::Array items;
    QSet<QString> usedAnswers;
    // Three options of the answer's kind beside it; a page that has nowhere
    // three still gets one question, with two of them (never with another
    // kind's).
    for (const bool fewer : {false, true}) {
        for (int i : m.ranked()) {
            if (items.size() >= size_t(kMaxItems) || (fewer && !items.empty()))
                break;
            const Analysed &s = m.sentences()[size_t(i)];
            if (introducesList(s.sentence.plain) || inCapitals(s.sentence.plain) || shorthand(s.sentence.plain))
                continue;
            // The blank is the sentence's key term: the term a defining
            // sentence defines, else one the page defines, names as a key
            // term or opens a sentence with; a sentence without one asks
            // nothing ("… on _____" with "the wheel", "One joule is _____
            // done" with "the work").
            std::vector<int> present = m.termsOf(i);
            if (s.definition) {
                const int defined = m.termIndex(s.definedKey);
                present = defined >= 0 ? std::vector<int>{defined} : std::vector<int>{};
            } else {
                // A line a term labels ("Función poética: el mensaje cuida su
                // forma") is about that term.
                for (int t : present)
                    if (afterLabel(s, terms[size_t(t)].key)) {
                        present = {t};
                        break;
                    }
            }
            for (int t : present) {
                const Term &answer = terms[size_t(t)];
                if (usedAnswers.contains(answer.key) || !answer.nounPhrase
                    || !(answer.strong || answer.subject || (s.definition && answer.key == s.definedKey)))
                    continue;
                const std::optional<Cloze> blanked = cloze(s, answer);
                // Nor the label of a line that does not define it ("_____: no
                // confundir …").
                if (!blanked || labelsLines(m, answer) || verbForm(m, answer))
                    continue;
                {
                    // The whole noun phrase is blanked, and it is one here:
                    // "_____ Industrial", "ozone _____", "plates _____ apart" ask
                    // for no term.
                    using text_language::Pos;
                    const size_t first = blanked->first + (blanked->article.isEmpty() ? 0 : 1);
                    const auto posAt = [&](size_t k) { return k < s.tags.size() ? s.tags[k].pos : Pos::Unknown; };
                    // An adverbial is no term ("Unlike sound", "Al contrario
                    // que …"): the blank opens with a noun, a name or its
                    // adjective.
                    if (const Pos opening = posAt(first); opening == Pos::Preposition || opening == Pos::Adverb
                                                         || opening == Pos::Conjunction || opening == Pos::Pronoun)
                        continue;
                    const Pos next = posAt(blanked->last + 1);
                    const Pos previous = first > 0 ? posAt(first - 1) : Pos::Unknown;
                    // A phrase that goes on after "de", "al", "of" ("la mano _____
                    // de obra", "la cercanía _____ al mar") is cut too.
                    const size_t after = blanked->last + 1;
                    const bool goesOn = after + 1 < s.words.size()
                                        && (s.words[after].folded == QLatin1String("de")
                                            || s.words[after].folded == QLatin1String("al")
                                            || s.words[after].folded == QLatin1String("of"))
                                        && (posAt(after + 1) == Pos::Noun || posAt(after + 1) == Pos::Unknown);
                    const bool cut = goesOn
                                     || (language == Language::Spanish
                                             ? next == Pos::Adjective || next == Pos::ProperNoun
                                                   || (blanked->article.isEmpty() && previous == Pos::Noun
                                                       && joined(s.sentence.plain, s.words, first - 1, first))
                                             : previous == Pos::Noun || previous == Pos::Adjective || next == Pos::Noun);
                    // Nor a name cut from the rest of it ("_____ Cernuda", "Gustavo
                    // Adolfo _____"): a capitalised word right beside it.
                    const auto capitalAt = [&](size_t k) {
                        return k < s.words.size() && s.sentence.plain[s.words[k].start].isUpper()
                               && joined(s.sentence.plain, s.words, std::min(k, first), std::max(k, first));
                    };
                    const bool nameCut =
                        (s.sentence.plain[s.words[first].start].isUpper()
                         && (capitalAt(blanked->last + 1) || (blanked->first > 0 && capitalAt(blanked->first - 1))))
                        || cutFromLonger(m, s, answer, first, blanked->last);
                    if (nameCut
                        || (s.tags.size() == s.words.size()
                            && (cut || !study_language::isNounPhrase(s.tags, first, blanked->last, language))))
                        continue;
                }
                // Nor a word of an aside in brackets ("un enlace doble
            // (_____ -eno)"): what a parenthesis adds is no key term.
            {
                const QStringView before = QStringView(s.sentence.plain).left(s.words[blanked->first].start);
                if (before.count(u'(') > before.count(u')'))
                    continue;
                // Nor the unit or era after a number ("0.95 _____", "107 _____").
                if (blanked->first > 0 && blanked->first - 1 < s.tags.size()
                    && s.tags[blanked->first - 1].pos == text_language::Pos::Number)
                    continue;
                // Nor any member of a class ("Todos _____ están formados por
                // células"), nor a name cut from its symbol ("_____ C deficiency").
                const size_t next = blanked->last + 1;
                const auto written = [&](size_t k) {
                    return s.sentence.plain.mid(s.words[k].start, s.words[k].end - s.words[k].start);
                };
                if ((blanked->first > 0
                     && (quantifiesAll(s.words[blanked->first - 1].folded) || isSymbol(written(blanked->first - 1))))
                    || (next < s.words.size() && isSymbol(written(next))))
                    continue;
            }
            const bool opens = blanked->text.startsWith(QStringLiteral("_____"));
                // Two of the answer's siblings do without a third of another kind.
                bool siblings = false;
                const QStringList others = distractors(m, s, answer, *blanked, opens, &siblings);
                if (others.size() < (fewer || siblings ? 2 : 3))
                    continue;
                usedAnswers.insert(answer.key);
                const QString question = m.language() == Language::Spanish
                                             ? QStringLiteral("Completa la frase: %1").arg(withoutAsides(blanked->text))
                                             : QStringLiteral("Complete the sentence: %1").arg(withoutAsides(blanked->text));
                QString correct;
                json::Object item = quoted(m, s, sourceId);
                item["question"] = json::val(question);
                item["explanation"] = json::val(withoutAsides(s.sentence.plain));
                QString right = blanked->article.isEmpty() ? blanked->written
                                                           : blanked->article + u' ' + blanked->written;
                if (opens)
                    right = study_text::capitalized(right);
                item["options"] = placeOptions(right, others, batch, question, correct);
                item["correctOptionId"] = json::val(correct);
                items.push_back(std::move(item));
                break;
            }
        }
    }
    return items;
}

// The title page of a deck (its subject as a title, the rest course
// furniture) says what the deck is about: its map is the subject with the
// deck's own terms around it, those that open a sentence or a slide
// elsewhere in the notebook and come back there.
std::optional<json::Object> titleMap(const Material &m, const QString &sourceId)
{
    if (m.notebookPages() < 2)
        return std::nullopt;
    // The first line a title; nothing after it that says anything (logistics,
    // boilerplate, a name cut off a header).
    const auto &all = m.sentences();
    if (all.empty() || !all.front().heading || all.front().score < 0)
        return std::nullopt;
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i].score > 0)
            return std::nullopt;
    const Analysed *title = &all.front();
    if (title->words.empty() || title->words.size() > 6
        || !study_language::isNounPhrase(title->tags, 0, title->tags.size() - 1, m.textLanguage()))
        return std::nullopt;
    QStringList points;
    QSet<QString> seen{title->key};
    for (const Term &t : m.notebookTerms()) {
        if (points.size() >= 4)
            break;
        if (t.common || seen.contains(t.key))
            continue;
        seen.insert(t.key);
        points << study_text::capitalized(t.display);
    }
    if (points.size() < 2)
        return std::nullopt;
    json::Object item = quoted(m, *title, sourceId);
    item["heading"] = json::val(title->sentence.plain);
    item["body"] = json::val(title->sentence.plain);
    item["keyPoints"] = texts(points);
    return item;
}

json::Array mindMap(const Material &m, const QString &sourceId)
{
    const auto &terms = m.terms();
    const auto &all = m.sentences();
    json::Array items;
    QSet<int> usedSentences;
    for (size_t t = 0; t < terms.size() && items.size() < size_t(kMaxItems); ++t) {
        const Term &term = terms[t];
        // Its definition, else its best sentence not used yet, else its best.
        int best = -1;
        int fallback = -1;
        for (int i : m.ranked()) {
            if (!m.contains(all[size_t(i)], term))
                continue;
            if (fallback < 0)
                fallback = i;
            if (all[size_t(i)].definedKey == term.key) {
                best = i;
                break;
            }
            if (best < 0 && !usedSentences.contains(i))
                best = i;
        }
        if (best < 0)
            best = fallback;
        // A title's term: the first line under that title.
        if (best < 0)
            for (int i : m.ranked()) {
                const int title = all[size_t(i)].title;
                if (title >= 0 && termKey(all[size_t(title)].sentence.plain) == term.key) {
                    best = i;
                    break;
                }
            }
        if (best < 0)
            continue;
        usedSentences.insert(best);
        // Terms that share sentences with it, most shared first.
        std::vector<std::pair<int, int>> shared; // (count, term)
        for (size_t o = 0; o < terms.size(); ++o) {
            if (o == t)
                continue;
            int together = 0;
            for (int i : term.sentences)
                together += m.contains(all[size_t(i)], terms[o]);
            if (together > 0)
                shared.emplace_back(together, int(o));
        }
        std::stable_sort(shared.begin(), shared.end(), [](auto a, auto b) { return a.first > b.first; });
        QStringList points;
        for (const auto &[together, o] : shared)
            if (points.size() < 4 && m.isPoint(terms[size_t(o)]))
                points << m.display(terms[size_t(o)]);
        json::Object item = quoted(m, all[size_t(best)], sourceId);
        item["heading"] = json::val(m.display(term));
        item["body"] = json::val(all[size_t(best)].sentence.plain);
        item["keyPoints"] = texts(points);
        items.push_back(std::move(item));
    }
    if (items.empty())
        if (std::optional<json::Object> item = titleMap(m, sourceId))
            items.push_back(std::move(*item));
    return items;
}

json::Object activity(const QString &title, const QString &notice, json::Array items)
{
    json::Object out;
    out["title"] = json::val(title);
    out["notice"] = json::val(notice);
    out["items"] = std::move(items);
    return out;
}

} // namespace

QString withoutAsides(const QString &plain)
{
    // Pronouns of the one who writes or reads the notes.
    static const QSet<QString> person = {
        QStringLiteral("i"),    QStringLiteral("me"),   QStringLiteral("my"),       QStringLiteral("we"),
        QStringLiteral("us"),   QStringLiteral("our"),  QStringLiteral("you"),      QStringLiteral("your"),
        QStringLiteral("yo"),  QStringLiteral("mi"),       QStringLiteral("mis"),
        QStringLiteral("nosotros"), QStringLiteral("nuestro"), QStringLiteral("nuestra"), QStringLiteral("tu"),
        QStringLiteral("tus"),  QStringLiteral("te"),   QStringLiteral("os"),       QStringLiteral("vosotros")};
    static const QRegularExpression bracket(QStringLiteral("\\s*\\(([^()]*)\\)"));
    const auto aside = [&](const QString &inside) {
        if (inside.contains(u'!') || inside.contains(u'¡') || inside.contains(u'?') || inside.contains(u'¿'))
            return true;
        const std::vector<Word> ws = text_analysis::words(inside);
        if (ws.size() >= 2 && std::any_of(ws.begin(), ws.end(), [](const Word &w) { return person.contains(w.folded); }))
            return true;
        const QString wrapped = u'(' + inside + u')';
        return study_text::isLogistics(wrapped) || study_notes::isClassTalk(wrapped);
    };
    QString out = plain;
    for (qsizetype at = 0;;) {
        const QRegularExpressionMatch m = bracket.match(out, at);
        if (!m.hasMatch())
            break;
        if (aside(m.captured(1)))
            out.remove(m.capturedStart(), m.capturedLength());
        else
            at = m.capturedEnd();
    }
    return out;
}

json::Object emptyItem()
{
    json::Object item;
    for (const char *key : {"heading", "body", "question", "answer", "explanation", "author", "work", "year",
                            "evidence", "correctOptionId"})
        item[key] = "";
    item["sourceIds"] = json::Array();
    item["keyPoints"] = json::Array();
    item["options"] = json::Array();
    return item;
}

json::Array placeOptions(const QString &answer, const QStringList &others, const QString &batch,
                         const QString &question, QString &correctId)
{
    const QByteArray digest =
        QCryptographicHash::hash((batch + u'\n' + question).toUtf8(), QCryptographicHash::Sha1);
    const int count = int(others.size()) + 1;
    const int place = int(quint8(digest[0])) % count;
    QStringList order = others;
    order.insert(place, answer);
    json::Array options;
    for (int i = 0; i < count; ++i) {
        const QString id = QString(QChar(u'a' + i));
        if (i == place)
            correctId = id;
        json::Object option;
        option["id"] = json::val(id);
        option["text"] = json::val(order[i]);
        options.push_back(std::move(option));
    }
    return options;
}

Language materialLanguage(const QString &asked, const QString &text, QString *notice)
{
    if (asked == QLatin1String("es"))
        return Language::Spanish;
    if (asked == QLatin1String("en"))
        return Language::English;
    const Language language = text_analysis::languageOf(text, Language::Spanish);
    if (notice && asked != QLatin1String("source"))
        *notice = language == Language::Spanish
                      ? QStringLiteral("El material se preparó en español, el idioma del texto.")
                      : QStringLiteral("El material se preparó en inglés, el idioma del texto.");
    return language;
}

json::Object pageBundle(const PageRequest &request)
{
    std::vector<const QString *> segments{&request.text};
    if (request.visualText && !request.blankVisual)
        segments.push_back(&*request.visualText);
    QString sample = request.text.left(6000);
    if (request.visualText && !request.blankVisual)
        sample += u'\n' + request.visualText->left(6000);
    // A slide may say too little to show its language: its notebook tells,
    // unless its own words do (as they do when it is sent as another page's
    // notebook).
    const bool shows = sample.size() < study_reading::kShortText && !request.visualText
                       && study_reading::languageShownBy(request.text).has_value();
    for (qsizetype i = 0; !shows && sample.size() < study_reading::kShortText && i < request.notebook.size() && i < 20;
         ++i)
        sample += u'\n' + request.notebook[i].left(500);
    QString notice;
    const Language language = materialLanguage(request.language, sample, &notice);
    // Material in the text's own language was read from the same sample.
    const bool asked = request.language == QLatin1String("es") || request.language == QLatin1String("en");
    const Language textLanguage = asked ? text_analysis::languageOf(sample, language) : language;
    const Material material(segments, request.knownConcepts, language, textLanguage, request.notebook.mid(0, 60));

    const QString title = request.title.trimmed().isEmpty()
                              ? (language == Language::Spanish ? QStringLiteral("Página") : QStringLiteral("Page"))
                              : request.title;
    json::Object bundle;
    bundle["summary"] = activity(title, notice, summary(material, request.id));
    bundle["quiz"] = activity(title, notice, quiz(material, request.id, request.batch));
    bundle["cards"] = activity(title, notice, cards(material, request.id));
    bundle["mindMap"] = activity(title, notice, mindMap(material, request.id));
    if (request.visualText)
        bundle["_visualText"] = json::val(*request.visualText);

    // The client's own check, last: nothing here should fail it.
    json::Object source;
    source["id"] = json::val(request.id);
    source["text"] = json::val(request.text);
    study_validation::validateBundle(bundle, source, kMaxItems);
    return bundle;
}

} // namespace study_generator
