// The quality of the offline study material, route by route, on the
// hand-marked notebooks of tests/data/study_quality (see its README): key-term
// coverage, items taken from boilerplate or logistics, slides left without an
// item, quiz distractors, answering and declining, glossary recall and
// precision, gaps in a student's notes, grading of paraphrases and traps, and
// the server time per 1,000 characters sent.
//
// STUDY_QUALITY_DUMP=<file> also writes every item made, one per line, and
// STUDY_QUALITY_SAMPLE=<n> picks n of them at random (always the same draw) for rating
// by hand.
#include "study_ask.h"
#include "study_generator.h"
#include "study_glossary.h"
#include "study_grade.h"
#include "study_notes.h"
#include "study_text.h"
#include "build_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <boost/json/parse.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

using json::Array;
using json::Object;

QString str(const json::Value *v) { return v && v->is_string() ? json::qstr(v->get_string()) : QString(); }
QString str(const Object &o, const char *key) { return str(o.if_contains(key)); }
QStringList strings(const Object &o, const char *key)
{
    QStringList out;
    if (const json::Value *v = o.if_contains(key); v && v->is_array())
        for (const json::Value &s : v->get_array())
            out << str(&s);
    return out;
}

struct Page {
    QString id;
    QString title;
    QString text;
    QStringList keyTerms;
};

struct Card {
    QString question;
    QString reference;
    std::vector<std::pair<QString, QString>> answers; // kind, text
};

struct Doc {
    QString id;
    QString kind;
    QString language;
    QString notebook;
    std::vector<Page> pages;
    QStringList noise;
    QStringList defined;
    std::vector<std::pair<QString, QStringList>> questions;
    QStringList unanswerable;
    int notesReference = -1;
    QString notesText;
    QStringList missing;
    QStringList optional;
    QStringList examCues;
    QStringList examOptional;
    std::vector<Card> grading;
    QString all() const
    {
        QStringList texts;
        for (const Page &p : pages)
            texts << p.text;
        return texts.join(u'\n');
    }
};

std::vector<Doc> corpus()
{
    std::vector<Doc> docs;
    const QDir dir(QString::fromUtf8(STUDY_QUALITY_DATA));
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        const Object o = boost::json::parse(std::string_view(bytes.constData(), size_t(bytes.size()))).as_object();
        Doc d;
        d.id = str(o, "id");
        d.kind = str(o, "kind");
        d.language = str(o, "language");
        d.notebook = str(o, "notebook");
        int n = 0;
        for (const json::Value &p : o.at("pages").as_array()) {
            const Object &po = p.as_object();
            d.pages.push_back({d.id + QStringLiteral("-p") + QString::number(++n), str(po, "title"),
                               strings(po, "lines").join(u'\n'), strings(po, "keyTerms")});
        }
        d.noise = strings(o, "noise");
        d.defined = strings(o, "defined");
        for (const json::Value &q : o.at("questions").as_array())
            d.questions.emplace_back(str(q.as_object(), "q"), strings(q.as_object(), "passages"));
        d.unanswerable = strings(o, "unanswerable");
        const Object &sn = o.at("studentNotes").as_object();
        d.notesReference = int(sn.at("reference").as_int64());
        d.notesText = str(sn, "text");
        d.missing = strings(sn, "missing");
        d.optional = strings(sn, "optional");
        d.examCues = strings(o, "examCues");
        d.examOptional = strings(o, "examOptional");
        for (const json::Value &g : o.at("grading").as_array()) {
            Card c{str(g.as_object(), "question"), str(g.as_object(), "reference"), {}};
            for (const json::Value &a : g.as_object().at("answers").as_array())
                c.answers.emplace_back(str(a.as_object(), "kind"), str(a.as_object(), "text"));
            d.grading.push_back(std::move(c));
        }
        docs.push_back(std::move(d));
    }
    return docs;
}

// ---------------------------------------------------------------- matching

QString fold(const QString &s) { return text_analysis::fold(s).simplified(); }

QStringList foldedWords(const QString &s)
{
    static const QRegularExpression nonWord(QStringLiteral("[^\\p{L}\\p{N}]+"));
    return fold(s).split(nonWord, Qt::SkipEmptyParts);
}

// "celulas" and "celula", "boundaries" and "boundary" alike.
QString singular(const QString &w)
{
    if (w.size() > 4 && w.endsWith(QLatin1String("ies")))
        return w.left(w.size() - 3) + u'y';
    if (w.size() > 4 && w.endsWith(QLatin1String("es")) && !w.endsWith(QLatin1String("ses")))
        return w.left(w.size() - 2);
    if (w.size() > 3 && w.endsWith(u's'))
        return w.left(w.size() - 1);
    return w;
}

QString wordKey(const QString &s)
{
    QStringList out;
    for (const QString &w : foldedWords(s))
        out << singular(w);
    return u' ' + out.join(u' ') + u' ';
}

// The term's words appear in the text in order, plurals aside.
bool mentions(const QString &text, const QString &term) { return wordKey(text).contains(wordKey(term)); }

const QStringList kArticles = {QStringLiteral("el"),  QStringLiteral("la"), QStringLiteral("los"),
                               QStringLiteral("las"), QStringLiteral("un"), QStringLiteral("una"),
                               QStringLiteral("the"), QStringLiteral("a"),  QStringLiteral("an")};

QString bareKey(const QString &s)
{
    QStringList ws = wordKey(s).trimmed().split(u' ', Qt::SkipEmptyParts);
    while (!ws.isEmpty() && kArticles.contains(ws.front()))
        ws.removeFirst();
    return ws.join(u' ');
}

// A quoted span and a hand-marked sentence are the same text when one holds
// the other (folded), or they share most of the marked sentence's words.
bool sameText(const QString &quote, const QString &marked)
{
    const QString a = wordKey(quote);
    const QString b = wordKey(marked);
    if (a.trimmed().isEmpty() || b.trimmed().isEmpty())
        return false;
    if (a.contains(b) || b.contains(a))
        return true;
    const QStringList mw = b.trimmed().split(u' ');
    int shared = 0;
    for (const QString &w : mw)
        shared += a.contains(u' ' + w + u' ');
    return mw.size() >= 4 && shared * 10 >= int(mw.size()) * 8;
}

bool isNoise(const QString &quote, const QStringList &noise)
{
    return std::any_of(noise.begin(), noise.end(), [&](const QString &n) { return sameText(quote, n); });
}

int contentWords(const QString &text)
{
    int n = 0;
    for (const QString &w : foldedWords(text))
        n += w.size() >= 3 && !study_text::isStopWord(w) && !w.front().isDigit();
    return n;
}

// ---------------------------------------------------------------- running

struct Timer {
    double ms = 0;
    qint64 chars = 0;
};

template <typename F>
auto timed(Timer &timer, qint64 chars, F &&f)
{
    QElapsedTimer t;
    t.start();
    auto result = f();
    timer.ms += double(t.nsecsElapsed()) / 1e6;
    timer.chars += chars;
    return result;
}

struct Dump {
    QStringList lines;
    void add(const QString &doc, const QString &route, const QString &text) { lines << doc + u'\t' + route + u'\t' + text; }
};

QString optionsText(const Object &item, QString *correct)
{
    QStringList out;
    const QString correctId = str(item, "correctOptionId");
    for (const json::Value &o : item.at("options").as_array()) {
        const QString text = str(o.as_object(), "text");
        if (str(o.as_object(), "id") == correctId) {
            if (correct)
                *correct = text;
            out << u'*' + text;
        } else {
            out << text;
        }
    }
    return out.join(QStringLiteral(" | "));
}

struct Figures {
    int keyTerms = 0, keyCovered = 0;
    int items = 0, noiseItems = 0;
    int slides = 0, slidesWithItem = 0;
    int quiz = 0, quizSound = 0, quizThree = 0, quizNoForm = 0, quizKind = 0;
    int connectQuiz = 0, connectOneRight = 0;
    int answerable = 0, rightPassage = 0, unanswerable = 0, declined = 0;
    int defined = 0, definedFound = 0, glossaryTerms = 0, glossaryRight = 0;
    int missing = 0, missingFound = 0, falseGaps = 0, notesSets = 0, worstFalseGaps = 0;
    int classTerms = 0, classCovered = 0, classItems = 0, classNoise = 0;
    int cues = 0, cuesFound = 0, cueFlags = 0, cueWrong = 0;
    int traps = 0, trapsIncorrect = 0, goods = 0, goodsCorrect = 0;
    QStringList trapsMissed, goodsMissed;
};

bool isForm(const QString &a, const QString &b)
{
    const QString x = bareKey(a).remove(u' ');
    const QString y = bareKey(b).remove(u' ');
    if (x.isEmpty() || y.isEmpty())
        return false;
    if (x.contains(y) || y.contains(x))
        return true;
    const int n = int(std::min(x.size(), y.size()));
    return n >= 6 && x.left(6) == y.left(6);
}

bool isKeyTerm(const QString &option, const QSet<QString> &keys) { return keys.contains(bareKey(option)); }

void pageRoute(const Doc &d, Figures &f, Timer &timer, Dump &dump)
{
    QSet<QString> keys;
    for (const Page &p : d.pages)
        for (const QString &t : p.keyTerms)
            keys.insert(bareKey(t));
    std::vector<QStringList> packConcepts;
    study_generator::ConnectRequest connect;
    connect.title = d.notebook;
    connect.language = QStringLiteral("source");
    connect.batch = QStringLiteral("link-1");
    std::map<QString, study_generator::ConnectRequest::Concept> concepts;
    QStringList conceptOrder;
    for (size_t i = 0; i < d.pages.size(); ++i) {
        const Page &p = d.pages[i];
        study_generator::PageRequest r;
        r.id = p.id;
        r.title = d.notebook + QStringLiteral(" › ") + p.title;
        r.text = p.text;
        r.language = QStringLiteral("source");
        r.batch = QStringLiteral("prep-1");
        if (qEnvironmentVariableIntValue("STUDY_QUALITY_NO_NOTEBOOK") == 0)
            for (const Page &o : d.pages)
                if (o.id != p.id)
                    r.notebook << o.text;
        // What the app sends along: the concepts of pages prepared before,
        // the latest first, forty at most.
        QSet<QString> seen;
        for (auto it = packConcepts.rbegin(); it != packConcepts.rend() && r.knownConcepts.size() < 40; ++it)
            for (const QString &c : *it)
                if (r.knownConcepts.size() < 40 && !seen.contains(fold(c))) {
                    seen.insert(fold(c));
                    r.knownConcepts << c;
                }
        const Object bundle = timed(timer, p.text.size(), [&] { return study_generator::pageBundle(r); });

        QString covered;
        int items = 0;
        QStringList concepts1;
        for (const char *kind : {"summary", "quiz", "cards", "mindMap"}) {
            for (const json::Value &v : bundle.at(kind).as_object().at("items").as_array()) {
                const Object &item = v.as_object();
                ++items;
                ++f.items;
                const QString evidence = str(item, "evidence");
                const bool noise = isNoise(evidence, d.noise);
                f.noiseItems += noise;
                covered += u'\n' + str(item, "heading") + u'\n' + strings(item, "keyPoints").join(u'\n') + u'\n'
                           + str(item, "question") + u'\n' + str(item, "answer");
                if ((QByteArray(kind) == "summary" || QByteArray(kind) == "mindMap") && !str(item, "heading").isEmpty())
                    concepts1 << str(item, "heading");
                QString line = str(item, "heading") + QStringLiteral(" || ") + str(item, "question")
                               + QStringLiteral(" || ") + str(item, "answer") + str(item, "body");
                if (QByteArray(kind) == "quiz") {
                    QString answer;
                    const QString options = optionsText(item, &answer);
                    covered += u'\n' + answer;
                    line += QStringLiteral(" || ") + options;
                    ++f.quiz;
                    QStringList others;
                    for (const json::Value &o : item.at("options").as_array())
                        if (str(o.as_object(), "text") != answer)
                            others << str(o.as_object(), "text");
                    const bool three = others.size() == 3;
                    const bool noForm = std::none_of(others.begin(), others.end(),
                                                     [&](const QString &o) { return isForm(o, answer); });
                    const bool kind1 = isKeyTerm(answer, keys)
                                       && std::all_of(others.begin(), others.end(),
                                                      [&](const QString &o) { return isKeyTerm(o, keys); });
                    f.quizThree += three;
                    f.quizNoForm += noForm;
                    f.quizKind += kind1;
                    f.quizSound += three && noForm && kind1;
                }
                dump.add(d.id, QString::fromLatin1(kind) + u'\t' + p.title + (noise ? QStringLiteral(" [noise]") : QString()),
                         line + QStringLiteral(" || «") + evidence + QStringLiteral("»"));
            }
        }
        for (const QString &t : p.keyTerms) {
            ++f.keyTerms;
            f.keyCovered += mentions(covered, t);
            if (!mentions(covered, t))
                dump.add(d.id, QStringLiteral("uncovered\t") + p.title, t);
        }
        // A slide of eight content words or more, not counting its logistics.
        QString content = p.text;
        for (const QString &n : d.noise)
            content.remove(n);
        if (d.kind == QLatin1String("deck") && contentWords(content) >= 8) {
            ++f.slides;
            f.slidesWithItem += items > 0;
        }
        packConcepts.push_back(concepts1);
        for (const QString &c : concepts1) {
            const QString key = fold(c);
            if (!concepts.count(key)) {
                concepts[key].label = c;
                conceptOrder << key;
            }
            if (!concepts[key].pages.contains(p.id))
                concepts[key].pages << p.id;
        }
        connect.sources.push_back({p.id, d.notebook + QStringLiteral(" › ") + p.title, p.text});
    }

    // The notebook's connections, from the concepts of its pages as the app
    // gathers them (those of most pages first).
    std::stable_sort(conceptOrder.begin(), conceptOrder.end(), [&](const QString &a, const QString &b) {
        return concepts[a].pages.size() > concepts[b].pages.size();
    });
    for (qsizetype i = 0; i < conceptOrder.size() && i < 60; ++i)
        connect.concepts.push_back(concepts[conceptOrder[i]]);
    if (connect.sources.size() < 2)
        return;
    const Object links = timed(timer, 0, [&] { return study_generator::connections(connect); });
    QHash<QString, QString> textOf;
    for (const Page &p : d.pages)
        textOf.insert(p.id, p.text);
    for (const json::Value &v : links.at("quiz").as_array()) {
        const Object &item = v.as_object();
        ++f.connectQuiz;
        const QStringList ids = strings(item, "sourceIds");
        int right = 0;
        for (const json::Value &o : item.at("options").as_array()) {
            const QString text = str(o.as_object(), "text");
            bool onAll = !ids.isEmpty();
            for (const QString &id : ids)
                onAll = onAll && mentions(textOf.value(id), text);
            right += onAll;
        }
        f.connectOneRight += right == 1;
        dump.add(d.id, QStringLiteral("connect"),
                 str(item, "question") + QStringLiteral(" || ") + optionsText(item, nullptr) + QStringLiteral(" (right on both: ")
                     + QString::number(right) + u')');
    }
}

void askRoute(const Doc &d, Figures &f, Timer &timer, Dump &dump)
{
    std::vector<study_ask::Source> sources;
    qint64 chars = 0;
    for (const Page &p : d.pages) {
        sources.push_back({p.id, d.notebook + QStringLiteral(" › ") + p.title, p.text});
        chars += p.text.size();
    }
    const text_analysis::Language language =
        d.language == QLatin1String("es") ? text_analysis::Language::Spanish : text_analysis::Language::English;
    const auto ask = [&](const QString &q) {
        return timed(timer, chars, [&] { return study_ask::answer(q, sources, language); });
    };
    for (const auto &[q, passages] : d.questions) {
        ++f.answerable;
        const Object a = ask(q);
        bool right = false;
        QStringList cited;
        if (a.at("found").as_bool())
            for (const json::Value &c : a.at("citations").as_array()) {
                const QString text = str(c.as_object(), "text");
                cited << text;
                right = right || std::any_of(passages.begin(), passages.end(),
                                             [&](const QString &p) { return sameText(text, p); });
            }
        f.rightPassage += right;
        dump.add(d.id, QStringLiteral("ask\t") + (right ? QStringLiteral("right") : QStringLiteral("WRONG")),
                 q + QStringLiteral(" -> ") + cited.join(QStringLiteral(" / ")));
    }
    for (const QString &q : d.unanswerable) {
        ++f.unanswerable;
        const Object a = ask(q);
        const bool declined = !a.at("found").as_bool();
        f.declined += declined;
        QStringList cited;
        for (const json::Value &c : a.at("citations").as_array())
            cited << str(c.as_object(), "text");
        dump.add(d.id, QStringLiteral("ask-none\t") + (declined ? QStringLiteral("declined") : QStringLiteral("ANSWERED")),
                 q + QStringLiteral(" -> ") + cited.join(QStringLiteral(" / ")));
    }
}

void glossaryRoute(const Doc &d, Figures &f, Timer &timer, Dump &dump)
{
    std::vector<study_glossary::Part> parts;
    qint64 chars = 0;
    for (const Page &p : d.pages) {
        parts.push_back({p.id, p.title, p.text});
        chars += p.text.size();
    }
    const Object g = timed(timer, chars, [&] { return study_glossary::terms(parts); });
    QSet<QString> found;
    for (const json::Value &v : g.at("terms").as_array()) {
        const QString term = str(v.as_object(), "term");
        const QString key = bareKey(term);
        const bool right = std::any_of(d.defined.begin(), d.defined.end(),
                                       [&](const QString &t) { return bareKey(t) == key; });
        ++f.glossaryTerms;
        f.glossaryRight += right;
        found.insert(key);
        dump.add(d.id, QStringLiteral("glossary\t") + (right ? QStringLiteral("right") : QStringLiteral("NOT MARKED")),
                 term + QStringLiteral(": ") + str(v.as_object(), "definition"));
    }
    for (const QString &t : d.defined) {
        ++f.defined;
        f.definedFound += found.contains(bareKey(t));
    }
}

text_analysis::Language languageOf(const Doc &d)
{
    return d.language == QLatin1String("es") ? text_analysis::Language::Spanish : text_analysis::Language::English;
}

void gapsRoute(const Doc &d, Figures &f, Timer &timer, Dump &dump)
{
    const QString reference = d.notesReference < 0 ? d.all() : d.pages[size_t(d.notesReference)].text;
    const study_notes::Source notes{d.id + QStringLiteral("-notes"), QStringLiteral("Apuntes"), d.notesText};
    const study_notes::Source ref{d.id + QStringLiteral("-ref"), QStringLiteral("Clase"), reference};
    const Object g = timed(timer, reference.size() + d.notesText.size(),
                           [&] { return study_notes::gaps(notes, ref, languageOf(d)); });
    QSet<int> hit;
    int falseGaps = 0;
    for (const json::Value &v : g.at("gaps").as_array()) {
        const QString evidence = str(v.as_object(), "evidence");
        bool matched = false;
        for (qsizetype m = 0; m < d.missing.size(); ++m)
            if (sameText(evidence, d.missing[m])) {
                hit.insert(int(m));
                matched = true;
            }
        const bool optional = std::any_of(d.optional.begin(), d.optional.end(),
                                          [&](const QString &o) { return sameText(evidence, o); });
        falseGaps += !matched && !optional;
        dump.add(d.id, QStringLiteral("gap\t") + (matched ? QStringLiteral("right") : optional ? QStringLiteral("optional") : QStringLiteral("FALSE")),
                 evidence);
    }
    ++f.notesSets;
    f.missing += int(d.missing.size());
    f.missingFound += int(hit.size());
    f.falseGaps += falseGaps;
    f.worstFalseGaps = std::max(f.worstFalseGaps, falseGaps);
}

void notesRoute(const Doc &d, Figures &f, Timer &timer, Dump &dump)
{
    const Page &p = d.pages.front();
    const study_notes::Source source{p.id, p.title, p.text};
    const Object n = timed(timer, p.text.size(), [&] { return study_notes::notes(source, languageOf(d)); });
    QString covered;
    const auto item = [&](const QString &list, const Object &o, bool counts) {
        const QString evidence = str(o, "evidence");
        const bool noise = isNoise(evidence, d.noise);
        if (counts) {
            ++f.classItems;
            f.classNoise += noise;
        }
        dump.add(d.id, QStringLiteral("notes-") + list + (noise ? QStringLiteral(" [noise]") : QString()),
                 str(o, "text") + str(o, "term") + QStringLiteral(" || ") + str(o, "definition") + QStringLiteral(" «")
                     + evidence + QStringLiteral("»"));
    };
    for (const json::Value &s : n.at("sections").as_array()) {
        covered += u'\n' + str(s.as_object(), "heading");
        for (const json::Value &pt : s.as_object().at("points").as_array()) {
            covered += u'\n' + str(pt.as_object(), "text");
            item(QStringLiteral("point"), pt.as_object(), true);
        }
    }
    for (const json::Value &k : n.at("keyTerms").as_array()) {
        covered += u'\n' + str(k.as_object(), "term");
        item(QStringLiteral("term"), k.as_object(), false);
    }
    for (const json::Value &t : n.at("tasks").as_array())
        item(QStringLiteral("task"), t.as_object(), false);
    QSet<int> cuesHit;
    for (const json::Value &e : n.at("examFlags").as_array()) {
        const QString evidence = str(e.as_object(), "evidence");
        ++f.cueFlags;
        bool right = false;
        for (qsizetype c = 0; c < d.examCues.size(); ++c)
            if (sameText(evidence, d.examCues[c])) {
                cuesHit.insert(int(c));
                right = true;
            }
        const bool optional = std::any_of(d.examOptional.begin(), d.examOptional.end(),
                                          [&](const QString &o) { return sameText(evidence, o); });
        f.cueWrong += !right && !optional;
        item(QStringLiteral("exam"), e.as_object(), false);
    }
    f.cues += int(d.examCues.size());
    f.cuesFound += int(cuesHit.size());
    for (const QString &t : p.keyTerms) {
        ++f.classTerms;
        f.classCovered += mentions(covered, t);
    }
}

void gradeRoute(const Doc &d, Figures &f, Timer &timer, Dump &dump)
{
    int n = 0;
    for (const Card &c : d.grading) {
        for (const auto &[kind, text] : c.answers) {
            const study_grade::Answer a{QStringLiteral("q%1").arg(n++), c.question, c.reference, text};
            const Object r = timed(timer, c.reference.size() + text.size(),
                                   [&] { return study_grade::grade(a, languageOf(d)); });
            const QString verdict = str(r, "verdict");
            const bool good = kind == QLatin1String("right") || kind == QLatin1String("paraphrase");
            const QString line = kind + QStringLiteral(" -> ") + verdict + QStringLiteral(": ") + text;
            if (good) {
                ++f.goods;
                f.goodsCorrect += verdict == QLatin1String("correct");
                if (verdict != QLatin1String("correct"))
                    f.goodsMissed << line;
            } else {
                ++f.traps;
                f.trapsIncorrect += verdict == QLatin1String("incorrect");
                if (verdict != QLatin1String("incorrect"))
                    f.trapsMissed << line;
            }
            dump.add(d.id, QStringLiteral("grade"), line + QStringLiteral(" || ") + str(r, "feedback"));
        }
    }
}

double pct(int a, int b) { return b == 0 ? 100.0 : 100.0 * a / b; }

void BM_StudyQuality(benchmark::State &state)
{
    const std::vector<Doc> docs = corpus();
    Figures f;
    Timer timer;
    Dump dump;
    for (auto _ : state) {
        f = Figures();
        timer = Timer();
        dump = Dump();
        for (const Doc &d : docs) {
            if (d.kind != QLatin1String("transcript"))
                pageRoute(d, f, timer, dump);
            else
                notesRoute(d, f, timer, dump);
            askRoute(d, f, timer, dump);
            glossaryRoute(d, f, timer, dump);
            gapsRoute(d, f, timer, dump);
            gradeRoute(d, f, timer, dump);
        }
    }
    state.counters["docs"] = double(docs.size());
    state.counters["page_keyterm_coverage_%"] = pct(f.keyCovered, f.keyTerms);
    state.counters["page_items"] = f.items;
    state.counters["page_noise_items_%"] = pct(f.noiseItems, f.items);
    state.counters["page_slides_with_item_%"] = pct(f.slidesWithItem, f.slides);
    state.counters["quiz_items"] = f.quiz;
    state.counters["quiz_sound_%"] = pct(f.quizSound, f.quiz);
    state.counters["quiz_three_distractors_%"] = pct(f.quizThree, f.quiz);
    state.counters["quiz_no_form_of_answer_%"] = pct(f.quizNoForm, f.quiz);
    state.counters["quiz_options_key_terms_%"] = pct(f.quizKind, f.quiz);
    state.counters["connect_quiz_items"] = f.connectQuiz;
    state.counters["connect_one_right_%"] = pct(f.connectOneRight, f.connectQuiz);
    state.counters["ask_right_passage_%"] = pct(f.rightPassage, f.answerable);
    state.counters["ask_unanswerable_declined_%"] = pct(f.declined, f.unanswerable);
    state.counters["glossary_recall_%"] = pct(f.definedFound, f.defined);
    state.counters["glossary_precision_%"] = pct(f.glossaryRight, f.glossaryTerms);
    state.counters["gaps_found_%"] = pct(f.missingFound, f.missing);
    state.counters["gaps_false_per_set"] = f.notesSets ? double(f.falseGaps) / f.notesSets : 0.0;
    state.counters["gaps_false_worst_set"] = f.worstFalseGaps;
    state.counters["notes_keyterm_coverage_%"] = pct(f.classCovered, f.classTerms);
    state.counters["notes_noise_points_%"] = pct(f.classNoise, f.classItems);
    state.counters["notes_exam_cues_found_%"] = pct(f.cuesFound, f.cues);
    state.counters["notes_exam_flags_wrong"] = f.cueWrong;
    state.counters["grade_traps_incorrect_%"] = pct(f.trapsIncorrect, f.traps);
    state.counters["grade_paraphrases_correct_%"] = pct(f.goodsCorrect, f.goods);
    state.counters["ms_per_1000_chars"] = timer.chars ? timer.ms * 1000.0 / double(timer.chars) : 0.0;

    const QByteArray dumpPath = qgetenv("STUDY_QUALITY_DUMP");
    if (!dumpPath.isEmpty()) {
        QFile out(QString::fromLocal8Bit(dumpPath));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QTextStream ts(&out);
            for (const QString &l : dump.lines)
                ts << l << u'\n';
            ts << "\n# grading answers not marked as they should be\n";
            for (const QString &l : f.trapsMissed + f.goodsMissed)
                ts << l << u'\n';
            const int sample = qEnvironmentVariableIntValue("STUDY_QUALITY_SAMPLE");
            if (sample > 0) {
                QStringList rated;
                for (const QString &l : dump.lines) {
                    const QString route = l.section(u'\t', 1, 1);
                    if (route == QLatin1String("quiz") || route == QLatin1String("cards"))
                        rated << l;
                }
                std::mt19937 random(20261216);
                std::shuffle(rated.begin(), rated.end(), random);
                ts << "\n# " << sample << " quiz and card items drawn at random\n";
                for (qsizetype i = 0; i < rated.size() && i < sample; ++i)
                    ts << rated[i] << u'\n';
            }
        }
    }
}
BENCHMARK(BM_StudyQuality)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
