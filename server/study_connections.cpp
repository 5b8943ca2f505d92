// "/study/connect": links between the concepts several pages name, and quiz
// questions and cards that join those pages, each quoting one of them.
#include "study_generator.h"

#include "study_language.h"
#include "study_meanings.h"
#include "study_reading.h"

#include "study_text.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace study_generator {

using text_analysis::keyOf;
using text_analysis::Language;
using text_analysis::Sentence;
using text_analysis::termKey;
using text_analysis::Word;

namespace {

struct PageQuotes {
    const ConnectRequest::Source *source;
    QStringList quotes;
    std::shared_ptr<const study_reading::Reading> reading;
};

// A concept's key without the article it may be sent with ("el clima").
QString withoutArticle(const QString &key)
{
    static const QSet<QString> articles{QStringLiteral("el"), QStringLiteral("la"), QStringLiteral("los"),
                                        QStringLiteral("las"), QStringLiteral("un"), QStringLiteral("una"),
                                        QStringLiteral("the"), QStringLiteral("a"),  QStringLiteral("an")};
    const qsizetype space = key.indexOf(u' ');
    return space > 0 && articles.contains(key.left(space)) ? key.mid(space + 1) : key;
}

// Whether a sentence of the page's content (not a heading, a label or the
// document's furniture) names the concept.
bool discusses(const study_reading::Reading &r, const QString &key)
{
    const QString words = u' ' + withoutArticle(key) + u' ';
    return std::any_of(r.sentences.begin(), r.sentences.end(), [&](const study_reading::Analysed &a) {
        return a.score >= 0 && !a.heading && a.key.contains(words);
    });
}

// Whether the page is about the concept: a sentence of its content defines
// it, or opens with it and the page names it again, and it labels none of
// its lines ("Datos", "Ojo"). A word a page only uses in passing ("lugar",
// "general"), or that opens one sentence only ("Governments …"), is not.
bool isAbout(const study_reading::Reading &r, const QString &key)
{
    const QString bare = withoutArticle(key);
    if (r.labels.contains(bare))
        return false;
    return std::any_of(r.openings.begin(), r.openings.end(),
                       [&](const study_reading::Opening &o) { return o.key == bare && o.namedAgain; })
           || std::any_of(r.sentences.begin(), r.sentences.end(), [&](const study_reading::Analysed &a) {
                  return a.score >= 0 && a.definedKey == bare;
              });
}

bool hyphenBlank(const QString &q, qsizetype i)
{
    return (q[i] == u'-' || q[i] == QChar(0x2010)) && i + 1 < q.size() && text_analysis::isSpace(q[i + 1]);
}

// A span of the quote around the concept's words: the sentence that names
// it, never across a hyphen followed by a blank (a word broken at a line end,
// which the page's own text joins again).
std::optional<QString> spanNaming(const QString &quote, const QString &wordsKey, QString *plain)
{
    for (const Sentence &s : text_analysis::sentences(quote)) {
        const std::vector<Word> ws = text_analysis::words(s.plain);
        if (!keyOf(ws).contains(u' ' + wordsKey + u' '))
            continue;
        // Where the concept's first word lies in the quote itself.
        const QString firstWord = wordsKey.section(u' ', 0, 0);
        qsizetype at = -1;
        for (const Word &w : text_analysis::words(quote.mid(s.start, s.end - s.start)))
            if (w.folded == firstWord) {
                at = s.start + w.start;
                break;
            }
        if (at < 0)
            continue;
        qsizetype from = s.start;
        qsizetype to = s.end;
        for (qsizetype i = s.start; i + 1 < s.end; ++i) {
            if (!hyphenBlank(quote, i))
                continue;
            if (i < at)
                from = i + 2;
            else if (i >= at + wordsKey.size())
                to = std::min(to, i);
        }
        while (from < to && text_analysis::isSpace(quote[from]))
            ++from;
        while (to > from && text_analysis::isSpace(quote[to - 1]))
            --to;
        const QString span = quote.mid(from, to - from);
        if (text_analysis::words(span).size() < 3 || !keyOf(text_analysis::words(span)).contains(u' ' + wordsKey + u' '))
            continue;
        if (plain)
            *plain = s.plain;
        return span;
    }
    return std::nullopt;
}

// A link's relation: on how many of the pages it lists (those of either
// concept) the two concepts appear together; one page in the singular.
QString togetherText(size_t together, size_t listed, Language language)
{
    const bool spanish = language == Language::Spanish;
    if (together == listed)
        return (spanish ? QStringLiteral("aparecen juntos en estas %1 páginas") : QStringLiteral("appear together on these %1 pages"))
            .arg(listed);
    const QString pages = together == 1 ? (spanish ? QStringLiteral("1 página") : QStringLiteral("1 page"))
                                        : (spanish ? QStringLiteral("%1 páginas") : QStringLiteral("%1 pages")).arg(together);
    return (spanish ? QStringLiteral("aparecen juntos en %1 de estas %2") : QStringLiteral("appear together on %1 of these %2"))
        .arg(pages)
        .arg(listed);
}

// The first sentence of the page's content that names both concepts: where
// the page says what one does in the other. Empty when none does.
QString namingBoth(const study_reading::Reading &r, const QString &key, const QString &other)
{
    // Words compared by their stems: "las células" names "célula".
    const auto stemmed = [](const QString &words) {
        QString out = QStringLiteral(" ");
        for (const QString &w : words.split(u' ', Qt::SkipEmptyParts))
            out += text_analysis::stem(w) + u' ';
        return out;
    };
    const QString a = stemmed(withoutArticle(key));
    const QString b = stemmed(withoutArticle(other));
    for (const study_reading::Analysed &s : r.sentences) {
        if (s.score < 0 || s.heading)
            continue;
        const QString words = stemmed(s.key);
        if (words.contains(a) && words.contains(b))
            return withoutAsides(s.sentence.plain);
    }
    return {};
}

// A concept the client sent, with the pages (indices into the pages sent)
// that name it, in the order sent.
struct SharedConcept {
    QString label;
    QString key;
    std::vector<int> pages;
};

// A single word that may be a verb ("Move"): no concept to join pages by.
bool isVerbForm(const QString &label, Language language)
{
    const std::vector<Word> ws = text_analysis::words(label);
    if (ws.size() != 1)
        return false;
    const QList<text_language::Reading> rs = text_language::readings(label.trimmed().toLower(), language);
    return std::any_of(rs.begin(), rs.end(), [](const text_language::Reading &r) { return r.pos == text_language::Pos::Verb; });
}

// A name rather than a concept ("Spain", "Florencia"): its first word is
// written with a capital the analyser does not know the word without, and
// no page writes it in small letters. A place or a person shared by two
// pages says nothing of what joins them.
bool isName(const QString &label, const std::vector<PageQuotes> &pages, Language language)
{
    const QString first = label.section(u' ', 0, 0);
    if (first.size() < 2 || !first[0].isUpper() || !first[1].isLower())
        return false;
    const QString lower = first.toLower();
    if (!text_language::readings(lower, language).isEmpty())
        return false;
    const QRegularExpression small(QStringLiteral("(?<!\\w)") + QRegularExpression::escape(lower) + QStringLiteral("(?!\\w)"),
                                   QRegularExpression::UseUnicodePropertiesOption);
    return std::none_of(pages.begin(), pages.end(), [&](const PageQuotes &p) { return small.match(p.source->text).hasMatch(); });
}

// Whether a concept is the notebook's own subject: each of its words is a
// word of the notebook's title ("reef" or "coral reef" in "Coral reefs",
// "puerto" in "Los puertos"). It is on every page and joins none.
bool isTheSubject(const QString &key, const QString &title)
{
    QSet<QString> titleStems;
    for (const Word &w : text_analysis::words(title))
        titleStems.insert(text_analysis::stem(w.folded));
    const QStringList words = withoutArticle(key).split(u' ', Qt::SkipEmptyParts);
    return !words.isEmpty() && std::all_of(words.begin(), words.end(), [&](const QString &w) {
        return titleStems.contains(text_analysis::stem(w));
    });
}

// Whether a page writes a one-word concept only as a word of a fixed phrase
// ("través" in "a través de", "series" in "a series of"): there it names
// nothing the page is about.
bool onlyInFixedPhrases(const QString &key, const std::vector<Word> &pageWords)
{
    const QString word = withoutArticle(key);
    if (word.contains(u' '))
        return false;
    bool inPhrase = false;
    for (size_t i = 0; i < pageWords.size(); ++i) {
        if (pageWords[i].folded != word)
            continue;
        if (!study_meanings::inFixedPhrase(pageWords, i))
            return false;
        inPhrase = true;
    }
    return inPhrase;
}

// Nouns that stand for anything of any subject: an act, a kind, a part, a
// way, a case, a fact, an aspect, an example. A concept of these words
// alone names nothing the pages share.
bool isGenericNoun(const QString &folded)
{
    static const QSet<QString> stems = [] {
        QSet<QString> set;
        for (const char *w : {"acto", "tipo", "clase", "parte", "forma", "manera", "modo", "caso", "hecho", "aspecto",
                              "ejemplo", "act", "type", "kind", "sort", "class", "part", "way", "form", "case", "fact",
                              "aspect", "example", "instance"})
            set.insert(text_analysis::stem(QString::fromLatin1(w)));
        return set;
    }();
    return stems.contains(text_analysis::stem(folded));
}

// A clitic pronoun, which stands right before a finite verb ("se alió").
bool isClitic(const QString &folded)
{
    static const QSet<QString> clitics{QStringLiteral("se"), QStringLiteral("me"),  QStringLiteral("te"),
                                       QStringLiteral("nos"), QStringLiteral("os"), QStringLiteral("le"),
                                       QStringLiteral("les")};
    return clitics.contains(folded);
}

// Whether a concept is a term of the subject that pages can be joined
// through: a noun phrase or a name with a word other than function words,
// words about the class or the course ("Tema", "Course") and generic nouns
// ("Parte", "Tipo", "Ejemplo", "Acto"). One word that no page writes in
// small letters is a name ("Roma"); another is no term when the
// analyser reads it only as a verb, an adjective or an adverb, when the
// pages write it only right after a clitic pronoun (a verb the analyser does
// not know: "se alió"), or, when it may also read as an adjective or an
// adverb ("General", "current"), unless a page is about it (defines it, or
// opens a sentence with it and names it again).
bool isSubjectTerm(const QString &label, const QString &key, const std::vector<int> &onPages,
                   const std::vector<PageQuotes> &pages, const std::vector<std::vector<Word>> &pageWords,
                   Language language)
{
    const QStringList words = withoutArticle(key).split(u' ', Qt::SkipEmptyParts);
    if (std::none_of(words.begin(), words.end(), [](const QString &w) {
            return !study_text::isStopWord(w) && !study_text::isTalkWord(w) && !study_text::namesCourseLogistics(w)
                   && !isGenericNoun(w);
        }))
        return false;
    if (words.size() != 1)
        return true;
    const QString &word = words.front();
    // A name ("Roma"): no page writes it in small letters.
    const QString lower = withoutArticle(label.trimmed().toLower());
    const QRegularExpression small(QStringLiteral("(?<!\\w)") + QRegularExpression::escape(lower) + QStringLiteral("(?!\\w)"),
                                   QRegularExpression::UseUnicodePropertiesOption);
    if (label.trimmed().front().isUpper()
        && std::none_of(onPages.begin(), onPages.end(), [&](int p) { return small.match(pages[size_t(p)].source->text).hasMatch(); }))
        return true;
    const QList<text_language::Reading> rs = text_language::readings(label.trimmed().toLower(), language);
    const auto reads = [&](text_language::Pos pos) {
        return std::any_of(rs.begin(), rs.end(), [&](const text_language::Reading &r) { return r.pos == pos; });
    };
    if (rs.isEmpty()) {
        // Unknown to the analyser: a verb when every use follows a clitic.
        bool used = false;
        for (int p : onPages) {
            const std::vector<Word> &ws = pageWords[size_t(p)];
            for (size_t i = 0; i < ws.size(); ++i) {
                if (ws[i].folded != word)
                    continue;
                if (i == 0 || !isClitic(ws[i - 1].folded))
                    return true;
                used = true;
            }
        }
        return !used;
    }
    if (!reads(text_language::Pos::Noun) && !reads(text_language::Pos::ProperNoun))
        return false;
    if (!reads(text_language::Pos::Adjective) && !reads(text_language::Pos::Adverb))
        return true;
    return std::any_of(onPages.begin(), onPages.end(), [&](int p) { return isAbout(*pages[size_t(p)].reading, key); });
}

// The pages of a connection request, each once, and its concepts found on
// at least one of them, each once; never the notebook's subject, nor on a
// page that writes it only in a fixed phrase, and only terms of the subject.
void readConnectRequest(const ConnectRequest &request, std::vector<PageQuotes> &pages, std::vector<SharedConcept> &concepts,
                        Language language)
{
    QHash<QString, int> pageIndex;
    std::vector<std::vector<Word>> pageWords;
    for (const auto &s : request.sources) {
        if (pageIndex.contains(s.id))
            continue;
        pageIndex.insert(s.id, int(pages.size()));
        pages.push_back({&s, s.text.split(u'\n', Qt::SkipEmptyParts), study_reading::read(s.text, language)});
        pageWords.push_back(text_analysis::words(s.text));
    }
    QSet<QString> keys;
    for (const auto &c : request.concepts) {
        SharedConcept entry{c.label.simplified(), termKey(c.label), {}};
        // Concepts are noun phrases: a verb the client took for a heading
        // ("Move") joins nothing.
        if (entry.key.isEmpty() || keys.contains(entry.key) || !study_language::isNounPhrase(entry.label, language)
            || isVerbForm(entry.label, language) || isTheSubject(entry.key, request.title))
            continue;
        keys.insert(entry.key);
        for (const QString &id : c.pages) {
            const int p = pageIndex.value(id, -1);
            if (p >= 0 && std::find(entry.pages.begin(), entry.pages.end(), p) == entry.pages.end()
                && !onlyInFixedPhrases(entry.key, pageWords[size_t(p)]))
                entry.pages.push_back(p);
        }
        if (!entry.pages.empty() && isSubjectTerm(entry.label, entry.key, entry.pages, pages, pageWords, language))
            concepts.push_back(std::move(entry));
    }
}

json::Array pageIdsOf(const std::vector<PageQuotes> &pages, const std::vector<int> &list)
{
    json::Array ids;
    for (int p : list)
        ids.push_back(json::val(pages[size_t(p)].source->id));
    return ids;
}

bool onPage(const SharedConcept &c, int page) { return std::find(c.pages.begin(), c.pages.end(), page) != c.pages.end(); }

// Links: each concept of two or more pages to the concept it shares most
// pages with, listing the pages of either; at most 30.
json::Array linksBetween(const std::vector<SharedConcept> &concepts, const std::vector<PageQuotes> &pages, Language language)
{
    json::Array links;
    QSet<QString> linked;
    for (size_t c = 0; c < concepts.size() && links.size() < 30; ++c) {
        const SharedConcept &from = concepts[c];
        if (from.pages.size() < 2)
            continue;
        int partner = -1;
        size_t most = 0;
        for (size_t d = 0; d < concepts.size(); ++d) {
            if (d == c)
                continue;
            const size_t n = size_t(std::count_if(from.pages.begin(), from.pages.end(),
                                                  [&](int p) { return onPage(concepts[d], p); }));
            if (n > most) {
                most = n;
                partner = int(d);
            }
        }
        if (partner < 0)
            continue;
        const SharedConcept &to = concepts[size_t(partner)];
        const QString pair = std::min(from.key, to.key) + u'\n' + std::max(from.key, to.key);
        if (linked.contains(pair))
            continue;
        linked.insert(pair);
        std::vector<int> joinedPages = from.pages;
        for (int p : to.pages)
            if (!onPage(from, p))
                joinedPages.push_back(p);
        std::sort(joinedPages.begin(), joinedPages.end());
        json::Object link;
        link["from"] = json::val(from.label);
        link["to"] = json::val(to.label);
        link["relation"] = json::val(togetherText(most, joinedPages.size(), language));
        link["sourceIds"] = pageIdsOf(pages, joinedPages);
        links.push_back(std::move(link));
    }
    return links;
}

// Where a concept of two or more pages is quoted: the first two pages whose
// quotes name it (the quoted span and sentence of the first), and the two
// pages an item on it joins.
struct ConceptQuotes {
    QString evidence;
    QString plain;
    std::vector<int> joined;
};

std::optional<ConceptQuotes> quotesOf(const SharedConcept &entry, const std::vector<PageQuotes> &pages)
{
    ConceptQuotes out;
    std::vector<int> naming;
    // Only pages whose content names it: a heading or a label joins nothing.
    std::vector<int> discussing;
    for (int p : entry.pages)
        if (discusses(*pages[size_t(p)].reading, entry.key))
            discussing.push_back(p);
    for (int p : discussing) {
        for (const QString &quote : pages[size_t(p)].quotes) {
            QString sentence;
            const std::optional<QString> span = spanNaming(quote, entry.key, &sentence);
            if (!span)
                continue;
            if (naming.empty()) {
                out.evidence = *span;
                out.plain = sentence;
            }
            naming.push_back(p);
            break;
        }
        if (naming.size() == 2)
            break;
    }
    if (naming.empty())
        return std::nullopt;
    // The pages joined: the one quoted and another that names the concept;
    // one of them at least about it.
    out.joined = naming;
    for (int p : discussing)
        if (out.joined.size() < 2 && std::find(out.joined.begin(), out.joined.end(), p) == out.joined.end())
            out.joined.push_back(p);
    if (out.joined.size() < 2
        || std::none_of(out.joined.begin(), out.joined.end(),
                        [&](int p) { return isAbout(*pages[size_t(p)].reading, entry.key); }))
        return std::nullopt;
    return out;
}

// What a page is about, for a question on a concept it shares with another:
// the concept of the page, other than the one asked and the ones already
// taken, that the fewest pages name (the most its own), first among those
// the page is about, then among those its content names; never a label;
// none when it has none. A sentence of the page names the topic with the
// asked concept: a topic the page names apart from it ("Fútbol" in an
// example beside "probabilidad") says nothing of what joins the pages.
const SharedConcept *topicOf(int page, const SharedConcept &asked, const std::vector<SharedConcept> &concepts,
                             const std::vector<const SharedConcept *> &taken, const std::vector<PageQuotes> &pages,
                             Language language)
{
    const study_reading::Reading &reading = *pages[size_t(page)].reading;
    for (const bool about : {true, false}) {
        const SharedConcept *best = nullptr;
        for (const SharedConcept &c : concepts) {
            if (&c == &asked || !onPage(c, page) || std::find(taken.begin(), taken.end(), &c) != taken.end()
                || study_text::isTalkWord(withoutArticle(c.key))
                || (about ? !isAbout(reading, c.key)
                          : !discusses(reading, c.key) || reading.labels.contains(withoutArticle(c.key)))
                || formsOfOneTerm(c.label, asked.label, language) || namingBoth(reading, asked.key, c.key).isEmpty()
                || std::any_of(taken.begin(), taken.end(), [&](const SharedConcept *t) {
                       return formsOfOneTerm(c.label, t->label, language);
                   }))
                continue;
            if (!best || c.pages.size() < best->pages.size())
                best = &c;
        }
        if (best)
            return best;
    }
    return nullptr;
}

// A concept as an item shows it: a heading's capitals ("HARDWARE", "LOGIC
// GATES") as its page writes the words in a sentence; an acronym ("ATP"),
// which its pages write in capitals only, as it is.
QString shown(const SharedConcept &c, const std::vector<PageQuotes> &pages)
{
    if (std::any_of(c.label.begin(), c.label.end(), [](QChar ch) { return ch.isLower(); }))
        return c.label;
    const QString lower = c.label.toLower();
    const QString written = study_text::capitalized(lower);
    for (int p : c.pages) {
        const QString &text = pages[size_t(p)].source->text;
        if (text.contains(lower) || text.contains(written))
            return written;
    }
    return c.label;
}

QString quoted(const QString &label, Language language)
{
    return language == Language::Spanish ? QStringLiteral("«%1»").arg(label) : QStringLiteral("“%1”").arg(label);
}

// The topics of the two joined pages, or none when either page has none.
std::optional<std::pair<const SharedConcept *, const SharedConcept *>> topicsOf(const SharedConcept &entry,
                                                                                 const ConceptQuotes &q,
                                                                                 const std::vector<SharedConcept> &concepts,
                                                                                 const std::vector<PageQuotes> &pages,
                                                                                 Language language)
{
    // The first page's next topic when its first leaves the second page none.
    std::vector<const SharedConcept *> taken;
    while (const SharedConcept *a = topicOf(q.joined[0], entry, concepts, taken, pages, language)) {
        if (const SharedConcept *b = topicOf(q.joined[1], entry, concepts, {a}, pages, language))
            return std::make_pair(a, b);
        taken.push_back(a);
    }
    return std::nullopt;
}

// A card on what the concept does in what each page is about: "¿Qué papel
// tiene «ATP» en «fase luminosa» y en «ciclo de Calvin»?", answered by what
// each page says of it.
std::optional<json::Object> linkCard(const SharedConcept &entry, const ConceptQuotes &q,
                                     const std::vector<SharedConcept> &concepts, const std::vector<PageQuotes> &pages,
                                     Language language)
{
    const auto topics = topicsOf(entry, q, concepts, pages, language);
    if (!topics)
        return std::nullopt;
    const QString a = quoted(shown(*topics->first, pages), language);
    const QString b = quoted(shown(*topics->second, pages), language);
    json::Object item = emptyItem();
    item["heading"] = json::val(entry.label);
    item["question"] = json::val(language == Language::Spanish
                                     ? QStringLiteral("¿Qué papel tiene %1 en %2 y en %3?").arg(quoted(shown(entry, pages), language), a, b)
                                     : QStringLiteral("What part does %1 play in %2 and in %3?").arg(quoted(shown(entry, pages), language), a, b));
    // What each page says of the concept with its topic.
    QString answer = study_text::withFullStop(namingBoth(*pages[size_t(q.joined[0])].reading, entry.key, topics->first->key));
    const QString second = study_text::withFullStop(namingBoth(*pages[size_t(q.joined[1])].reading, entry.key, topics->second->key));
    if (second != answer)
        answer += u' ' + second;
    item["answer"] = json::val(answer);
    item["evidence"] = json::val(q.evidence);
    item["sourceIds"] = pageIdsOf(pages, q.joined);
    item["keyPoints"] = json::Array{json::val(topics->first->label), json::val(topics->second->label)};
    item["link"] = true;
    return item;
}

// A question on which concept joins what the two pages are about, with
// three distractors of the same subject that not both pages name (by the
// concepts' pages and in their quotes, words compared without their plural),
// so that one option only is right on the pages; none without three.
// pageKeys keeps each page's quotes as " w1 w2 … ".
std::optional<json::Object> linkQuestion(const SharedConcept &entry, const ConceptQuotes &q,
                                         const std::vector<SharedConcept> &concepts, const std::vector<PageQuotes> &pages,
                                         Language language, const QString &batch, QHash<int, QString> &pageKeys)
{
    const auto topics = topicsOf(entry, q, concepts, pages, language);
    if (!topics)
        return std::nullopt;
    const auto stemmed = [](const QString &text) {
        QString key = QStringLiteral(" ");
        for (const Word &w : text_analysis::words(text))
            key += text_analysis::stem(w.folded) + u' ';
        return key;
    };
    const auto named = [&](int page, const QString &label) {
        if (!pageKeys.contains(page))
            pageKeys.insert(page, stemmed(pages[size_t(page)].quotes.join(u'\n')));
        return pageKeys.value(page).contains(stemmed(label));
    };
    // Distractors of the same subject: concepts of pages that share a
    // concept with the joined ones (another document of the notebook shares
    // none).
    QSet<int> near;
    for (const SharedConcept &c : concepts)
        if (onPage(c, q.joined[0]) || onPage(c, q.joined[1]))
            for (int p : c.pages)
                near.insert(p);
    // Never one that both pages name (by its pages or in their quotes):
    // those neither names first.
    const auto onEither = [&](const SharedConcept &d, int page) { return onPage(d, page) || named(page, d.label); };
    QStringList others;
    for (const bool onOne : {false, true})
        for (const SharedConcept &d : concepts) {
            if (others.size() >= 3)
                break;
            if (std::none_of(d.pages.begin(), d.pages.end(), [&](int p) { return near.contains(p); }))
                continue;
            // A concept of its subject: named in the content of one of its
            // pages, not only in a heading, and no label.
            if (std::none_of(d.pages.begin(), d.pages.end(), [&](int p) {
                    const study_reading::Reading &r = *pages[size_t(p)].reading;
                    return discusses(r, d.key) && !r.labels.contains(withoutArticle(d.key));
                }))
                continue;
            const bool first = onEither(d, q.joined[0]);
            const bool second = onEither(d, q.joined[1]);
            if (&d == &entry || &d == topics->first || &d == topics->second || (first && second)
                || (first || second) != onOne || others.contains(shown(d, pages))
                || formsOfOneTerm(d.label, entry.label, language))
                continue;
            others << shown(d, pages);
        }
    if (others.size() != 3)
        return std::nullopt;
    const QString a = quoted(shown(*topics->first, pages), language);
    const QString b = quoted(shown(*topics->second, pages), language);
    const QString question = language == Language::Spanish
                                 ? QStringLiteral("¿Qué concepto une %1 y %2?").arg(a, b)
                                 : QStringLiteral("Which concept links %1 and %2?").arg(a, b);
    QString correct;
    json::Object item = emptyItem();
    item["question"] = json::val(question);
    item["explanation"] = json::val(q.plain);
    item["evidence"] = json::val(q.evidence);
    item["sourceIds"] = pageIdsOf(pages, q.joined);
    item["options"] = placeOptions(shown(entry, pages), others, batch, question, correct);
    item["correctOptionId"] = json::val(correct);
    item["link"] = true;
    return item;
}

} // namespace

json::Object connections(const ConnectRequest &request)
{
    QString joined;
    for (const auto &s : request.sources)
        joined += s.text.left(2000) + u'\n';
    const Language language = materialLanguage(request.language, joined);
    std::vector<PageQuotes> pages;
    std::vector<SharedConcept> concepts;
    readConnectRequest(request, pages, concepts, text_analysis::languageOf(joined, language));

    // Quiz questions and cards on concepts that two pages name, each quoting
    // one of them.
    json::Array quizItems;
    json::Array cardItems;
    QHash<int, QString> pageKeys;
    for (const SharedConcept &entry : concepts) {
        if (entry.pages.size() < 2 || isName(entry.label, pages, language))
            continue;
        if (quizItems.size() >= size_t(kMaxItems) && cardItems.size() >= size_t(kMaxItems))
            break;
        const std::optional<ConceptQuotes> quoted = quotesOf(entry, pages);
        if (!quoted)
            continue;
        if (cardItems.size() < size_t(kMaxItems))
            if (std::optional<json::Object> card = linkCard(entry, *quoted, concepts, pages, language))
                cardItems.push_back(std::move(*card));
        if (quizItems.size() < size_t(kMaxItems))
            if (std::optional<json::Object> item =
                    linkQuestion(entry, *quoted, concepts, pages, language, request.batch, pageKeys))
                quizItems.push_back(std::move(*item));
    }

    json::Object result;
    result["links"] = linksBetween(concepts, pages, language);
    result["quiz"] = std::move(quizItems);
    result["cards"] = std::move(cardItems);
    return result;
}

} // namespace study_generator
