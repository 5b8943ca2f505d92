/*
 * Builds study notes from a class transcript, and lists what a student's notes leave out of a
 * reference text, by word counts and patterns alone. lines() splits a text into trimmed lines with
 * their time marks and offsets, and both notes() and gaps() work from its result. notes() cuts the
 * lines into sections where the vocabulary shifts, ranks terms and lines by repetition, then picks
 * out definitions, exam cues and tasks line by line. gaps() keeps the statements whose terms are
 * mostly absent from the notes. Evidence is sliced from the source by offset, so offsets must be
 * used with the very string they were taken from.
 */
#include "study_notes.h"

#include "study_language.h"
#include "study_layout.h"
#include "study_text.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>

namespace study_notes {

using text_analysis::Language;

namespace {

// Words of the classroom rather than of the subject.
const QSet<QString> &fillers()
{
    // Built once, on the first call. The words go in as stems, so a lookup must use a stem too.
    // Entries have to stay plain ASCII ("dias"), because fromLatin1 would read an accented UTF-8
    // letter as two characters.
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char *w : {"bueno", "vamos", "ahora", "entonces", "hoy", "clase", "chicos", "okay", "gracias",
                              "pregunta", "alguna", "alguien", "acuerdo", "listo", "ver", "dale", "seguimos", "empezar",
                              "empezamos", "terminar", "terminamos", "siguiente", "tema", "quiero", "digamos", "pues",
                              "miren", "hablar", "hablamos", "decir", "dijimos", "sabemos", "recuerdan", "vimos",
                              "alright", "today", "let's", "going", "question", "anyone", "thanks", "right", "now",
                              "guys", "start", "begin", "finish", "next", "topic", "look", "talk", "said", "say",
                              "know", "saw", "want", "gonna", "morning", "everyone", "get", "started", "buenos",
                              "dias", "todos"})
            set.insert(text_analysis::stem(QString::fromLatin1(w)));
        return set;
    }();
    return words;
}

QStringList subjectTerms(const QString &text)
{
    // Order and repeats stay as contentTerms() gives them; callers that need distinct terms put
    // the list in a set.
    QStringList out;
    for (const QString &t : study_text::contentTerms(text))
        if (!fillers().contains(t))
            out << t;
    return out;
}

// The terms of a text as lemmas: its subject words cut to the stem their
// inflections share in that language ("producen", "produce" alike).
QStringList lemmaTerms(const QString &text, Language language)
{
    // Fillers go out before the second cut, because their set holds only the first kind of stem.
    // displayOf() repeats the same two cuts in the same order to find a lemma again.
    QStringList out;
    for (const QString &t : subjectTerms(text))
        out << text_language::stem(t, language);
    return out;
}

// A line that only titles what follows: short, with no final stop, and not
// the last.
bool isHeadingLine(const std::vector<Line> &all, size_t i)
{
    const QString &text = all[i].text.trimmed();
    // A line with a time mark is taken as speech, never as a title. The empty test must come
    // before back(), which needs at least one character.
    return i + 1 < all.size() && all[i].mark.isEmpty() && !text.isEmpty()
           && !QStringLiteral(".!?…;").contains(text.back()) && text_analysis::words(text).size() <= 6;
}

// For a line with a time mark the two strings differ: the text comes without the mark, the
// evidence with it.
json::Object entry(const char *textKey, const QString &text, const QString &evidence)
{
    json::Object o;
    o[textKey] = json::val(text);
    o["evidence"] = json::val(evidence);
    return o;
}

// Term counts of a run of lines, for comparing neighbouring windows.
using Bag = QHash<QString, int>;

// Runs from 0 (no term shared) to 1 (same proportions): {a:2, b:1} against {a:1} gives 2/√5, about
// 0.89. An empty bag gives 0 instead of a division by zero, so a stretch without subject terms
// looks like a full change of topic.
double cosine(const Bag &a, const Bag &b)
{
    double dot = 0, na = 0, nb = 0;
    for (auto it = a.begin(); it != a.end(); ++it) {
        na += double(it.value()) * it.value();
        dot += double(it.value()) * b.value(it.key());
    }
    for (auto it = b.begin(); it != b.end(); ++it)
        nb += double(it.value()) * it.value();
    return na > 0 && nb > 0 ? dot / std::sqrt(na * nb) : 0;
}

// How a term is written where it first appears, for headings: a capital
// that only opens the line goes.
QString displayOf(const QString &stem, const std::vector<Line> &all, size_t from, size_t to,
                  std::optional<Language> lemmas = std::nullopt)
{
    // Words are cut the way the caller's terms were: once for subjectTerms(), twice for
    // lemmaTerms(), which needs lemmas set. With the wrong choice the search can miss, and the
    // bare stem comes back as the text to show.
    for (size_t i = from; i < to; ++i)
        for (const text_analysis::Word &w : text_analysis::words(all[i].text))
            if ((lemmas ? text_language::stem(text_analysis::stem(w.folded), *lemmas) : text_analysis::stem(w.folded)) == stem) {
                const QString written = all[i].text.mid(w.start, w.end - w.start);
                // "Osmosis" opening a line becomes "osmosis", while "DNA" stays, since its second
                // letter is not lower case.
                if (w.start == 0 && written.size() > 1 && written[1].isLower())
                    return written[0].toLower() + written.mid(1);
                return written;
            }
    return stem;
}

} // namespace

// Start and end are offsets into the transcript that take in the time mark but not the outer
// spaces. Blank lines, and lines that hold only a mark, are left out, so an index in the result is
// not a line number of the transcript.
std::vector<Line> lines(const QString &transcript)
{
    // Takes "[12:34]" and "[1:02:03]". The first number may have more digits, so "[75:10]" is read
    // as 75 minutes, 4510 seconds.
    static const QRegularExpression mark(QStringLiteral("^\\[(\\d+):(\\d{2})(?::(\\d{2}))?\\]\\s*"));
    std::vector<Line> out;
    qsizetype start = 0;
    while (start < transcript.size()) {
        qsizetype end = transcript.indexOf(u'\n', start);
        if (end < 0)
            end = transcript.size();
        qsizetype s = start;
        qsizetype e = end;
        while (e > s && text_analysis::isSpace(transcript[e - 1]))
            --e;
        while (s < e && text_analysis::isSpace(transcript[s]))
            ++s;
        if (e > s) {
            // Seconds stay at -1 without a mark; the ten-minute rule in notes() relies on that to
            // pass over such lines.
            Line line{s, e, {}, -1, {}};
            const QString whole = transcript.mid(s, e - s);
            const QRegularExpressionMatch m = mark.match(whole);
            if (m.hasMatch()) {
                line.mark = whole.left(m.capturedLength()).trimmed();
                const int a = m.captured(1).toInt();
                const int b = m.captured(2).toInt();
                // With three parts the first is hours: "[1:02:03]" gives (1 × 60 + 2) × 60 + 3 =
                // 3723. With two it is minutes.
                line.seconds = m.capturedLength(3) > 0 ? (a * 60 + b) * 60 + m.captured(3).toInt() : a * 60 + b;
                line.text = whole.mid(m.capturedLength());
            } else {
                line.text = whole;
            }
            if (!line.text.isEmpty())
                out.push_back(std::move(line));
        }
        // Steps over the line break; after the last line this passes the end of the text and stops
        // the loop.
        start = end + 1;
    }
    return out;
}

// One clause with a cue that is neither denied nor past is enough. "No hay examen, pero el control
// es el lunes" is split at ", pero": the first clause is denied, the second counts. The patterns
// are in lower case and without accents because they run on folded text.
bool isExamCue(const QString &text)
{
    static const QRegularExpression cue(QStringLiteral(
        "\\b(examen|examenes|prueba|pruebas|parcial|parciales|control|esto entra|no olviden|no se olviden|exam|exams|"
        "test|tests|midterm|quiz|will be on|on the final|don't forget|do not forget)\\b"));
    // Read with its clause: "no hay examen", "there's no quiz this week",
    // "won't be on the test", "el control se ha aplazado", "the quiz is
    // cancelled" deny it; "el examen fue", "the quiz was last week" are past.
    static const QRegularExpression denied(QStringLiteral(
        "\\b(?:no|not|never|nunca|ningun|ninguna|sin|won't|isn't|aren't|wasn't|aplazad[oa]s?|aplaza|aplazamos|"
        "pospuest[oa]s?|suspendid[oa]s?|cancelad[oa]s?|postponed|cancell?ed|called off)\\b|n't\\b"));
    static const QRegularExpression past(QStringLiteral(
        "\\b(?:was|were|had|did|yesterday|ago|last (?:week|class|time|monday|tuesday|wednesday|thursday|friday)|fue|fueron|"
        "hubo|tuvimos|tuvisteis|hicimos|hicisteis|ayer|la semana pasada|el otro dia)\\b"));
    static const QRegularExpression reminder(QStringLiteral(
        "\\b(?:no olviden|no se olviden|no olvideis|no os olvideis|don't forget|do not forget)\\b"));
    static const QRegularExpression clauses(QStringLiteral("[.;:!?]|,\\s*(?:pero|but|y|and|aunque|although)\\b"));
    const QString folded = text_analysis::fold(text);
    bool any = false;
    for (const QString &clause : folded.split(clauses, Qt::SkipEmptyParts)) {
        if (!cue.match(clause).hasMatch())
            continue;
        // "No olviden …", "Don't forget …" ask to remember: no denial.
        QString rest = clause;
        // Without this, the "no" or "n't" of the reminder itself would deny the clause. The cue
        // was matched on the whole clause before, so a reminder counts even when it names no test.
        rest.remove(reminder);
        if (denied.match(rest).hasMatch() || past.match(rest).hasMatch())
            continue;
        any = true;
    }
    return any;
}

// Keeps lines out of the section points and the gaps. Exam flags and tasks do not go through it,
// so a line refused here can still appear there.
bool isClassTalk(const QString &text)
{
    // A teacher's aside about themselves ("I remember when …", "Cuando yo
    // estudiaba …").
    static const QRegularExpression aside(QStringLiteral("\\b(?:i|yo|my|mi|me acuerdo|recuerdo que)\\b"));
    // Unlike isExamCue(), a test word counts here even when denied or past. "control" is not in
    // the list, so this pattern does not drop a subject line that uses the word.
    static const QRegularExpression anyCue(QStringLiteral(
        "\\b(examen|examenes|prueba|pruebas|parcial|parciales|exam|exams|test|tests|midterm|quiz|quizzes)\\b"));
    // A reply to a student opens it ("Exacto, …", "Right, …").
    static const QRegularExpression reply(QStringLiteral(
        "^\\s*(?:\\[\\d+:\\d{2}(?::\\d{2})?\\]\\s*)?(?:exacto|exactamente|eso es|muy bien|correcto|perfecto|si|vale|"
        "exactly|right|correct|good|yes|that's right|great)\\s*[,!]"));
    const QString folded = text_analysis::fold(text);
    return study_text::isLogistics(text) || study_layout::isCourseLogistics(text)
           || study_language::addressesTheClass(text) || aside.match(folded).hasMatch() || reply.match(folded).hasMatch()
           || anyCue.match(folded).hasMatch() || text.trimmed().endsWith(u'?');
}

bool isTask(const QString &text)
{
    // A day or date is enough by itself, with no word for work: "by Friday" matches.
    static const QRegularExpression cue(QStringLiteral(
        "\\b(tarea|tareas|entregar|entreguen|se entregan?|plazo|para el (lunes|martes|miercoles|jueves|viernes|sabado|"
        "domingo)|(proximo|este) (lunes|martes|miercoles|jueves|viernes|sabado|domingo)|homework|assignment|due|"
        "submit|hand in|(by|next|this) (monday|tuesday|wednesday|thursday|friday|saturday|sunday)|\\d{1,2} de (enero|febrero|marzo|abril|mayo|junio|julio|agosto|septiembre|octubre|noviembre|"
        "diciembre)|(january|february|march|april|may|june|july|august|september|october|november|december) "
        "\\d{1,2}|\\d{1,2}/\\d{1,2})\\b"));
    // A test called off, put off or already past is no task, whatever day it
    // names ("there's no quiz this Friday, it's moved to next Tuesday"),
    // unless the line also sets work.
    static const QRegularExpression test(QStringLiteral(
        "\\b(?:examen|examenes|prueba|pruebas|parcial|parciales|control|exam|exams|test|tests|midterm|quiz|quizzes)\\b"));
    static const QRegularExpression work(QStringLiteral(
        "\\b(?:tarea|tareas|deberes|ejercicios|entregar|homework|assignment|worksheet|submit|hand in|read pages?)\\b"));
    const QString folded = text_analysis::fold(text);
    // isExamCue() tells whether the test is still ahead. "The quiz was last Friday, submit the
    // worksheet" also names work, so it goes on to the cue and counts through "submit".
    if (test.match(folded).hasMatch() && !work.match(folded).hasMatch() && !isExamCue(text))
        return false;
    return cue.match(folded).hasMatch();
}

// The four lists are present in every result, empty when nothing was found. One index i runs
// through all, terms and similarity, so the three must stay the same length.
json::Object notes(const Source &part, Language language)
{
    const QString &text = part.text;
    const std::vector<Line> all = lines(text);
    std::vector<QStringList> terms;
    terms.reserve(all.size());
    for (const Line &l : all)
        terms.push_back(subjectTerms(l.text));
    const auto evidenceOf = [&](const Line &l) { return text.mid(l.start, l.end - l.start); };

    // Sections: cut where the words of the lines before and after a point
    // differ most, and at least every ten minutes.
    const size_t n = all.size();
    // Up to three lines are compared on each side; near the ends of the transcript the windows are
    // shorter.
    const size_t window = 3;
    std::vector<double> similarity(n, 1.0); // before line i
    for (size_t i = 1; i < n; ++i) {
        Bag before, after;
        for (size_t k = i >= window ? i - window : 0; k < i; ++k)
            for (const QString &t : terms[k])
                ++before[t];
        for (size_t k = i; k < std::min(n, i + window); ++k)
            for (const QString &t : terms[k])
                ++after[t];
        similarity[i] = cosine(before, after);
    }
    double mean = 0;
    for (size_t i = 1; i < n; ++i)
        mean += similarity[i];
    // Slot 0 has no line before it and is left out, so there are n - 1 values.
    mean = n > 1 ? mean / double(n - 1) : 0;
    double spread = 0;
    for (size_t i = 1; i < n; ++i)
        spread += (similarity[i] - mean) * (similarity[i] - mean);
    // The sample deviation of those n - 1 values, hence the divisor n - 2; it takes at least two
    // values, that is three lines.
    spread = n > 2 ? std::sqrt(spread / double(n - 2)) : 0;

    std::vector<size_t> starts{0};
    for (size_t i = 1; i < n; ++i) {
        const size_t start = starts.back();
        // From 0:30 to 10:30 is 600 seconds and cuts. If either line has no mark, only a dip can
        // cut.
        const bool tenMinutes = all[i].seconds >= 0 && all[start].seconds >= 0 && all[i].seconds - all[start].seconds >= 600;
        // A dip needs four lines in the section so far and two still to come, and must be the
        // lowest point among its neighbours. With a mean of 0.40 and a spread of 0.20 the
        // similarity must be under 0.30. On a flat stretch equal values could both qualify, but
        // the four-line rule stops a second cut right after the first.
        const bool dip = i - start >= 4 && n - i >= 2 && similarity[i] < mean - 0.5 * spread
                         && similarity[i] <= similarity[i - 1] && (i + 1 >= n || similarity[i] <= similarity[i + 1]);
        if (tenMinutes || dip)
            starts.push_back(i);
    }

    json::Array sections;
    // starts holds 0 even for an empty transcript, so the test on n is what keeps an empty section
    // from being read.
    for (size_t s = 0; s < starts.size() && n > 0; ++s) {
        const size_t from = starts[s];
        const size_t to = s + 1 < starts.size() ? starts[s + 1] : n;
        Bag counts;
        QHash<QString, size_t> first;
        for (size_t i = from; i < to; ++i)
            for (const QString &t : QSet<QString>(terms[i].begin(), terms[i].end())) {
                // The set makes a term count once a line, so counts holds numbers of lines, not of
                // uses.
                ++counts[t];
                if (!first.contains(t))
                    first.insert(t, i);
            }
        // The section's key terms: those its lines repeat most.
        std::vector<QString> ranked(counts.keyBegin(), counts.keyEnd());
        // Ties go to the term met first, then to the alphabet. The full order is needed because
        // the hash gives its keys in no fixed order, and headings could otherwise change between
        // runs.
        std::sort(ranked.begin(), ranked.end(), [&](const QString &a, const QString &b) {
            if (counts[a] != counts[b])
                return counts[a] > counts[b];
            return first[a] != first[b] ? first[a] < first[b] : a < b;
        });
        QStringList heading;
        for (const QString &t : ranked)
            if (heading.size() < 3 && counts[t] >= (to - from > 2 ? 2 : 1))
                heading << displayOf(t, all, from, to);
        // No term is on two lines here, so all counts are 1 and the earliest term makes the
        // heading.
        if (heading.isEmpty() && !ranked.empty())
            heading << displayOf(ranked.front(), all, from, to);
        // Its most central lines: those whose words the section repeats.
        std::vector<std::pair<double, size_t>> central;
        for (size_t i = from; i < to; ++i) {
            const QSet<QString> own(terms[i].begin(), terms[i].end());
            if (own.size() < 2 || isClassTalk(all[i].text))
                continue;
            double score = 0;
            // The 1 taken off is the line itself, so a term found nowhere else in the section adds
            // nothing. Counts of 4, 3, 1 and 1 give 5, divided by √4: 2.5. The root keeps long
            // lines from winning by length alone.
            for (const QString &t : own)
                score += counts[t] - 1;
            central.emplace_back(score / std::sqrt(double(own.size())), i);
        }
        std::stable_sort(central.begin(), central.end(), [](auto a, auto b) { return a.first > b.first; });
        std::vector<size_t> chosen;
        for (const auto &[score, i] : central)
            if (chosen.size() < 5)
                chosen.push_back(i);
        // Chosen by score, shown in the order they were said.
        std::sort(chosen.begin(), chosen.end());
        json::Array points;
        for (size_t i : chosen)
            points.push_back(entry("text", all[i].text, evidenceOf(all[i])));
        // A section with no usable line is dropped with its heading; its definitions, exam cues
        // and tasks are still collected below, from all lines.
        if (points.empty())
            continue;
        json::Object section;
        section["heading"] = json::val(study_text::capitalized(heading.join(QStringLiteral(" · "))));
        section["points"] = std::move(points);
        sections.push_back(std::move(section));
    }

    json::Array keyTerms;
    json::Array examFlags;
    json::Array tasks;
    QSet<QString> defined;
    for (const Line &l : all) {
        if (const auto d = study_layout::definitionIn(l.text, language)) {
            const QString key = text_analysis::fold(d->term);
            // The first definition of a term wins; later ones are ignored, also when only the
            // capitals differ.
            if (!defined.contains(key)) {
                defined.insert(key);
                json::Object term;
                term["term"] = json::val(d->term);
                term["definition"] = json::val(d->definition);
                keyTerms.push_back(std::move(term));
            }
        }
        if (isExamCue(l.text))
            examFlags.push_back(entry("text", l.text, evidenceOf(l)));
        // Not exclusive with the exam flags: "Exam next Friday" goes into both lists.
        if (isTask(l.text))
            tasks.push_back(entry("text", l.text, evidenceOf(l)));
    }

    json::Object out;
    out["sections"] = std::move(sections);
    out["keyTerms"] = std::move(keyTerms);
    out["examFlags"] = std::move(examFlags);
    out["tasks"] = std::move(tasks);
    return out;
}

json::Object gaps(const Source &notesSource, const Source &reference, Language language)
{
    // The notes sentence by sentence: an idea is noted where its words are
    // noted together, not where each word appears somewhere. Two sentences in
    // a row count together: one idea may take two.
    std::vector<QSet<QString>> noted;
    const std::vector<text_analysis::Sentence> sentences = text_analysis::sentences(notesSource.text);
    // Sentences A, B and C give the sets A+B, B+C and C.
    for (size_t i = 0; i < sentences.size(); ++i) {
        QStringList list = lemmaTerms(sentences[i].plain, language);
        if (i + 1 < sentences.size())
            list += lemmaTerms(sentences[i + 1].plain, language);
        noted.emplace_back(list.begin(), list.end());
    }
    const QString &text = reference.text;
    // Must be built from the same string as the lines, since isContent() is asked with their
    // offsets.
    const study_layout::Layout layout(text, language);
    const std::vector<Line> all = lines(text);

    // How many lines of the class name each term: the class's own topics.
    Bag lineCount;
    std::vector<QSet<QString>> terms;
    for (const Line &l : all) {
        const QStringList list = lemmaTerms(l.text, language);
        terms.emplace_back(list.begin(), list.end());
        for (const QString &t : terms.back())
            ++lineCount[t];
    }

    struct Candidate {
        size_t line;
        double score;
        QStringList missing; // most named in the class first
    };
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < all.size(); ++i) {
        const QSet<QString> &own = terms[i];
        // An idea of the class: a statement of two terms or more, not a
        // title, not logistics nor words to the class. Said once is enough.
        if (own.size() < 2 || isHeadingLine(all, i) || isClassTalk(all[i].text) || !layout.isContent(all[i].start, all[i].end))
            continue;
        // The notes sentence that holds most of its terms.
        const QSet<QString> *best = nullptr;
        // Starting below zero makes the first sentence the best even when it shares nothing. best
        // stays null only when the notes have no sentences, and then every term is missing.
        qsizetype most = -1;
        for (const QSet<QString> &sentence : noted) {
            qsizetype shared = 0;
            for (const QString &t : own)
                shared += sentence.contains(t);
            if (shared > most) {
                most = shared;
                best = &sentence;
            }
        }
        QStringList missing;
        double centrality = 0;
        for (const QString &t : own) {
            centrality += lineCount[t] - 1;
            if (!best || !best->contains(t)) {
                missing << t;
            }
        }
        // At least two thirds of the terms must be missing. Of five terms, three missing is not
        // enough (9 < 10) and four is (12); of two terms, both must be.
        if (missing.size() * 3 < own.size() * 2)
            continue;

        // The set has no fixed order, so ties are settled by the alphabet; the first two terms are
        // the ones named to the student.
        std::sort(missing.begin(), missing.end(), [&](const QString &a, const QString &b) {
            return lineCount[a] != lineCount[b] ? lineCount[a] > lineCount[b] : a < b;
        });
        // Four terms, all missing, on 3, 2, 1 and 1 lines: 4 + 3/√4 = 5.5.
        double score = double(missing.size()) + centrality / std::sqrt(double(own.size()));
        // Lines that say "exam" or "quiz" were already left out by isClassTalk(); this lifts those
        // with another cue, such as "esto entra", that got this far.
        if (isExamCue(all[i].text))
            score += 2.0;
        candidates.push_back({i, score, missing});
    }

    // One idea a gap, each on its own line.
    struct Gap {
        size_t first;
        size_t last;
        double score;
        QStringList missing;
    };
    // First and last are the same line here, but the code below reads them as a range with both
    // ends included.
    std::vector<Gap> merged;
    for (const Candidate &c : candidates)
        merged.push_back({c.line, c.line, c.score, c.missing});
    std::vector<size_t> order(merged.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Indexes are sorted instead of the gaps, so that after the cut to the best eight a plain sort
    // of the indexes restores the order of the class.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return merged[a].score > merged[b].score; });
    if (order.size() > 8)
        order.resize(8);
    std::sort(order.begin(), order.end());

    json::Array list;
    for (size_t k : order) {
        const Gap &g = merged[k];
        QStringList texts;
        for (size_t i = g.first; i <= g.last; ++i)
            texts << all[i].text;
        QStringList named;
        for (const QString &t : g.missing)
            if (named.size() < 2)
                named << displayOf(t, all, g.first, g.last + 1, language);
        QString why;
        if (language == Language::Spanish)
            why = named.size() == 2 ? QStringLiteral("Tus apuntes no mencionan «%1» ni «%2».").arg(named[0], named[1])
                                    : QStringLiteral("Tus apuntes no mencionan «%1».").arg(named.value(0));
        else
            why = named.size() == 2 ? QStringLiteral("Your notes do not mention “%1” or “%2”.").arg(named[0], named[1])
                                    : QStringLiteral("Your notes do not mention “%1”.").arg(named.value(0));
        json::Object gap;
        gap["point"] = json::val(texts.join(u' '));
        gap["why"] = json::val(why);
        // Cut from the reference as it stands, time mark included, whereas the point above joins
        // the texts without marks.
        gap["evidence"] = json::val(text.mid(all[g.first].start, all[g.last].end - all[g.first].start));
        list.push_back(std::move(gap));
    }
    json::Object out;
    out["gaps"] = std::move(list);
    out["notice"] = "";
    return out;
}

} // namespace study_notes
