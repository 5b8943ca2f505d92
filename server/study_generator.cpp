#include "study_generator.h"
#include "study_generator_words.h"

#include "study/study_validation.h"
#include "study_language.h"
#include "study_layout.h"
#include "study_reading.h"

#include <QCryptographicHash>
#include <QHash>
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

using study_reading::Analysed;

struct Term {
    QString key;
    QString display;
    QString article;   // the definite article written before it, folded, or empty
    QChar gender;      // of its head word, when the analyser knows it
    QChar number;
    bool displayOpensSentence = true;
    int df = 0;
    double score = 0;
    bool known = false;
    bool defined = false;
    bool strong = false; // known, defined, or several words that recur
    bool inHeading = false;
    bool nounPhrase = true;
    bool subject = false; // opens a sentence (after its article): what a sentence is about
    bool proper = false;  // a name: never a distractor of a common noun
    bool common = false;  // on half the notebook's pages or more ("capítulo"): no distractor
    bool sameDocument = true; // of the page's document (a notebook term: of a page like it)
    int group = -1;       // the list the term heads a line of, when it does
    QSet<QString> after;  // the words it follows in its sentences (articles aside): its frames
    int occurrences = 0;  // where the analyser read its sentence
    int continued = 0;    // of those, where a longer phrase goes on after it ("mano" of "mano de obra")
    int tail = 0;         // of those, where it ends a longer phrase ("fuga" of "punto de fuga")
    std::vector<int> sentences; // indices into the analysed sentences
};

// The analysis of a page part: its sentences and key terms, ranked.
class Material {
public:
    Material(std::vector<const QString *> segments, const QStringList &known, Language language,
             Language textLanguage, const QStringList &notebook = {})
        : _segments(std::move(segments)), _language(language), _textLanguage(textLanguage), _notebook(notebook)
    {
        for (const QString *segment : _segments)
            _own.push_back(study_reading::read(*segment, _textLanguage));
        for (const QString &text : _notebook)
            _others.push_back(study_reading::readInItsLanguage(text.left(20'000), _textLanguage));
        read();
        readNotebook();
        collectTerms(known);
        scoreSentences();
    }

    Language language() const { return _language; }
    const std::vector<Analysed> &sentences() const { return _sentences; }
    const std::vector<Term> &terms() const { return _terms; }
    const QString &segmentText(int segment) const { return *_segments[size_t(segment)]; }
    Language textLanguage() const { return _textLanguage; }
    // How many other pages of the notebook came with the page.
    qsizetype notebookPages() const { return _notebook.size(); }
    // Noun phrases of the notebook's other pages that open a sentence or
    // stand as a title and come back on their page: distractors of the
    // notebook. Found when first asked.
    const std::vector<Term> &notebookTerms() const
    {
        if (!_notebookTermsRead) {
            _notebookTermsRead = true;
            readNotebookTerms();
        }
        return _notebookTerms;
    }

    QString evidence(const Analysed &s) const
    {
        return segmentText(s.segment).mid(s.sentence.start, s.sentence.end - s.sentence.start);
    }
    bool contains(const Analysed &s, const Term &t) const { return s.key.contains(u' ' + t.key + u' '); }
    // Whether the sentence is about the term: it opens the sentence after its
    // article, and as a whole noun phrase ("La revolución agrícola …" is not
    // about "revolución").
    bool opensWith(const Analysed &s, const Term &t) const
    {
        const QStringList termWords = t.key.split(u' ');
        size_t from = 0;
        while (from < s.tags.size() && s.tags[from].pos == text_language::Pos::Determiner)
            ++from;
        const size_t last = from + size_t(termWords.size()) - 1;
        if (last >= s.words.size() || s.tags.size() != s.words.size())
            return false;
        for (qsizetype k = 0; k < termWords.size(); ++k)
            if (s.words[from + size_t(k)].folded != termWords[k])
                return false;
        using text_language::Pos;
        const Pos next = last + 1 < s.tags.size() ? s.tags[last + 1].pos : Pos::Unknown;
        // "barco de vapor", "speed of light": the phrase goes on after "de", "of".
        if (last + 2 < s.words.size()
            && (s.words[last + 1].folded == QLatin1String("de") || s.words[last + 1].folded == QLatin1String("of"))
            && (s.tags[last + 2].pos == Pos::Noun || s.tags[last + 2].pos == Pos::Unknown))
            return false;
        return _textLanguage == Language::Spanish ? next != Pos::Adjective : next != Pos::Noun;
    }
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
    // Whether one of the notebook's pages of this page's document names the term.
    bool onRelatedPage(const QString &key) const
    {
        const QStringList keyWords = key.split(u' ');
        for (size_t i = 0; i < _others.size(); ++i) {
            if (i >= _related.size() || !_related[i])
                continue;
            const study_reading::Reading &other = *_others[i];
            // Every word on the page before the phrase is looked for.
            if (std::all_of(keyWords.begin(), keyWords.end(), [&](const QString &w) { return other.words.contains(w); })
                && other.wordsKey.contains(u' ' + key + u' '))
                return true;
        }
        return false;
    }
    // Whether a term is made of a label's words ("paso", "datos", "unidad"
    // of a table's first row).
    bool isLabel(const QString &key) const
    {
        if (_labels.contains(key))
            return true;
        const QStringList ws = key.split(u' ');
        return std::any_of(ws.begin(), ws.end(), [&](const QString &w) { return _labels.contains(w); });
    }

private:
    // Whether a term is made of a label's words of another page.
    static bool labelOn(const study_reading::Reading &reading, const QString &key)
    {
        const QStringList ws = key.split(u' ');
        return reading.labels.contains(key)
               || std::any_of(ws.begin(), ws.end(), [&](const QString &w) { return reading.labels.contains(w); });
    }

    // On how many of the notebook's other pages a word occurs.
    int wordPages(const QString &folded) const
    {
        if (!_counts)
            return 0;
        return _counts->words.value(folded) - (_own.front()->words.contains(folded) ? 1 : 0);
    }

    // A sentence found on two of the notebook's other pages: with this page,
    // on three pages or more.
    bool isBoilerplate(const QString &key) const
    {
        if (!_counts)
            return false;
        return _counts->sentences.value(key) - (_own.front()->sentenceKeys.contains(key) ? 1 : 0) >= 2;
    }

    // The notebook's other pages: what they repeat (their counts, kept for
    // every page of the same texts), and which of them are of this page's
    // document: those that share words of the subject with it, not only
    // words most pages use.
    void readNotebook()
    {
        if (_others.empty())
            return;
        std::vector<std::shared_ptr<const study_reading::Reading>> all = _others;
        all.push_back(_own.front());
        _counts = study_reading::counts(all);
        for (Analysed &a : _sentences)
            if (a.segment == 0 && isBoilerplate(a.key))
                a.score = -1;
        QSet<QString> page;
        const qsizetype n = _notebook.size();
        for (const auto &own : _own)
            for (auto it = own->stemOf.cbegin(); it != own->stemOf.cend(); ++it)
                if (!_labels.contains(it.key()) && !(n >= 3 && wordPages(it.key()) * 2 > n))
                    page.insert(it.value());
        for (const auto &other : _others) {
            qsizetype shared = 0;
            for (const QString &stem : page)
                shared += other->stems.contains(stem);
            const qsizetype smaller = std::min(page.size(), other->stems.size());
            _related.push_back(shared >= 2 || (shared >= 1 && smaller < 12));
        }
    }

    // The page's readings, one after another: their sentences (each
    // segment's own), labels and lists.
    void read()
    {
        for (size_t seg = 0; seg < _own.size(); ++seg) {
            const study_reading::Reading &reading = *_own[seg];
            for (const QString &label : reading.labels)
                _labels.insert(label);
            for (auto it = reading.lists.cbegin(); it != reading.lists.cend(); ++it)
                _listGroup.insert(it.key(), _lists + it.value());
            _lists += reading.listCount;
            const int base = int(_sentences.size());
            for (Analysed a : reading.sentences) {
                a.segment = int(seg);
                a.order += base;
                if (a.title >= 0)
                    a.title += base;
                _sentences.push_back(std::move(a));
            }
        }
    }

    void readNotebookTerms() const
    {
        QSet<QString> found;
        for (size_t page = 0; page < _others.size(); ++page) {
            const study_reading::Reading &reading = *_others[page];
            for (const study_reading::Opening &o : reading.openings) {
                // Named again on its page: the head word more than once.
                if (!o.namedAgain || found.contains(o.key) || isBoilerplate(o.sentenceKey))
                    continue;
                // Not a word of most pages ("capítulo", "unit"), nor a label.
                if (_notebook.size() >= 3 && wordPages(o.headWord) * 2 >= _notebook.size())
                    continue;
                // Nor a label here or on its own page ("Paso" of "Paso 1: v = d / t").
                if (isLabel(o.key) || labelOn(reading, o.key) || aboutTheNotes(o.key))
                    continue;
                Term t;
                t.key = o.key;
                t.display = o.display;
                t.displayOpensSentence = o.opensSentence;
                t.subject = true;
                t.sameDocument = page < _related.size() && _related[page];
                t.proper = o.proper;
                t.article = o.article;
                t.gender = o.gender;
                t.number = o.number;
                found.insert(o.key);
                _notebookTerms.push_back(std::move(t));
            }
        }
    }

    void count(std::map<QString, Term> &candidates, int sentence, const QString &key, const QString &display,
               bool opens, QSet<QString> &seen, size_t from = 0, size_t to = 0)
    {
        Term &t = candidates[key];
        const Analysed &a = _sentences[size_t(sentence)];
        // A heading's capitals ("PART 2 — THE MAGISTRATES") give way to the
        // term as a sentence writes it.
        if (t.key.isEmpty() || (inCapitals(t.display) && !inCapitals(display))) {
            t.key = key;
            t.display = display;
            t.displayOpensSentence = opens;
        }
        if (!a.tags.empty() && to < a.tags.size() && from <= to) {
            bool opens = true;
            for (size_t k = 0; k < from && opens; ++k)
                opens = a.tags[k].pos == text_language::Pos::Determiner;
            t.subject = t.subject || (opens && !a.heading);
            const size_t headAt = study_language::headOf(a.tags, from, to, _textLanguage);
            const study_language::Tagged &headWord = a.tags[headAt];
            // A capital after a line's bullet or number ("1) Monarquía",
            // "- Yuxtaposición") opens the line; inside it, it marks a name.
            bool atOpening = true;
            for (size_t k = 0; k < headAt && atOpening; ++k)
                atOpening = a.tags[k].pos == text_language::Pos::Determiner
                            || a.tags[k].pos == text_language::Pos::Number;
            t.proper = t.proper || headWord.pos == text_language::Pos::ProperNoun
                       || (!atOpening && headWord.word.front().isUpper() && headWord.word != headWord.word.toUpper());
            ++t.occurrences;
            if (to + 2 < a.words.size()
                && (a.words[to + 1].folded == QLatin1String("de") || a.words[to + 1].folded == QLatin1String("del")
                    || a.words[to + 1].folded == QLatin1String("al") || a.words[to + 1].folded == QLatin1String("of"))
                && (a.tags[to + 2].pos == text_language::Pos::Noun || a.tags[to + 2].pos == text_language::Pos::Unknown))
                ++t.continued;
            if (from >= 2 && isConnector(a.words[from - 1].folded) && a.tags[from - 2].pos == text_language::Pos::Noun)
                ++t.tail;
            if (from > 0) {
                size_t at = from - 1;
                if (isInnerArticle(a.words[at].folded) && at > 0)
                    --at;
                if (!isInnerArticle(a.words[at].folded))
                    t.after.insert(a.words[at].folded);
            }
            if (t.article.isEmpty() && from > 0) {
                const QString before = a.words[from - 1].folded;
                if (before == QLatin1String("el") || before == QLatin1String("la") || before == QLatin1String("los")
                    || before == QLatin1String("las") || before == QLatin1String("the"))
                    t.article = before;
            }
            if (t.number.isNull()) {
                const study_language::Tagged &head = a.tags[study_language::headOf(a.tags, from, to, _textLanguage)];
                t.gender = head.gender;
                t.number = head.number;
            }
        } else if (t.displayOpensSentence && !opens) {
            t.display = display; // the form written inside a sentence keeps its own case
            t.displayOpensSentence = false;
        }
        if (!seen.contains(key)) {
            seen.insert(key);
            ++t.df;
            t.sentences.push_back(sentence);
        }
        if (a.heading)
            t.inHeading = true;
    }

    // Every noun phrase of up to three content words (joined directly or by
    // "de", "of" with an article after it) of the kept sentences, and each
    // term a definition names, counted.
    std::map<QString, Term> candidateTerms()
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
                // Key terms are noun phrases.
                const auto nominal = [&](size_t to) {
                    if (a.tags.size() != ws.size())
                        return true;
                    // Not a piece of a longer phrase ("burning fossil" of
                    // "burning fossil fuels", "membrana" of "membrana plasmática").
                    using text_language::Pos;
                    const Pos next = to + 1 < a.tags.size() ? a.tags[to + 1].pos : Pos::Unknown;
                    if (to + 1 < a.tags.size()
                        && (_textLanguage == Language::English ? next == Pos::Noun : next == Pos::Adjective))
                        return false;
                    if (study_language::isNounPhrase(a.tags, start, to, _textLanguage))
                        return true;
                    // A title is nominal: its words before the head are
                    // modifiers whatever else they could be ("Transform
                    // boundaries"), when the whole title is the phrase.
                    if (!a.heading || start != 0 || to + 1 != ws.size())
                        return false;
                    using text_language::Pos;
                    const Pos head = a.tags[study_language::headOf(a.tags, start, to, _textLanguage)].pos;
                    return head == Pos::Noun || head == Pos::ProperNoun || head == Pos::Unknown;
                };
                if (nominal(start))
                    count(candidates, int(i), key, plain.mid(ws[start].start, ws[start].end - ws[start].start),
                          start == 0, seen, start, start);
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
                    if (next >= ws.size() || !isContent(ws[next], plain) || !joined(plain, ws, last, next))
                        break;
                    key += u' ' + joint + ws[next].folded;
                    last = next;
                    ++contentWords;
                    if (nominal(last))
                        count(candidates, int(i), key.simplified(),
                              plain.mid(ws[start].start, ws[last].end - ws[start].start), start == 0, seen, start,
                              last);
                }
            }
            if (a.definition && !a.definedKey.isEmpty()) {
                const bool opens = a.definition->article.isEmpty() && plain.indexOf(a.definition->term) <= 2;
                count(candidates, int(i), a.definedKey, a.definition->term, opens, seen);
                candidates[a.definedKey].defined = true;
            }
        }
        return candidates;
    }

    // Known concepts the text names, first, spelt as they were sent; those
    // it does not name go to _absentKnown. taken: their keys.
    std::vector<Term> knownTerms(const QStringList &known, const std::map<QString, Term> &candidates, QSet<QString> &taken)
    {
        std::vector<Term> ranked;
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
        return ranked;
    }

    // The other candidates scored, best first.
    std::vector<Term> scoredTerms(std::map<QString, Term> &candidates, const QSet<QString> &taken) const
    {
        std::vector<Term> rest;
        for (auto &[key, t] : candidates) {
            if (taken.contains(key))
                continue;
            const int n = int(key.count(u' ') + 1 - key.count(QLatin1String(" de ")) - key.count(QLatin1String(" of ")));
            double score = t.df * (1.0 + 0.5 * (n - 1));
            if (n > 1 && t.df < 2 && !t.defined && !t.inHeading && !t.subject)
                score *= 0.4;
            if (t.defined)
                score += 5.0 + t.df;
            if (t.inHeading)
                score += 2.0;
            // What a sentence opens with is what it is about.
            if (t.subject)
                score += 1.0;
            // Weighed against the notebook: a word on most of its pages says
            // little about this one.
            if (_notebook.size() >= 2) {
                const QString head = key.section(u' ', _textLanguage == Language::Spanish ? 0 : -1);
                const double share = double(wordPages(head)) / double(_notebook.size());
                score *= 1.0 - 0.5 * std::min(1.0, share);
                t.common = _notebook.size() >= 3 && share >= 0.5;
            }
            t.score = score;
            t.strong = !t.common && (t.defined || t.inHeading || (n > 1 && t.df >= 2));
            rest.push_back(t);
        }
        std::stable_sort(rest.begin(), rest.end(), [](const Term &a, const Term &b) {
            if (a.score != b.score)
                return a.score > b.score;
            return a.sentences.front() < b.sentences.front();
        });
        return rest;
    }

    void collectTerms(const QStringList &known)
    {
        std::map<QString, Term> candidates = candidateTerms();
        for (auto it = candidates.begin(); it != candidates.end();) {
            if (isLabel(it->first) || aboutTheNotes(it->first)) {
                it = candidates.erase(it);
                continue;
            }
            it->second.group = _listGroup.value(it->first, -1);
            ++it;
        }
        QSet<QString> taken;
        std::vector<Term> ranked = knownTerms(known, candidates, taken);
        std::vector<Term> rest = scoredTerms(candidates, taken);
        const auto within = [](const QString &outer, const QString &inner) {
            return (u' ' + outer + u' ').contains(u' ' + inner + u' ');
        };
        // A short page (a slide) says each thing once: its terms count from
        // their first mention.
        int statements = 0;
        for (const Analysed &a : _sentences)
            statements += a.score >= 0 && !a.heading;
        const double bar = statements <= 3 ? 0.5 : 1.5;
        // A page of few terms that recur keeps its best ones said once too,
        // so that its questions have distractors of its own.
        for (const double floor : {bar, 0.5}) {
            if (floor < bar && ranked.size() >= 6)
                break;
            for (Term &t : rest) {
                if (ranked.size() >= 12)
                    break;
                if (t.key.isEmpty() || (t.score < floor && !t.defined))
                    continue;
                bool covered = false;
                for (const Term &s : ranked)
                    covered = covered || s.key == t.key
                              || (within(s.key, t.key) && s.df * 10 >= t.df * 6 && !t.defined);
                if (!covered)
                    ranked.push_back(t);
            }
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
            // A question is not something to learn.
            if (a.sentence.plain.endsWith(u'?'))
                score = 0;
            // A word or two alone ("Rivera" cut off a header) says nothing.
            if (n < 3)
                score = 0;
            // A title is a heading, not an item; a sentence that leans on the
            // one before cannot stand alone.
            if (a.heading || a.leans)
                score = 0;
            a.score = score;
        }
    }

    std::vector<const QString *> _segments;
    Language _language;
    Language _textLanguage;
    QStringList _notebook;
    std::vector<std::shared_ptr<const study_reading::Reading>> _own;    // one per segment
    std::vector<std::shared_ptr<const study_reading::Reading>> _others; // one per notebook page
    std::shared_ptr<const study_reading::Counts> _counts;             // over this page and the others
    std::vector<bool> _related;       // per notebook page: of this page's document
    QSet<QString> _labels;            // folded labels of the page (study_layout)
    QHash<QString, int> _listGroup;   // term key -> the list whose line it is
    int _lists = 0;
    mutable bool _notebookTermsRead = false;
    mutable std::vector<Term> _notebookTerms;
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

// The definite article a term takes: the one written before it, else the one
// its head's gender and number call for.
QString articleOf(const Term &t, Language language)
{
    if (!t.article.isEmpty())
        return t.article;
    if (language == Language::English)
        return QStringLiteral("the");
    if (t.gender == u'm')
        return t.number == u'p' ? QStringLiteral("los") : QStringLiteral("el");
    if (t.gender == u'f')
        return t.number == u'p' ? QStringLiteral("las") : QStringLiteral("la");
    return {};
}

// A name: written with a capital that the analyser does not know the word
// without, that the page writes so inside a sentence and never in small
// letters ("Berlin", "Austria-Hungary", "España").
bool writtenAsName(const Material &m, const QString &display)
{
    const QString first = display.section(u' ', 0, 0);
    if (first.size() < 2 || !first[0].isUpper() || !first[1].isLower())
        return false;
    const QString lower = first.toLower();
    if (!text_language::readings(lower, m.textLanguage()).isEmpty())
        return false;
    // Where the page writes it: in small letters anywhere, and with its
    // capital inside a sentence rather than opening one or a line's label.
    const auto writes = [&](const QString &form, bool inside) {
        return std::any_of(m.sentences().begin(), m.sentences().end(), [&](const Analysed &a) {
            const QString &plain = a.sentence.plain;
            for (qsizetype at = plain.indexOf(form); at >= 0; at = plain.indexOf(form, at + 1)) {
                if (at > 0 && plain[at - 1].isLetter())
                    continue;
                const QString before = plain.left(at).trimmed();
                if (!inside || (!before.isEmpty() && !before.endsWith(u':') && !before.endsWith(u'.')))
                    return true;
            }
            return false;
        });
    };
    return !writes(lower, false) && writes(first, true);
}

// A term as an option: with its article when the blank took one; a name
// keeps its capital.
QString optionText(const Term &t, const QString &article, bool opensSentence, bool name)
{
    QString text = t.display;
    if (t.displayOpensSentence && text.size() > 1 && text[0].isUpper() && text[1].isLower() && !name)
        text = text[0].toLower() + text.mid(1);
    if (!article.isEmpty())
        text = article + u' ' + text;
    return opensSentence ? study_text::capitalized(text) : text;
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
    static const QSet<QString> copulas = {QStringLiteral("es"),  QStringLiteral("son"), QStringLiteral("era"),
                                          QStringLiteral("eran"), QStringLiteral("fue"), QStringLiteral("fueron"),
                                          QStringLiteral("esta"), QStringLiteral("estan"), QStringLiteral("is"),
                                          QStringLiteral("are"), QStringLiteral("was"), QStringLiteral("were"),
                                          QStringLiteral("hay"), QStringLiteral("se")};
    // Nor a verb that links the subject to a state ("get stronger",
    // "se vuelve", "remains"): what follows is no object.
    static const QSet<QString> linking = {
        QStringLiteral("get"),     QStringLiteral("gets"),    QStringLiteral("got"),    QStringLiteral("become"),
        QStringLiteral("becomes"), QStringLiteral("became"),  QStringLiteral("seem"),   QStringLiteral("seems"),
        QStringLiteral("remain"),  QStringLiteral("remains"), QStringLiteral("stay"),   QStringLiteral("stays"),
        QStringLiteral("parece"),  QStringLiteral("parecen"), QStringLiteral("resulta"), QStringLiteral("resultan"),
        QStringLiteral("queda"),   QStringLiteral("quedan"),  QStringLiteral("vuelve"), QStringLiteral("vuelven")};
    if (copulas.contains(s.words[verb].folded) || linking.contains(s.words[verb].folded))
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
        item["answer"] = json::val(study_text::withFullStop(study_text::capitalized(s.definition->definition)));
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
            item["answer"] = json::val(asked->second);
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

// The sentence with the term's first occurrence blanked, its definite
// article with it when one stands right before it ("La _____" would give the
// gender away); none when too little would be left.
struct Cloze {
    QString text;
    QString article; // the article blanked with the term, folded, or empty
    QString written; // the term as written there
    size_t first = 0; // the blank's first and last word (the article included)
    size_t last = 0;
};

std::optional<Cloze> cloze(const Analysed &s, const Term &term)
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
        qsizetype from = ws[i].start;
        const qsizetype to = ws[i + size_t(termWords.size()) - 1].end;
        Cloze c;
        c.written = s.sentence.plain.mid(from, to - from);
        c.first = i;
        c.last = i + size_t(termWords.size()) - 1;
        if (i > 0) {
            const QString before = ws[i - 1].folded;
            if (before == QLatin1String("el") || before == QLatin1String("la") || before == QLatin1String("los")
                || before == QLatin1String("las") || before == QLatin1String("the")) {
                c.article = before;
                c.first = i - 1;
                from = ws[i - 1].start;
            }
        }
        c.text = s.sentence.plain.left(from) + QStringLiteral("_____") + s.sentence.plain.mid(to);
        return c;
    }
    return std::nullopt;
}

// Forms of one word or phrase: one holds the other, or their head words share
// a stem or their first five letters ("fotosíntesis", "fotosintética").
bool formsOfOne(const QString &a, const QString &b, Language language)
{
    const auto within = [](const QString &x, const QString &y) {
        return (u' ' + x + u' ').contains(u' ' + y + u' ') || (u' ' + y + u' ').contains(u' ' + x + u' ');
    };
    if (within(a, b))
        return true;
    const QStringList wa = a.split(u' ');
    const QStringList wb = b.split(u' ');
    for (const QString &x : wa) {
        if (x.size() < 4)
            continue;
        for (const QString &y : wb) {
            if (y.size() < 4)
                continue;
            if (text_language::stem(x, language) == text_language::stem(y, language)
                || (x.size() >= 5 && y.size() >= 5 && x.left(5) == y.left(5)))
                return true;
        }
    }
    return false;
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

// A heading's capitals ("LOGIC GATES", "el PUNTO DE PARTIDA"): a term the
// page writes in capitals only in its headings, never in a sentence of its
// content, as it writes an acronym ("NAND", "ATP").
bool headingCapitals(const Material &m, const Term &t)
{
    if (std::any_of(t.display.begin(), t.display.end(), [](QChar c) { return c.isLower(); }))
        return false;
    return std::none_of(t.sentences.begin(), t.sentences.end(), [&](int i) {
        const Analysed &a = m.sentences()[size_t(i)];
        return !a.heading && a.sentence.plain.contains(t.display);
    });
}

// A piece of longer terms of the page: wherever the page names it, a longer
// term holds it ("arms" of "arms race", "fuga" of "punto de fuga"); a term
// of another page that a longer term of this one holds.
bool pieceOfLonger(const Material &m, const Term &d)
{
    const QString own = u' ' + d.key + u' ';
    QStringList longer;
    for (const Term &t : m.terms())
        if (t.key.size() > d.key.size() && (u' ' + t.key + u' ').contains(own))
            longer << u' ' + t.key + u' ';
    if (longer.isEmpty())
        return false;
    if (d.sentences.empty())
        return !d.key.contains(u' ');
    return std::all_of(d.sentences.begin(), d.sentences.end(), [&](int i) {
        const QString &key = m.sentences()[size_t(i)].key;
        qsizetype within = 0;
        for (const QString &l : longer)
            within = std::max(within, key.count(l));
        return key.count(own) <= within;
    });
}

// A word about the notes that only ever labels a line whose rest does not
// define it ("Ojo: no confundir …", "Note: …"): a label, not a concept.
bool labelsLines(const Material &m, const Term &t)
{
    const QStringList words = t.key.split(u' ');
    if (!std::all_of(words.begin(), words.end(), [](const QString &w) { return study_text::isTalkWord(w); }))
        return false;
    return !t.sentences.empty() && std::all_of(t.sentences.begin(), t.sentences.end(), [&](int i) {
        const Analysed &a = m.sentences()[size_t(i)];
        return afterLabel(a, t.key) && !(a.definition && a.definedKey == t.key);
    });
}

// A term the page names only in its headings ("Teoría", "The war itself"):
// a heading, not a concept a sentence speaks of.
bool onlyInHeadings(const Material &m, const Term &t)
{
    return !t.sentences.empty()
           && std::all_of(t.sentences.begin(), t.sentences.end(), [&](int i) { return m.sentences()[size_t(i)].heading; });
}

// Three options of the answer's kind for a blank, or fewer when the page
// has not that many: the same number (and, when no article is blanked, the
// same gender) as the words around the blank ask, never a form of the
// answer, a term of the sentence itself, a label or a piece of a longer
// phrase.
QStringList distractors(const Material &m, const Analysed &s, const Term &answer, const Cloze &blanked, bool opens,
                        bool lenient)
{
    const auto &terms = m.terms();
    const Language language = m.textLanguage();
    // What the words around the blank ask of an option: the number
    // when it is the subject (it opens the sentence or a verb follows)
    // or a determiner or number comes before it; the gender (Spanish)
    // when a determiner or an adjective stands beside it.
    using text_language::Pos;
    const auto posAt = [&](size_t k) { return k < s.tags.size() ? s.tags[k].pos : Pos::Unknown; };
    const Pos before = blanked.first > 0 ? posAt(blanked.first - 1) : Pos::Unknown;
    const Pos after = posAt(blanked.last + 1);
    // "del", "al": a masculine singular article fused with the word before.
    const bool fused = blanked.article.isEmpty() && blanked.first > 0
                       && (s.words[blanked.first - 1].folded == QLatin1String("del")
                           || s.words[blanked.first - 1].folded == QLatin1String("al"));
    const bool agreeing =
        before == Pos::Determiner || before == Pos::Number || before == Pos::Adjective || fused;
    const bool numberMatters = opens || after == Pos::Verb || agreeing;
    const bool genderMatters =
        language == Language::Spanish && blanked.article.isEmpty() && (agreeing || after == Pos::Adjective);
    QStringList others;
    QSet<QString> otherKeys{answer.key};
    const bool abstractKind = abstractHead(answer.key, language);
    // The answer's words beside its head ("procariotas" of "células procariotas").
    QStringList qualifiers = answer.key.split(u' ');
    if (!qualifiers.isEmpty())
        qualifiers.removeAt(language == Language::Spanish ? 0 : qualifiers.size() - 1);
    qualifiers.removeIf([](const QString &w) { return w.size() < 5; });
    // First only options whose head is of the answer's kind; then, when
    // too few, the terms that matter whatever their head.
    bool sameKind = true;
    const auto consider = [&](const Term &d) {
        // Never a piece of a longer phrase ("la mano" of "la mano de obra").
        if (others.size() >= 3 || otherKeys.contains(d.key) || m.contains(s, d) || !d.nounPhrase
            || m.isLabel(d.key) || (d.occurrences > 0 && (d.continued == d.occurrences || d.tail == d.occurrences)))
            return;
        // A name for a name, a concept for a concept.
        if (d.proper != answer.proper || d.common || headingCapitals(m, d))
            return;
        if ((unitLike(d.display) && !unitLike(answer.display)) || (inCapitals(d.display) && !inCapitals(answer.display)))
            return;
        // Nor, for the subject of the sentence, a term the page gives the
        // answer's qualifier: a sentence about it names the word that
        // qualifies the answer ("Las bacterias son organismos procariotas"
        // for "Las células procariotas no tienen núcleo"), so the blank
        // would read true with it too.
        for (int i : opens ? d.sentences : std::vector<int>{}) {
            const Analysed &about = m.sentences()[size_t(i)];
            if (!m.opensWith(about, d))
                continue;
            for (const QString &w : qualifiers)
                if (about.key.contains(u' ' + w + u' '))
                    return;
        }
        // Nor a piece of a line of notes: a bracket left open, an equation's
        // side ("POLICY (central bank", "Inflation = general").
        if (d.display.count(u'(') != d.display.count(u')') || d.display.contains(u'=')
            || d.display.contains(QChar(0x2192)))
            return;
        if (sameKind && abstractHead(d.key, language) != abstractKind)
            return;
        if (numberMatters && d.number != answer.number)
            return;
        if (genderMatters && d.gender != answer.gender)
            return;
        QString article;
        if (!blanked.article.isEmpty()) {
            // A name takes no article the page does not give it ("the Berlin").
            article = d.article.isEmpty() && writtenAsName(m, d.display) ? QString() : articleOf(d, language);
            if (article.isEmpty())
                return;
        }
        // Stems last: the dearest tests.
        if (onlyInHeadings(m, d) || labelsLines(m, d) || pieceOfLonger(m, d) || formsOfOne(d.key, answer.key, language))
            return;
        for (const QString &k : otherKeys)
            if (formsOfOne(d.key, k, language))
                return;
        otherKeys.insert(d.key);
        others << optionText(d, article, opens, writtenAsName(m, d.display));
    };
    // The answer's siblings first (the other lines of its list),
    // then the page's terms that matter (strong, or what a sentence
    // is about; subjects first for a blank that opens the
    // sentence), then the notebook's of the same document, then the
    // page's that recur, then its others; never another document's.
    // Those that only recur or only stand on the page are offered
    // (weak) only of the answer's kind.
    QString frame;
    if (blanked.first > 0)
        frame = s.words[blanked.first - 1].folded;
    const auto offer = [&](bool weak) {
        if (answer.group >= 0)
            for (const Term &d : terms)
                if (d.group == answer.group)
                    consider(d);
        // Then the terms that matter and stand where it stands: after the
        // same word ("en _____"), or opening a sentence for a blank that
        // opens one.
        for (const Term &d : terms)
            if ((opens && d.subject) || (!frame.isEmpty() && d.after.contains(frame) && (d.strong || d.df >= 2)))
                consider(d);
        if (opens)
            for (const Term &d : m.notebookTerms())
                if (d.sameDocument)
                    consider(d);
        for (const Term &d : terms)
            if (d.strong || d.known || d.subject)
                consider(d);
        for (const Term &d : m.notebookTerms())
            if (d.sameDocument)
                consider(d);
        if (!weak)
            return;
        for (const Term &d : terms)
            if (d.df >= 2)
                consider(d);
        // A short page says each thing once: its other terms last.
        for (const Term &d : terms)
            consider(d);
        for (const QString &k : m.absentKnown()) {
            if (others.size() >= 3)
                break;
            if (!m.onRelatedPage(termKey(k)))
                continue;
            const std::vector<study_language::Tagged> tags = study_language::tag(k, language);
            if (tags.empty() || !study_language::isNounPhrase(tags, 0, tags.size() - 1, language))
                continue;
            Term d;
            d.key = termKey(k);
            d.display = k.simplified();
            const study_language::Tagged &head = tags[study_language::headOf(tags, 0, tags.size() - 1, language)];
            d.gender = head.gender;
            d.number = head.number;
            consider(d);
        }
    };
    offer(true);
    if (others.size() < 3) {
        sameKind = false;
        offer(lenient);
    }
    return others;
}

json::Array quiz(const Material &m, const QString &sourceId, const QString &batch)
{
    const auto &terms = m.terms();
    const Language language = m.textLanguage();
    json::Array items;
    QSet<QString> usedAnswers;
    // A page whose terms are too few of one kind still gets one question,
    // with the page's other terms as its options.
    for (const bool lenient : {false, true}) {
        for (int i : m.ranked()) {
            if (items.size() >= size_t(kMaxItems) || (lenient && !items.empty()))
                break;
            const Analysed &s = m.sentences()[size_t(i)];
            if (introducesList(s.sentence.plain) || inCapitals(s.sentence.plain) || shorthand(s.sentence.plain))
                continue;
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
                if (usedAnswers.contains(answer.key) || !answer.nounPhrase
                    || (!answer.strong && answer.df < 2 && !answer.subject))
                    continue;
                const std::optional<Cloze> blanked = cloze(s, answer);
                // Nor the label of a line that does not define it ("_____: no
                // confundir …").
                if (!blanked || labelsLines(m, answer))
                    continue;
                {
                    // The whole noun phrase is blanked, and it is one here:
                    // "_____ Industrial", "ozone _____", "plates _____ apart" ask
                    // for no term.
                    using text_language::Pos;
                    const size_t first = blanked->first + (blanked->article.isEmpty() ? 0 : 1);
                    const auto posAt = [&](size_t k) { return k < s.tags.size() ? s.tags[k].pos : Pos::Unknown; };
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
                    if (s.tags.size() == s.words.size()
                        && (cut || !study_language::isNounPhrase(s.tags, first, blanked->last, language)))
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
                const QStringList others = distractors(m, s, answer, *blanked, opens, lenient);
                // Three distractors or no question.
                if (others.size() < 3)
                    continue;
                usedAnswers.insert(answer.key);
                const QString question = m.language() == Language::Spanish
                                             ? QStringLiteral("Completa la frase: %1").arg(blanked->text)
                                             : QStringLiteral("Complete the sentence: %1").arg(blanked->text);
                QString correct;
                json::Object item = quoted(m, s, sourceId);
                item["question"] = json::val(question);
                item["explanation"] = json::val(s.sentence.plain);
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
