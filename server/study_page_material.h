#pragma once

#include "study_generator_words.h"
#include "study_language.h"
#include "study_layout.h"
#include "study_reading.h"
#include "study_text.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

// What the study generator reads of a page part before it writes anything:
// its sentences, scored, and its key terms, ranked, weighed against the
// notebook's other pages.
namespace page_material {

using text_analysis::Language;
using text_analysis::Word;
using text_analysis::termKey;
using study_reading::Analysed;
using namespace study_generator_words;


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
    // What follows it where it opens a statement: its verb ("escribió"), or
    // a linking verb with the word it links to ("is igneous").
    QSet<QString> verbs;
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
    const QStringList &notebookTexts() const { return _notebook; }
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
    // Every noun phrase of the page, scored (the key terms are the best of
    // them): the options a run offers.
    const std::vector<Term> &candidates() const { return _candidates; }
    const Term *candidate(const QString &key) const
    {
        for (const Term &t : _candidates)
            if (t.key == key)
                return &t;
        return nullptr;
    }
    // Whether two terms stand in one run of the page: one list in a
    // sentence, or one column of a table.
    bool sameRun(const QString &a, const QString &b) const
    {
        const auto it = _runsOf.constFind(a);
        return it != _runsOf.cend() && _runsOf.value(b).intersects(*it);
    }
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
            if (opens && !a.heading && to + 1 < a.words.size() && joined(a.sentence.plain, a.words, to, to + 1))
                t.verbs.insert(verbAfter(a, to));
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
            // What the page's own reading of it says: whether it is a name,
            // its gender and number, the list it is a line of, the verbs it
            // opens statements with.
            if (auto it = candidates.find(key); it != candidates.end()) {
                const Term &c = it->second;
                t.defined = c.defined;
                t.proper = c.proper;
                t.gender = c.gender;
                t.number = c.number;
                t.group = c.group;
                t.verbs = c.verbs;
            }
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
        _candidates = rest;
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
        readRuns();
    }

    // The runs of terms of one kind the page writes: terms side by side in
    // a sentence, joined by commas and "y", "and", "or" ("los Pirineos, las
    // Cordilleras Béticas y los Montes Vascos"), and the cells of one column
    // of a table.
    void readRuns();
    // Its verb, or a linking verb with the word it links to, after the
    // phrase that ends at word to.
    static QString verbAfter(const Analysed &a, size_t to);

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
    std::vector<Term> _candidates;
    QHash<QString, QSet<int>> _runsOf; // term key -> the runs it stands in
    QStringList _absentKnown;
};

} // namespace page_material
