#include "study_generator.h"

#include "study_service.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>

namespace study_generator {

using study_text::Language;
using study_text::Sentence;
using study_text::Word;

namespace {

const char *const kConnectors[] = {"de", "del", "of"};
const char *const kInnerArticles[] = {"la", "las", "los", "el", "the"};

bool isConnector(const QString &folded)
{
    return std::any_of(std::begin(kConnectors), std::end(kConnectors),
                       [&](const char *c) { return folded == QLatin1String(c); });
}

bool isInnerArticle(const QString &folded)
{
    return std::any_of(std::begin(kInnerArticles), std::end(kInnerArticles),
                       [&](const char *c) { return folded == QLatin1String(c); });
}

bool allDigits(const QString &s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
}

// A word that can carry a term: not a function word, not a number, three
// letters or more unless written in capitals (ADN, pH).
bool isContent(const Word &w, const QString &plain)
{
    if (study_text::isStopWord(w.folded) || allDigits(w.folded))
        return false;
    if (w.folded.size() >= 3)
        return true;
    const QString written = plain.mid(w.start, w.end - w.start);
    return written.size() >= 2 && written != written.toLower();
}

// " w1 w2 … " over the folded words, so that a term's key is found with
// whole words only.
QString keyOf(const std::vector<Word> &ws)
{
    QString key = QStringLiteral(" ");
    for (const Word &w : ws)
        key += w.folded + u' ';
    return key;
}

QString termKey(const QString &text)
{
    return keyOf(study_text::words(text)).trimmed();
}

json::Array texts(const QStringList &list)
{
    json::Array out;
    for (const QString &s : list)
        out.push_back(json::val(s));
    return out;
}

struct Analysed {
    int segment = 0;
    Sentence sentence;
    std::vector<Word> words;
    QString key;
    std::optional<study_text::Definition> definition;
    QString definedKey;
    double score = 0;
    int order = 0;
};

struct Term {
    QString key;
    QString display;
    bool displayOpensSentence = true;
    int df = 0;
    double score = 0;
    bool known = false;
    bool defined = false;
    bool strong = false; // known, defined, or several words that recur
    std::vector<int> sentences; // indices into the analysed sentences
};

// The analysis of a page part: its sentences and key terms, ranked.
class Material {
public:
    Material(std::vector<const QString *> segments, const QStringList &known, Language language)
        : _segments(std::move(segments)), _language(language)
    {
        read();
        collectTerms(known);
        scoreSentences();
    }

    Language language() const { return _language; }
    const std::vector<Analysed> &sentences() const { return _sentences; }
    const std::vector<Term> &terms() const { return _terms; }
    const QString &segmentText(int segment) const { return *_segments[size_t(segment)]; }

    QString evidence(const Analysed &s) const
    {
        return segmentText(s.segment).mid(s.sentence.start, s.sentence.end - s.sentence.start);
    }
    bool contains(const Analysed &s, const Term &t) const { return s.key.contains(u' ' + t.key + u' '); }
    // The key terms of a sentence, best first.
    std::vector<int> termsOf(int sentence) const
    {
        std::vector<int> out;
        for (size_t t = 0; t < _terms.size(); ++t)
            if (contains(_sentences[size_t(sentence)], _terms[t]))
                out.push_back(int(t));
        return out;
    }
    int termIndex(const QString &key) const
    {
        for (size_t t = 0; t < _terms.size(); ++t)
            if (_terms[t].key == key)
                return int(t);
        return -1;
    }
    // The sentences by score, best first; logistics never.
    std::vector<int> ranked() const
    {
        std::vector<int> out;
        for (size_t i = 0; i < _sentences.size(); ++i)
            if (_sentences[i].score > 0)
                out.push_back(int(i));
        std::stable_sort(out.begin(), out.end(), [this](int a, int b) {
            return _sentences[size_t(a)].score > _sentences[size_t(b)].score;
        });
        return out;
    }
    QString display(const Term &t) const { return study_text::capitalized(t.display); }
    // Worth listing as a key point: a strong term, or a word that recurs.
    static bool isPoint(const Term &t) { return t.strong || t.df >= 3; }
    // Known concepts the text does not name: distractors only.
    const QStringList &absentKnown() const { return _absentKnown; }

private:
    void read()
    {
        int order = 0;
        for (size_t seg = 0; seg < _segments.size(); ++seg) {
            for (Sentence &s : study_text::sentences(*_segments[seg])) {
                Analysed a;
                a.segment = int(seg);
                a.words = study_text::words(s.plain);
                a.key = keyOf(a.words);
                a.order = order++;
                if (study_text::isLogistics(s.plain)) {
                    a.score = -1;
                } else {
                    a.definition = study_text::definition(s.plain);
                    if (a.definition)
                        a.definedKey = termKey(a.definition->term);
                }
                a.sentence = std::move(s);
                _sentences.push_back(std::move(a));
            }
        }
    }

    void count(std::map<QString, Term> &candidates, int sentence, const QString &key, const QString &display,
               bool opens, QSet<QString> &seen)
    {
        Term &t = candidates[key];
        if (t.key.isEmpty()) {
            t.key = key;
            t.display = display;
            t.displayOpensSentence = opens;
        } else if (t.displayOpensSentence && !opens) {
            t.display = display; // the form written inside a sentence keeps its own case
            t.displayOpensSentence = false;
        }
        if (!seen.contains(key)) {
            seen.insert(key);
            ++t.df;
            t.sentences.push_back(sentence);
        }
    }

    void collectTerms(const QStringList &known)
    {
        std::map<QString, Term> candidates;
        for (size_t i = 0; i < _sentences.size(); ++i) {
            const Analysed &a = _sentences[i];
            if (a.score < 0)
                continue;
            const QString &plain = a.sentence.plain;
            const std::vector<Word> &ws = a.words;
            QSet<QString> seen;
            for (size_t start = 0; start < ws.size(); ++start) {
                if (!isContent(ws[start], plain))
                    continue;
                // Up to three content words, joined directly or by "de", "of"
                // (with an article after it).
                QString key = ws[start].folded;
                size_t last = start;
                int contentWords = 1;
                count(candidates, int(i), key, plain.mid(ws[start].start, ws[start].end - ws[start].start),
                      start == 0, seen);
                while (contentWords < 3) {
                    size_t next = last + 1;
                    QString joint;
                    if (next < ws.size() && isConnector(ws[next].folded)) {
                        joint = ws[next].folded + u' ';
                        ++next;
                        if (next < ws.size() && isInnerArticle(ws[next].folded)) {
                            joint += ws[next].folded + u' ';
                            ++next;
                        }
                    }
                    if (next >= ws.size() || !isContent(ws[next], plain))
                        break;
                    key += u' ' + joint + ws[next].folded;
                    last = next;
                    ++contentWords;
                    count(candidates, int(i), key.simplified(),
                          plain.mid(ws[start].start, ws[last].end - ws[start].start), start == 0, seen);
                }
            }
            if (a.definition && !a.definedKey.isEmpty()) {
                const bool opens = a.definition->article.isEmpty() && plain.indexOf(a.definition->term) <= 2;
                count(candidates, int(i), a.definedKey, a.definition->term, opens, seen);
                candidates[a.definedKey].defined = true;
            }
        }

        // Known concepts the text names come first, spelt as they were sent.
        std::vector<Term> ranked;
        QSet<QString> taken;
        for (const QString &entry : known) {
            const QString key = termKey(entry);
            if (key.isEmpty() || taken.contains(key))
                continue;
            Term t;
            t.key = key;
            t.display = entry.simplified();
            t.known = true;
            for (size_t i = 0; i < _sentences.size(); ++i)
                if (_sentences[i].score >= 0 && _sentences[i].key.contains(u' ' + key + u' ')) {
                    ++t.df;
                    t.sentences.push_back(int(i));
                }
            if (t.df == 0) {
                _absentKnown << t.display;
                continue;
            }
            if (auto it = candidates.find(key); it != candidates.end())
                t.defined = it->second.defined;
            t.score = 1000.0 - double(ranked.size());
            t.strong = true;
            taken.insert(key);
            ranked.push_back(std::move(t));
        }

        std::vector<Term> rest;
        for (auto &[key, t] : candidates) {
            if (taken.contains(key))
                continue;
            const int n = int(key.count(u' ') + 1 - key.count(QLatin1String(" de ")) - key.count(QLatin1String(" of ")));
            double score = t.df * (1.0 + 0.5 * (n - 1));
            if (n > 1 && t.df < 2 && !t.defined)
                score *= 0.4;
            if (t.defined)
                score += 5.0 + t.df;
            t.score = score;
            t.strong = t.defined || (n > 1 && t.df >= 2);
            rest.push_back(t);
        }
        std::stable_sort(rest.begin(), rest.end(), [](const Term &a, const Term &b) {
            if (a.score != b.score)
                return a.score > b.score;
            return a.sentences.front() < b.sentences.front();
        });
        const auto within = [](const QString &outer, const QString &inner) {
            return (u' ' + outer + u' ').contains(u' ' + inner + u' ');
        };
        for (Term &t : rest) {
            if (ranked.size() >= 12)
                break;
            if (t.score < 1.5 && !t.defined)
                continue;
            bool covered = false;
            for (const Term &s : ranked)
                covered = covered || (within(s.key, t.key) && s.df * 10 >= t.df * 6 && !t.defined);
            if (!covered)
                ranked.push_back(std::move(t));
        }
        // Strong terms first: they head mind-map entries and key points.
        std::stable_partition(ranked.begin(), ranked.end(), [](const Term &t) { return t.strong; });
        _terms = std::move(ranked);
    }

    void scoreSentences()
    {
        double top = 0;
        for (const Term &t : _terms)
            if (!t.known)
                top = std::max(top, t.score);
        for (size_t i = 0; i < _sentences.size(); ++i) {
            Analysed &a = _sentences[i];
            if (a.score < 0)
                continue;
            double score = 0;
            int counted = 0;
            for (int t : termsOf(int(i))) {
                if (counted++ == 3)
                    break;
                const Term &term = _terms[size_t(t)];
                score += term.known || top <= 0 ? 1.0 : 0.4 + 0.6 * term.score / top;
            }
            if (a.definition)
                score += termIndex(a.definedKey) >= 0 ? 2.0 : 1.0;
            if (a.order == 0)
                score += 0.3;
            const size_t n = a.words.size();
            if (n < 5)
                score *= 0.3;
            else if (n < 8)
                score *= 0.7;
            else if (n > 50)
                score *= 0.6;
            if (a.sentence.plain.endsWith(u'?'))
                score *= 0.4;
            a.score = score;
        }
    }

    std::vector<const QString *> _segments;
    Language _language;
    std::vector<Analysed> _sentences;
    std::vector<Term> _terms;
    QStringList _absentKnown;
};

// The item every activity starts from, with its quotation.
json::Object quoted(const Material &m, const Analysed &s, const QString &sourceId)
{
    json::Object item = emptyItem();
    item["evidence"] = json::val(m.evidence(s));
    item["sourceIds"] = texts({sourceId});
    return item;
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
    if (term.size() > 1 && term[0].isUpper() && term[1].isLower())
        return term[0].toLower() + term.mid(1);
    return term;
}

QString whatIs(const Material &m, const Analysed &s)
{
    const study_text::Definition &d = *s.definition;
    const QString article = d.article.isEmpty() ? QString() : d.article + u' ';
    const QString term = inSentence(m, s);
    if (m.language() == Language::Spanish)
        return QStringLiteral("¿Qué %1 %2%3?").arg(d.plural ? QStringLiteral("son") : QStringLiteral("es"), article,
                                                    term);
    return QStringLiteral("What %1 %2%3?").arg(d.plural ? QStringLiteral("are") : QStringLiteral("is"), article,
                                                term);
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
        usedTerms.insert(s.definedKey);
        usedSentences.insert(i);
        json::Object item = quoted(m, s, sourceId);
        item["heading"] = json::val(study_text::capitalized(s.definition->term));
        item["question"] = json::val(whatIs(m, s));
        item["answer"] = json::val(study_text::withFullStop(study_text::capitalized(s.definition->definition)));
        items.push_back(std::move(item));
    }
    // Then what the notes say about the other key terms.
    for (int i : m.ranked()) {
        if (items.size() >= size_t(kMaxItems))
            break;
        if (usedSentences.contains(i))
            continue;
        for (int t : m.termsOf(i)) {
            const Term &term = m.terms()[size_t(t)];
            if (usedTerms.contains(term.key))
                continue;
            usedTerms.insert(term.key);
            usedSentences.insert(i);
            const Analysed &s = all[size_t(i)];
            json::Object item = quoted(m, s, sourceId);
            item["heading"] = json::val(m.display(term));
            item["question"] = json::val(m.language() == Language::Spanish
                                             ? QStringLiteral("¿Qué dicen tus apuntes sobre %1?").arg(term.display)
                                             : QStringLiteral("What do your notes say about %1?").arg(term.display));
            item["answer"] = json::val(s.sentence.plain);
            items.push_back(std::move(item));
            break;
        }
    }
    return items;
}

// The sentence with the term's first occurrence blanked, or none when too
// little would be left.
std::optional<QString> cloze(const Analysed &s, const Term &term)
{
    const QStringList termWords = term.key.split(u' ');
    const std::vector<Word> &ws = s.words;
    for (size_t i = 0; i + size_t(termWords.size()) <= ws.size(); ++i) {
        bool match = true;
        for (qsizetype k = 0; k < termWords.size() && match; ++k)
            match = ws[i + size_t(k)].folded == termWords[k];
        if (!match)
            continue;
        if (ws.size() - size_t(termWords.size()) < 4)
            return std::nullopt;
        const qsizetype from = ws[i].start;
        const qsizetype to = ws[i + size_t(termWords.size()) - 1].end;
        return s.sentence.plain.left(from) + QStringLiteral("_____") + s.sentence.plain.mid(to);
    }
    return std::nullopt;
}

json::Array quiz(const Material &m, const QString &sourceId, const QString &batch)
{
    const auto &terms = m.terms();
    json::Array items;
    QSet<QString> usedAnswers;
    for (int i : m.ranked()) {
        if (items.size() >= size_t(kMaxItems))
            break;
        const Analysed &s = m.sentences()[size_t(i)];
        std::vector<int> present = m.termsOf(i);
        if (s.definition) {
            const int defined = m.termIndex(s.definedKey);
            if (defined >= 0) {
                present.erase(std::remove(present.begin(), present.end(), defined), present.end());
                present.insert(present.begin(), defined);
            }
        }
        for (int t : present) {
            const Term &answer = terms[size_t(t)];
            if (usedAnswers.contains(answer.key))
                continue;
            const std::optional<QString> blanked = cloze(s, answer);
            if (!blanked)
                continue;
            QStringList others;
            QSet<QString> otherKeys{answer.key};
            const auto within = [](const QString &a, const QString &b) {
                return (u' ' + a + u' ').contains(u' ' + b + u' ') || (u' ' + b + u' ').contains(u' ' + a + u' ');
            };
            for (const Term &d : terms) {
                if (others.size() >= 3)
                    break;
                if (m.contains(s, d) || within(d.key, answer.key) || otherKeys.contains(d.key))
                    continue;
                otherKeys.insert(d.key);
                others << m.display(d);
            }
            for (const QString &k : m.absentKnown()) {
                if (others.size() >= 3)
                    break;
                const QString key = termKey(k);
                if (!otherKeys.contains(key)) {
                    otherKeys.insert(key);
                    others << study_text::capitalized(k);
                }
            }
            if (others.isEmpty())
                continue;
            usedAnswers.insert(answer.key);
            const QString question = m.language() == Language::Spanish
                                         ? QStringLiteral("Completa la frase: %1").arg(*blanked)
                                         : QStringLiteral("Complete the sentence: %1").arg(*blanked);
            QString correct;
            json::Object item = quoted(m, s, sourceId);
            item["question"] = json::val(question);
            item["explanation"] = json::val(s.sentence.plain);
            item["options"] = placeOptions(m.display(answer), others, batch, question, correct);
            item["correctOptionId"] = json::val(correct);
            items.push_back(std::move(item));
            break;
        }
    }
    return items;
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
    const Language language = study_text::languageOf(text, Language::Spanish);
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
    QString notice;
    const Language language = materialLanguage(request.language, sample, &notice);
    const Material material(segments, request.knownConcepts, language);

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
    StudyService::validateBundle(bundle, source, kMaxItems);
    return bundle;
}

// ---------------------------------------------------------------- connections

namespace {

struct PageQuotes {
    const ConnectRequest::Source *source;
    QStringList quotes;
};

bool hyphenBlank(const QString &q, qsizetype i)
{
    return (q[i] == u'-' || q[i] == QChar(0x2010)) && i + 1 < q.size() && StudyService::isSpace(q[i + 1]);
}

// A span of the quote around the concept's words: the sentence that names
// it, never across a hyphen followed by a blank (a word broken at a line end,
// which the page's own text joins again).
std::optional<QString> spanNaming(const QString &quote, const QString &wordsKey, QString *plain)
{
    for (const Sentence &s : study_text::sentences(quote)) {
        const std::vector<Word> ws = study_text::words(s.plain);
        if (!keyOf(ws).contains(u' ' + wordsKey + u' '))
            continue;
        // Where the concept's first word lies in the quote itself.
        const QString firstWord = wordsKey.section(u' ', 0, 0);
        qsizetype at = -1;
        for (const Word &w : study_text::words(quote.mid(s.start, s.end - s.start)))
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
        while (from < to && StudyService::isSpace(quote[from]))
            ++from;
        while (to > from && StudyService::isSpace(quote[to - 1]))
            --to;
        const QString span = quote.mid(from, to - from);
        if (study_text::words(span).size() < 3 || !keyOf(study_text::words(span)).contains(u' ' + wordsKey + u' '))
            continue;
        if (plain)
            *plain = s.plain;
        return span;
    }
    return std::nullopt;
}

QString quotedTitle(const QString &title, Language language)
{
    return language == Language::Spanish ? QStringLiteral("«%1»").arg(title) : QStringLiteral("“%1”").arg(title);
}

} // namespace

json::Object connections(const ConnectRequest &request)
{
    QString joined;
    for (const auto &s : request.sources)
        joined += s.text.left(2000) + u'\n';
    const Language language = materialLanguage(request.language, joined);

    std::vector<PageQuotes> pages;
    QHash<QString, int> pageIndex;
    for (const auto &s : request.sources) {
        if (pageIndex.contains(s.id))
            continue;
        pageIndex.insert(s.id, int(pages.size()));
        pages.push_back({&s, s.text.split(u'\n', Qt::SkipEmptyParts)});
    }

    struct Concept {
        QString label;
        QString key;
        std::vector<int> pages; // indices into pages, in the order sent
    };
    std::vector<Concept> concepts;
    QSet<QString> keys;
    for (const auto &c : request.concepts) {
        Concept entry{c.label.simplified(), termKey(c.label), {}};
        if (entry.key.isEmpty() || keys.contains(entry.key))
            continue;
        keys.insert(entry.key);
        for (const QString &id : c.pages) {
            const int p = pageIndex.value(id, -1);
            if (p >= 0 && std::find(entry.pages.begin(), entry.pages.end(), p) == entry.pages.end())
                entry.pages.push_back(p);
        }
        if (!entry.pages.empty())
            concepts.push_back(std::move(entry));
    }

    const auto pageIds = [&](const std::vector<int> &list) {
        QStringList ids;
        for (int p : list)
            ids << pages[size_t(p)].source->id;
        return ids;
    };
    const auto shared = [](const Concept &a, const Concept &b) {
        std::vector<int> both;
        for (int p : a.pages)
            if (std::find(b.pages.begin(), b.pages.end(), p) != b.pages.end())
                both.push_back(p);
        return both;
    };

    // Links: each concept of two or more pages to the concept it shares most
    // pages with.
    json::Array links;
    QSet<QString> linked;
    for (size_t c = 0; c < concepts.size() && links.size() < 30; ++c) {
        const Concept &from = concepts[c];
        if (from.pages.size() < 2)
            continue;
        int partner = -1;
        size_t most = 0;
        for (size_t d = 0; d < concepts.size(); ++d) {
            if (d == c)
                continue;
            const size_t n = shared(from, concepts[d]).size();
            if (n > most) {
                most = n;
                partner = int(d);
            }
        }
        if (partner < 0)
            continue;
        const Concept &to = concepts[size_t(partner)];
        const QString pair = std::min(from.key, to.key) + u'\n' + std::max(from.key, to.key);
        if (linked.contains(pair))
            continue;
        linked.insert(pair);
        std::vector<int> joinedPages = from.pages;
        for (int p : to.pages)
            if (std::find(joinedPages.begin(), joinedPages.end(), p) == joinedPages.end())
                joinedPages.push_back(p);
        std::sort(joinedPages.begin(), joinedPages.end());
        json::Object link;
        link["from"] = json::val(from.label);
        link["to"] = json::val(to.label);
        link["relation"] = json::val(language == Language::Spanish
                                         ? QStringLiteral("aparecen juntos en %1 página(s)").arg(most)
                                         : QStringLiteral("appear together on %1 page(s)").arg(most));
        link["sourceIds"] = texts(pageIds(joinedPages));
        links.push_back(std::move(link));
    }

    // Quiz questions and cards on concepts that two pages name, each quoting
    // one of them.
    json::Array quizItems;
    json::Array cardItems;
    for (const Concept &entry : concepts) {
        if (entry.pages.size() < 2)
            continue;
        if (quizItems.size() >= size_t(kMaxItems) && cardItems.size() >= size_t(kMaxItems))
            break;
        // The first two pages whose quotes name it; the quote of the first.
        std::vector<int> naming;
        QString evidence;
        QString plain;
        QString secondPlain;
        for (int p : entry.pages) {
            for (const QString &quote : pages[size_t(p)].quotes) {
                QString sentence;
                const std::optional<QString> span = spanNaming(quote, entry.key, &sentence);
                if (!span)
                    continue;
                if (naming.empty()) {
                    evidence = *span;
                    plain = sentence;
                } else {
                    secondPlain = sentence;
                }
                naming.push_back(p);
                break;
            }
            if (naming.size() == 2)
                break;
        }
        if (naming.empty())
            continue;
        // The pages joined: the one quoted and another that names the concept.
        std::vector<int> joined = naming;
        for (int p : entry.pages)
            if (joined.size() < 2 && std::find(joined.begin(), joined.end(), p) == joined.end())
                joined.push_back(p);
        const QString titleA = quotedTitle(pages[size_t(joined[0])].source->title, language);
        const QString titleB = quotedTitle(pages[size_t(joined[1])].source->title, language);

        if (cardItems.size() < size_t(kMaxItems)) {
            json::Object item = emptyItem();
            item["heading"] = json::val(entry.label);
            item["question"] = json::val(language == Language::Spanish
                                             ? QStringLiteral("¿Qué une %1 y %2 a través de %3?").arg(titleA, titleB, entry.label)
                                             : QStringLiteral("What links %1 and %2 through %3?").arg(titleA, titleB, entry.label));
            QString answer = titleA + QStringLiteral(": ") + plain;
            if (!secondPlain.isEmpty())
                answer += u' ' + titleB + QStringLiteral(": ") + secondPlain;
            item["answer"] = json::val(answer);
            item["evidence"] = json::val(evidence);
            item["sourceIds"] = texts(pageIds(joined));
            item["keyPoints"] = texts({pages[size_t(joined[0])].source->title, pages[size_t(joined[1])].source->title});
            item["link"] = true;
            cardItems.push_back(std::move(item));
        }

        if (quizItems.size() < size_t(kMaxItems)) {
            QStringList others;
            for (const Concept &d : concepts) {
                if (others.size() >= 3)
                    break;
                const bool onBoth = std::find(d.pages.begin(), d.pages.end(), joined[0]) != d.pages.end()
                                    && std::find(d.pages.begin(), d.pages.end(), joined[1]) != d.pages.end();
                if (&d == &entry || onBoth)
                    continue;
                others << d.label;
            }
            if (!others.isEmpty()) {
                const QString question =
                    language == Language::Spanish
                        ? QStringLiteral("¿Qué concepto aparece tanto en %1 como en %2?").arg(titleA, titleB)
                        : QStringLiteral("Which concept appears in both %1 and %2?").arg(titleA, titleB);
                QString correct;
                json::Object item = emptyItem();
                item["question"] = json::val(question);
                item["explanation"] = json::val(plain);
                item["evidence"] = json::val(evidence);
                item["sourceIds"] = texts(pageIds(joined));
                item["options"] = placeOptions(entry.label, others, request.batch, question, correct);
                item["correctOptionId"] = json::val(correct);
                item["link"] = true;
                quizItems.push_back(std::move(item));
            }
        }
    }

    json::Object result;
    result["links"] = std::move(links);
    result["quiz"] = std::move(quizItems);
    result["cards"] = std::move(cardItems);
    return result;
}

} // namespace study_generator
