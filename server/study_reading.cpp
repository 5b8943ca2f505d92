/*
 * Turns a study text into a Reading: its words and stems, its lists, its tagged sentences and the
 * noun phrases they open with. read() is told the language, while readInItsLanguage() first looks
 * for it in the text's own words. Both ask the one Kept store, call make() on a miss and hand the
 * result to the store, which gives it a serial. counts() sums words and sentences over several
 * readings and keeps the sums under those serials. Each method of the store takes its mutex, but
 * the slow work of reading happens outside the lock.
 */
#include "study_reading.h"

#include "study_layout.h"
#include "study_text.h"

#include <QByteArray>

#include <algorithm>
#include <deque>
#include <mutex>

namespace study_reading {

using text_analysis::keyOf;
using text_analysis::Sentence;
using text_analysis::termKey;
using text_analysis::Word;
using text_language::Pos;

namespace {

// s.end is one past the sentence, so text[s.end] is the character that follows it. The tests for
// the start and the end of the text come first and keep both lookups inside it.
bool ownLine(const QString &text, const Sentence &s)
{
    const bool opens = s.start == 0 || text[s.start - 1] == u'\n';
    const bool closes = s.end >= text.size() || text[s.end] == u'\n';
    return opens && closes;
}

bool isDefiniteArticle(const QString &folded)
{
    return folded == QLatin1String("el") || folded == QLatin1String("la") || folded == QLatin1String("los")
           || folded == QLatin1String("las") || folded == QLatin1String("the");
}

// Lines of a list: two or more lines in a row, each a short phrase without a
// stop or a verb ("La temperatura", "Las precipitaciones").
void readLists(Reading &r, const study_layout::Layout &layout)
{
    std::vector<QString> run;
    // Ends the run: two or more lines become a list with a number of its own, a single line is
    // dropped. The run is empty afterwards in both cases.
    const auto close = [&] {
        if (run.size() >= 2) {
            ++r.listCount;
            for (const QString &key : run)
                r.lists.insert(key, r.listCount);
        }
        run.clear();
    };
    for (const study_layout::Line &l : layout.all()) {
        const QString line = r.text.mid(l.start, l.end - l.start);
        // Only a short line without a stop can be one; the others are not tagged.
        if (l.role != study_layout::Role::Content || QStringLiteral(".!?:;").contains(line.back())
            || text_analysis::words(line).size() > 5) {
            close();
            continue;
        }
        const std::vector<study_language::Tagged> tags = study_language::tag(line, r.language);
        size_t from = 0;
        while (from < tags.size() && tags[from].pos == Pos::Determiner)
            ++from;
        const bool item = l.role == study_layout::Role::Content && !tags.empty() && tags.size() <= 5
                          && from < tags.size() && !QStringLiteral(".!?:;").contains(line.back())
                          && study_language::isNounPhrase(tags, from, tags.size() - 1, r.language);
        if (!item) {
            close();
            continue;
        }
        const std::vector<Word> ws = text_analysis::words(line);
        // The key leaves out the leading determiners, so "La temperatura" is kept under the key of
        // "temperatura" alone.
        run.push_back(keyOf(std::vector<Word>(ws.begin() + qsizetype(from), ws.end())).trimmed());
    }
    // A list that reaches the last line has no other line after it to end its run.
    close();
}

// The sentences: furniture and logistics never material; the others tagged,
// with their definition and the title above them.
void readSentences(Reading &r, const study_layout::Layout &layout)
{
    const QString &text = r.text;
    std::vector<Sentence> list = text_analysis::sentences(text);
    for (size_t k = 0; k < list.size(); ++k) {
        Sentence &s = list[k];
        Analysed a;
        a.words = text_analysis::words(s.plain);
        a.key = keyOf(a.words);
        a.order = int(r.sentences.size());
        // The question mark is not among these stops, so a short question on its own line can
        // still be a heading.
        const bool stops = !s.plain.isEmpty() && QStringLiteral(".!…:;").contains(s.plain.back());
        const bool endsLine = s.end >= text.size() || text[s.end] == u'\n';
        // A sentence alone on its line may have up to eight words; one that merely ends a line, up
        // to six. The last sentence is never a heading, since nothing follows for it to head.
        a.heading = (ownLine(text, s) || (endsLine && a.words.size() <= 6)) && !stops && a.words.size() <= 8
                    && k + 1 < list.size();
        if (!layout.isContent(s.start, s.end) || study_text::isLogistics(s.plain)
            || study_layout::isCourseLogistics(s.plain)) {
            // A score below zero marks the sentence as no material. It gets no tags and no
            // definition, yet stays in the list so that order and title remain valid indexes into
            // r.sentences.
            a.score = -1;
        } else {
            a.tags = study_language::tag(s.plain, r.language);
            a.leans = study_language::leansOnPrevious(s.plain, r.language);
            if (!a.heading) {
                a.definition = study_layout::definitionIn(s.plain, r.language);
                // A title over the line that defines it.
                if (!a.definition && !r.sentences.empty() && r.sentences.back().heading && r.sentences.back().score >= 0)
                    a.definition = study_language::titledDefinition(r.sentences.back().sentence.plain, s.plain);
            }
            if (a.definition)
                a.definedKey = termKey(a.definition->term);
        }
        // The title is an index handed down from sentence to sentence: with a heading at 4,
        // sentence 5 takes 4 from it and sentence 6 copies 4 from sentence 5. Of two headings in a
        // row, the later one counts.
        if (!a.heading && !r.sentences.empty()) {
            const Analysed &before = r.sentences.back();
            a.title = before.heading ? int(r.sentences.size()) - 1 : before.title;
        }
        // s is emptied here, so whatever reads it has to come before this line.
        a.sentence = std::move(s);
        r.sentences.push_back(std::move(a));
    }
}

// The longest noun phrase of up to three words each sentence of content
// opens with.
void readOpenings(Reading &r)
{
    for (const Analysed &a : r.sentences) {
        // Tags and words are used with the same index below, so a sentence where their numbers
        // differ is passed over.
        if (a.score < 0 || a.tags.size() != a.words.size())
            continue;
        const std::vector<study_language::Tagged> &tags = a.tags;
        const std::vector<Word> &ws = a.words;
        size_t from = 0;
        QString article;
        while (from < tags.size() && tags[from].pos == Pos::Determiner) {
            article = ws[from].folded;
            ++from;
        }
        // tags.size() stands for "none found". The loop goes on after a match, so the longest
        // phrase wins: with one determiner in front, the ends tried are words 1, 2 and 3.
        size_t best = tags.size();
        for (size_t to = from; to < tags.size() && to < from + 3; ++to)
            if (study_language::isNounPhrase(tags, from, to, r.language))
                best = to;
        if (best == tags.size())
            continue;
        Opening o;
        o.key = keyOf(std::vector<Word>(ws.begin() + qsizetype(from), ws.begin() + qsizetype(best) + 1)).trimmed();
        o.display = a.sentence.plain.mid(ws[from].start, ws[best].end - ws[from].start);
        // With no determiner before it, the phrase holds the sentence's first word, whose capital
        // may come from its place alone.
        o.opensSentence = from == 0;
        o.sentenceKey = a.key;
        const study_language::Tagged &head = tags[study_language::headOf(tags, from, best, r.language)];
        o.proper = head.pos == Pos::ProperNoun;
        // Other determiners, such as "una", are skipped in the phrase but not recorded.
        if (isDefiniteArticle(article))
            o.article = article;
        o.gender = head.gender;
        o.number = head.number;
        // The head is taken as the first word in Spanish and the last one otherwise: "guerra" of
        // "guerra mundial", "front" of "western front".
        o.headWord = o.key.section(u' ', r.language == Language::Spanish ? 0 : -1);
        // The count covers the whole text and includes this very occurrence, so 2 means the word
        // stands at least once more. make() has to fill wordCounts before it calls readOpenings().
        o.namedAgain = r.wordCounts.value(o.headWord) >= 2;
        r.openings.push_back(std::move(o));
    }
}

// The reading of a text, given its words.
std::shared_ptr<Reading> make(const QString &text, Language language, const std::vector<Word> &ws)
{
    auto r = std::make_shared<Reading>();
    r->text = text;
    r->language = language;
    const study_layout::Layout layout(text, language);
    r->labels = layout.labels();
    readLists(*r, layout);
    readSentences(*r, layout);
    for (const Word &w : ws) {
        ++r->wordCounts[w.folded];
        if (r->words.contains(w.folded))
            continue;
        r->words.insert(w.folded);
        // Short words, stop words and those starting with a digit are still counted above but get
        // no stem. The length test also makes front() valid.
        if (w.folded.size() >= 4 && !study_text::isStopWord(w.folded) && !w.folded.front().isDigit()) {
            const QString stem = text_language::stem(w.folded, language);
            r->stemOf.insert(w.folded, stem);
            r->stems.insert(stem);
        }
    }
    r->wordsKey = keyOf(ws);
    // Sentences that are no material are entered too, so counts() sees them as well.
    for (const Analysed &a : r->sentences)
        r->sentenceKeys.insert(a.key);
    readOpenings(*r);
    return r;
}

// Kept readings, the oldest dropped first once the texts kept pass the bound.
class Kept {
public:
    std::shared_ptr<const Reading> find(const QString &text, Language language)
    {
        std::lock_guard lock(_mutex);
        const auto it = _readings[int(language)].constFind(text);
        return it == _readings[int(language)].constEnd() ? nullptr : *it;
    }

    // Files a finished reading and returns the one to use. When two threads have read the same
    // text, the first one filed wins and both get it. The serial is set before the reading is
    // shared, as it is const from then on.
    std::shared_ptr<const Reading> keep(std::shared_ptr<Reading> reading)
    {
        std::lock_guard lock(_mutex);
        QHash<QString, std::shared_ptr<const Reading>> &map = _readings[int(reading->language)];
        if (const auto it = map.constFind(reading->text); it != map.constEnd())
            return *it; // another thread read it meanwhile
        // The text's reading in the other language, when kept, tells its serial.
        const QHash<QString, std::shared_ptr<const Reading>> &other = _readings[1 - int(reading->language)];
        const auto same = other.constFind(reading->text);
        // One serial for both languages works because the words and sentence keys that counts()
        // sums do not depend on the language.
        reading->serial = same != other.constEnd() ? (*same)->serial : ++_serials;
        map.insert(reading->text, reading);
        _order.push_back({reading->text, reading->language});
        _size += reading->text.size();
        // Only the length of the texts is measured. A text longer than the bound pushes out
        // everything, itself included, but the caller still gets its reading, since shared
        // pointers keep dropped readings alive for whoever holds them.
        while (_size > kBound && !_order.empty()) {
            const auto &[text, language] = _order.front();
            _size -= text.size();
            _readings[int(language)].remove(text);
            _order.pop_front();
        }
        return reading;
    }

    // The language a text shows (-1: none; -2: not known yet).
    int shownLanguage(const QString &text)
    {
        std::lock_guard lock(_mutex);
        return _shown.value(text, -2);
    }

    void keepShownLanguage(const QString &text, int shown)
    {
        std::lock_guard lock(_mutex);
        // The whole table is emptied when full; a lost entry only means that the language is
        // worked out again.
        if (_shown.size() >= 4096)
            _shown.clear();
        _shown.insert(text, shown);
    }

    std::shared_ptr<const Counts> counts(const QByteArray &key)
    {
        std::lock_guard lock(_mutex);
        return _counts.value(key);
    }

    void keep(const QByteArray &key, std::shared_ptr<const Counts> counts)
    {
        std::lock_guard lock(_mutex);
        if (_counts.size() >= 64)
            _counts.clear();
        _counts.insert(key, std::move(counts));
    }

private:
    // About two notebooks of 60 long pages, or many of short ones.
    static constexpr qsizetype kBound = 2'000'000;
    std::mutex _mutex;
    // Indexed by the Language value, which must therefore be 0 or 1; keep() also finds the other
    // language as 1 minus this one.
    QHash<QString, std::shared_ptr<const Reading>> _readings[2];
    std::deque<std::pair<QString, Language>> _order;
    qsizetype _size = 0;
    QHash<QByteArray, std::shared_ptr<const Counts>> _counts;
    QHash<QString, int> _shown;
    quint64 _serials = 0;
};

// The single store of the process, built on first use, which C++ makes safe across threads.
Kept &kept()
{
    static Kept k;
    return k;
}

} // namespace

std::shared_ptr<const Reading> read(const QString &text, Language language)
{
    if (std::shared_ptr<const Reading> found = kept().find(text, language))
        return found;
    return kept().keep(make(text, language, text_analysis::words(text)));
}

namespace {

// The language a text shows, from its words when they are all of it.
std::optional<Language> shownBy(const QString &text, const std::vector<Word> &ws)
{
    // The given words serve only when the whole text fits the sample; of a longer text just the
    // beginning is split again and judged.
    const text_analysis::LanguageEvidence e = text.size() <= text_analysis::kLanguageSample
                                                  ? text_analysis::languageEvidence(ws)
                                                  : text_analysis::languageEvidence(
                                                        text_analysis::words(text.left(text_analysis::kLanguageSample)));
    const int more = std::max(e.spanish, e.english);
    const int fewer = std::min(e.spanish, e.english);
    // A tie shows no language at any length. A short text needs at least two signs and more than
    // twice the other side's: 3 against 1 is enough, 2 against 1 is not.
    if (more == fewer || (text.size() < kShortText && (more < 2 || more <= 2 * fewer)))
        return std::nullopt;
    return e.spanish > e.english ? Language::Spanish : Language::English;
}

// The language a text shows, found once and kept; its words when they had
// to be read for it.
std::optional<Language> shown(const QString &text, std::optional<std::vector<Word>> *words = nullptr)
{
    // Found before: the words are not read then, and *words stays as the caller passed it.
    const int kept_ = kept().shownLanguage(text);
    if (kept_ != -2)
        return kept_ < 0 ? std::nullopt : std::optional<Language>(Language(kept_));
    std::vector<Word> ws = text_analysis::words(text);
    const std::optional<Language> found = shownBy(text, ws);
    // "No language" is kept as -1, so an undecided text is not judged again on each call.
    kept().keepShownLanguage(text, found ? int(*found) : -1);
    if (words)
        *words = std::move(ws);
    return found;
}

} // namespace

std::optional<Language> languageShownBy(const QString &text) { return shown(text); }

std::shared_ptr<const Reading> readInItsLanguage(const QString &text, Language fallback)
{
    std::optional<std::vector<Word>> ws;
    const Language language = shown(text, &ws).value_or(fallback);
    if (std::shared_ptr<const Reading> found = kept().find(text, language))
        return found;
    // The words are split here only if shown() answered from the store and left ws empty.
    return kept().keep(make(text, language, ws ? *ws : text_analysis::words(text)));
}

std::shared_ptr<const Counts> counts(const std::vector<std::shared_ptr<const Reading>> &readings)
{
    std::vector<quint64> serials;
    for (const auto &r : readings)
        serials.push_back(r->serial);
    // Sorted, so the same readings in another order give the same key.
    std::sort(serials.begin(), serials.end());
    const QByteArray key(reinterpret_cast<const char *>(serials.data()), qsizetype(serials.size() * sizeof(quint64)));
    if (std::shared_ptr<const Counts> found = kept().counts(key))
        return found;
    auto made = std::make_shared<Counts>();
    for (const auto &r : readings) {
        // r->words holds a word once however often the text repeats it, so the sum is the number
        // of readings with that word, not of its occurrences.
        for (const QString &w : r->words)
            ++made->words[w];
        for (const QString &s : r->sentenceKeys)
            ++made->sentences[s];
    }
    kept().keep(key, made);
    return made;
}

} // namespace study_reading
