/*
 * Loads marked documents from JSON and measures generated study material against their marks. load
 * makes the Docs; each score function compares one piece of material with its Doc, adds to the
 * counts in a shared Figures and writes readable lines to a shared Dump. The counts only
 * accumulate, so the score functions can run in any order and as often as needed, and printTable
 * turns them into shares at the end. Texts are mostly compared as keys of folded, singular words,
 * so that punctuation, plurals and leading articles do not matter.
 */
#include "support/study_quality_set.h"

#include "study/study_validation.h"
#include "text/text_analysis.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <random>

namespace study_quality_set {

using json::Array;
using json::Object;

namespace {

// Takes a null pointer, so the result of if_contains can be passed straight in. A missing or
// non-string value reads as empty.
QString str(const json::Value *v) { return v && v->is_string() ? json::qstr(v->get_string()) : QString(); }
QString str(const Object &o, const char *key) { return str(o.if_contains(key)); }
// A missing key or a value that is no array gives an empty list. An element that is no string
// becomes an empty entry, so positions are kept.
QStringList strings(const Object &o, const char *key)
{
    QStringList out;
    if (const json::Value *v = o.if_contains(key); v && v->is_array())
        for (const json::Value &s : v->get_array())
            out << str(&s);
    return out;
}

QStringList foldedWords(const QString &s)
{
    // Splits at every run of characters that are neither letters nor digits; static, so the
    // pattern is compiled once.
    static const QRegularExpression nonWord(QStringLiteral("[^\\p{L}\\p{N}]+"));
    return fold(s).split(nonWord, Qt::SkipEmptyParts);
}

// "celulas" and "celula", "boundaries" and "boundary" alike.
QString singular(const QString &w)
{
    // The order matters: "ies" also ends in "es", and "es" in "s". "boundaries" takes the first
    // rule, "funciones" the second and gives "funcion". "clases" is held back from the second by
    // its "ses" and gives "clase" by the third. The length limits leave short words such as "gas"
    // alone.
    if (w.size() > 4 && w.endsWith(QLatin1String("ies")))
        return w.left(w.size() - 3) + u'y';
    if (w.size() > 4 && w.endsWith(QLatin1String("es")) && !w.endsWith(QLatin1String("ses")))
        return w.left(w.size() - 2);
    if (w.size() > 3 && w.endsWith(u's'))
        return w.left(w.size() - 1);
    return w;
}

// The space at each end lets a plain contains() match whole words only: " sol " is not found in "
// termosolar ". A text without words gives two spaces, so callers trim before testing for empty.
QString wordKey(const QString &s)
{
    QStringList out;
    for (const QString &w : foldedWords(s))
        out << singular(w);
    return u' ' + out.join(u' ') + u' ';
}

// Compared after singular() has run. None of these is longer than three letters, so they pass
// through it unchanged and can be listed as written.
const QStringList kArticles = {QStringLiteral("el"),  QStringLiteral("la"), QStringLiteral("los"),
                               QStringLiteral("las"), QStringLiteral("un"), QStringLiteral("una"),
                               QStringLiteral("the"), QStringLiteral("a"),  QStringLiteral("an")};

bool isNoise(const QString &quote, const QStringList &noise)
{
    return std::any_of(noise.begin(), noise.end(), [&](const QString &n) { return sameText(quote, n); });
}

// A text that is a label, or opens with one followed by a colon or nothing
// ("Solución: v = 5 m/s", "Paso 2"), bullets aside.
bool isLabelText(const QString &text, const QStringList &labels)
{
    QString t = text.trimmed();
    // Drops bullets, dashes and other signs in front, so "- Paso 2" is tested as "Paso 2".
    while (!t.isEmpty() && !t.front().isLetterOrNumber())
        t.remove(0, 1);
    const QString folded = fold(t);
    for (const QString &label : labels) {
        const QString l = fold(label);
        // An empty label would equal an empty text.
        if (l.isEmpty())
            continue;
        // The second test also lets a leading article or a plural differ.
        if (folded == l || bareKey(t) == bareKey(label))
            return true;
        // The colon must follow the label at once: "Solución: v = 5 m/s" matches, "Solución de la
        // ecuación" does not. The size test guards the index.
        if (folded.startsWith(l) && folded.size() > l.size() && folded[l.size()] == u':')
            return true;
    }
    return false;
}

// The cells of the document's table rows ("a | b | c").
QSet<QString> cellsOf(const Doc &d)
{
    // Cells are stored as bareKey values, so lookups must use bareKey too. Cells without a word,
    // or with nothing but articles, are left out.
    QSet<QString> cells;
    for (const Page &p : d.pages)
        for (const QString &line : p.text.split(u'\n'))
            if (line.contains(QLatin1String(" | ")))
                for (const QString &cell : line.split(QLatin1String(" | ")))
                    if (!bareKey(cell).isEmpty())
                        cells.insert(bareKey(cell));
    return cells;
}

// Joins the options with a star before the correct one. `correct` may be null, and it is left
// untouched when no option has the correct id. at() throws if the item has no options.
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

// Counts words of three characters or more that do not begin with a digit, so numbers and most
// short function words stay out.
int contentWords(const QString &text)
{
    int n = 0;
    for (const QString &w : foldedWords(text))
        n += w.size() >= 3 && !w.front().isDigit();
    return n;
}

// Nothing to measure counts as fully met, which also avoids a division by zero. The table prints
// the counts next to the share, so such a row reads "100.0 % (0 of 0)".
double pct(int a, int b) { return b == 0 ? 100.0 : 100.0 * a / b; }

} // namespace

QString Doc::all() const
{
    QStringList texts;
    for (const Page &p : pages)
        texts << p.text;
    return texts.join(u'\n');
}

// Files are read in name order, which keeps documents and dump lines in a steady order. A file
// that cannot be opened is skipped, but one that is not valid JSON, or has no "pages", throws out
// of the function. A folder without JSON files gives an empty list.
std::vector<Doc> load(const QString &folder)
{
    std::vector<Doc> docs;
    const QDir dir(folder);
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
            // Page ids count from 1: the first page of "bio" is "bio-p1". The lines are joined by
            // newlines because cellsOf splits the text there again.
            d.pages.push_back({d.id + QStringLiteral("-p") + QString::number(++n), str(po, "title"),
                               strings(po, "lines").join(u'\n'), strings(po, "keyTerms")});
        }
        d.noise = strings(o, "noise");
        d.labels = strings(o, "labels");
        d.defined = strings(o, "defined");
        if (const json::Value *qs = o.if_contains("questions"); qs && qs->is_array())
            for (const json::Value &q : qs->get_array())
                d.questions.emplace_back(str(q.as_object(), "q"), strings(q.as_object(), "passages"));
        d.unanswerable = strings(o, "unanswerable");
        if (const json::Value *sn = o.if_contains("studentNotes"); sn && sn->is_object()) {
            const Object &notes = sn->get_object();
            // Without a reference the value is -1. to_number takes whole and fractional numbers
            // alike, and the cast drops the fraction.
            d.notesReference = notes.contains("reference") ? int(notes.at("reference").to_number<double>()) : -1;
            d.notesText = str(notes, "text");
            d.missing = strings(notes, "missing");
            d.optional = strings(notes, "optional");
        }
        d.examCues = strings(o, "examCues");
        d.examOptional = strings(o, "examOptional");
        if (const json::Value *gs = o.if_contains("grading"); gs && gs->is_array())
            for (const json::Value &g : gs->get_array()) {
                Card c{str(g.as_object(), "question"), str(g.as_object(), "reference"), {}};
                // The grading list is optional, but a card in it must have its answers, or at()
                // throws.
                for (const json::Value &a : g.as_object().at("answers").as_array())
                    c.answers.emplace_back(str(a.as_object(), "kind"), str(a.as_object(), "text"));
                d.grading.push_back(std::move(c));
            }
        docs.push_back(std::move(d));
    }
    return docs;
}

QString fold(const QString &s) { return text_analysis::fold(s).simplified(); }

// Matches whole words in sequence, singular and plural alike: "las células animales" mentions
// "célula". A term without words is not found in a text that has some.
bool mentions(const QString &text, const QString &term) { return wordKey(text).contains(wordKey(term)); }

// Only leading articles go; those further in stay. A text made of nothing but articles gives an
// empty key, which callers have to expect.
QString bareKey(const QString &s)
{
    QStringList ws = wordKey(s).trimmed().split(u' ', Qt::SkipEmptyParts);
    while (!ws.isEmpty() && kArticles.contains(ws.front()))
        ws.removeFirst();
    return ws.join(u' ');
}

// The arguments are not interchangeable: when neither text contains the other, the marked text's
// words are looked up in the quote, not the reverse.
bool sameText(const QString &quote, const QString &marked)
{
    const QString a = wordKey(quote);
    const QString b = wordKey(marked);
    // Two texts without words would otherwise contain each other and count as the same.
    if (a.trimmed().isEmpty() || b.trimmed().isEmpty())
        return false;
    // A quote cut shorter than the mark, or running on past it, still matches.
    if (a.contains(b) || b.contains(a))
        return true;
    const QStringList mw = b.trimmed().split(u' ');
    int shared = 0;
    for (const QString &w : mw)
        shared += a.contains(u' ' + w + u' ');
    // Allows a quote with a few words changed, in any order. Four words must all be present (30 is
    // below 32), five need four (40 against 40), ten need eight. Marks of fewer than four words
    // match by containment only.
    return mw.size() >= 4 && shared * 10 >= int(mw.size()) * 8;
}

bool isForm(const QString &a, const QString &b)
{
    // Without spaces, a term written as one word and as two compares alike.
    const QString x = bareKey(a).remove(u' ');
    const QString y = bareKey(b).remove(u' ');
    if (x.isEmpty() || y.isEmpty())
        return false;
    // One inside the other: a word of three letters only as a whole word
    // ("sol" is no form of "centrales termosolares").
    const QString wx = u' ' + bareKey(a) + u' ', wy = u' ' + bareKey(b) + u' ';
    if (wx.contains(wy) || wy.contains(wx) || (std::min(x.size(), y.size()) >= 4 && (x.contains(y) || y.contains(x))))
        return true;
    // Word by word: each pair of words the same or sharing six letters
    // ("fotosíntesis", "fotosintética"). Two phrases of one head that differ
    // in another word ("enlace iónico", "enlace covalente") are two terms of
    // one run, not forms of one.
    const QStringList xs = bareKey(a).split(u' ', Qt::SkipEmptyParts);
    const QStringList ys = bareKey(b).split(u' ', Qt::SkipEmptyParts);
    if (xs.size() != ys.size())
        return false;
    // Words shorter than six letters must be equal, so "masa" and "mapa" are not forms of each
    // other.
    for (qsizetype i = 0; i < xs.size(); ++i)
        if (xs[i] != ys[i] && (std::min(xs[i].size(), ys[i].size()) < 6 || xs[i].left(6) != ys[i].left(6)))
            return false;
    return true;
}

void Dump::add(const QString &doc, const QString &route, const QString &page, const QString &text)
{
    // sample reads the route back as the second tab-separated field, so `doc` and `route` must not
    // contain tabs.
    lines << doc + u'\t' + route + u'\t' + page + u'\t' + text;
}

// Shuffles only the quiz and card lines, so the other routes are never drawn. The same seed on the
// same dump gives the same choice with one standard library. When fewer than n lines qualify, all
// of them are returned.
QStringList Dump::sample(int n, unsigned seed) const
{
    QStringList rated;
    for (const QString &l : lines) {
        const QString route = l.section(u'\t', 1, 1);
        if (route == QLatin1String("quiz") || route == QLatin1String("cards") || route == QLatin1String("link-quiz")
            || route == QLatin1String("link-cards"))
            rated << l;
    }
    std::mt19937 random(seed);
    std::shuffle(rated.begin(), rated.end(), random);
    return rated.mid(0, n);
}

void scorePage(const Doc &d, const Page &p, const Object &bundle, Figures &f, Dump &dump, const QString &sent)
{
    // Key terms come from the whole document, since a distractor may be a key term of another
    // page.
    QSet<QString> keys;
    for (const Page &page : d.pages)
        for (const QString &t : page.keyTerms)
            keys.insert(bareKey(t));
    const QSet<QString> cells = cellsOf(d);
    const QString own = d.all();
    // Quotes are checked against the text that was sent, when the caller gives one. The test is
    // isNull, so an empty but non-null `sent` still replaces the page text.
    const QString normalisedPage = study_validation::normalizeEvidence(sent.isNull() ? p.text : sent);
    QString covered;
    int items = 0;
    for (const char *kind : {"summary", "quiz", "cards", "mindMap"}) {
        const json::Value *result = bundle.if_contains(kind);
        // A kind that is missing from the bundle is skipped, while one that is present must have
        // "items".
        if (!result || !result->is_object())
            continue;
        for (const json::Value &v : result->get_object().at("items").as_array()) {
            const Object &item = v.as_object();
            ++items;
            ++f.items;
            const QString evidence = str(item, "evidence");
            ++f.verbatimChecked;
            const bool verbatim = normalisedPage.contains(study_validation::normalizeEvidence(evidence));
            f.verbatimBroken += !verbatim;
            const bool noise = isNoise(evidence, d.noise);
            const bool label = isLabelText(evidence, d.labels) || isLabelText(str(item, "heading"), d.labels)
                               || isLabelText(str(item, "answer"), d.labels);
            f.noiseItems += noise;
            // An item that is both noise and label counts only as noise here, though its dump line
            // shows both marks.
            f.labelItems += label && !noise;
            // Gathers what the key terms below are looked for in: heading, key points, question
            // and answer. The body and the evidence are left out, so a term that appears only
            // there stays uncovered.
            covered += u'\n' + str(item, "heading") + u'\n' + strings(item, "keyPoints").join(u'\n') + u'\n'
                       + str(item, "question") + u'\n' + str(item, "answer");
            QString line = str(item, "heading") + QStringLiteral(" || ") + str(item, "question") + QStringLiteral(" || ")
                           + str(item, "answer") + str(item, "body");
            QStringList marks;
            if (!verbatim)
                marks << QStringLiteral("NOT VERBATIM");
            if (noise)
                marks << QStringLiteral("noise");
            if (label)
                marks << QStringLiteral("label");
            // Wrapped in QByteArray because comparing two char pointers would compare addresses.
            if (QByteArray(kind) == "quiz") {
                QString answer;
                const QString options = optionsText(item, &answer);
                // A quiz item holds its answer among the options, so the correct one is added to
                // the covered text here.
                covered += u'\n' + answer;
                line += QStringLiteral(" || ") + options;
                ++f.quiz;
                QStringList others;
                // Sorted out by text, not by id: an option that repeats the answer's wording is no
                // distractor, and leaving it out can bring the item below three.
                for (const json::Value &o : item.at("options").as_array())
                    if (str(o.as_object(), "text") != answer)
                        others << str(o.as_object(), "text");
                bool labelled = false, cell = false, otherDoc = false, form = false;
                for (const QString &o : others) {
                    labelled = labelled || isLabelText(o, d.labels);
                    // A table cell that is also a key term is a fair distractor and is not
                    // counted.
                    cell = cell || (cells.contains(bareKey(o)) && !keys.contains(bareKey(o)));
                    // bareKey drops the leading article, so "la membrana" is found where the
                    // document only has "membrana".
                    otherDoc = otherDoc || !mentions(own, bareKey(o));
                    form = form || isForm(o, answer);
                }
                // Each flag adds at most one per item, however many distractors raise it.
                // quizLabel includes the table-cell items; quizCell is the part of it that comes
                // from cells.
                f.quizLabel += labelled || cell;
                f.quizCell += cell;
                f.quizOtherDoc += otherDoc;
                f.quizForm += form;
                f.quizUnder3 += others.size() < 3;
                if (labelled || cell)
                    marks << QStringLiteral("label distractor");
                if (otherDoc)
                    marks << QStringLiteral("other-document distractor");
            }
            dump.add(d.id, QString::fromLatin1(kind), p.title + (marks.isEmpty() ? QString() : QStringLiteral(" [") + marks.join(QStringLiteral(", ")) + u']'),
                     line + QStringLiteral(" || «") + evidence + QStringLiteral("»"));
        }
    }
    // Only this page's own key terms are asked of its material, unlike the document-wide set
    // above.
    for (const QString &t : p.keyTerms) {
        ++f.keyTerms;
        f.keyCovered += mentions(covered, t);
        if (!mentions(covered, t))
            dump.add(d.id, QStringLiteral("uncovered"), p.title, t);
    }
    // A page of eight content words or more, not counting its noise.
    QString content = p.text;
    for (const QString &n : d.noise)
        content.remove(n);
    // Shorter pages stay out of both counts, so a title page without items does not lower the
    // share.
    if (contentWords(content) >= 8) {
        ++f.pages;
        f.pagesWithItem += items > 0;
    }
}

void scoreConnections(const Doc &d, const Array &quiz, const Array &cards,
                      const std::function<QString(const QString &)> &textOf, Figures &f, Dump &dump)
{
    // A question is about pages when it contains "›" or a page title right after an opening
    // quotation mark.
    const auto aboutPages = [&](const QString &question) {
        return question.contains(u'›')
               || std::any_of(d.pages.begin(), d.pages.end(), [&](const Page &p) {
                      return question.contains(u'«' + p.title) || question.contains(u'“' + p.title);
                  });
    };
    for (const json::Value &v : quiz) {
        const Object &item = v.as_object();
        ++f.connectQuiz;
        const QStringList ids = strings(item, "sourceIds");
        int right = 0;
        // An option is right when every source page mentions it. With two sources, an option found
        // on only one of them does not count, and the item passes when exactly one option is on
        // both.
        for (const json::Value &o : item.at("options").as_array()) {
            const QString text = str(o.as_object(), "text");
            // Without source ids the loop would leave every option right, so the start value is
            // false then.
            bool onAll = !ids.isEmpty();
            for (const QString &id : ids)
                onAll = onAll && mentions(textOf(id), text);
            right += onAll;
        }
        f.connectOneRight += right == 1;
        // The same counter takes quiz items here and cards below.
        f.connectPageCards += aboutPages(str(item, "question"));
        dump.add(d.id, QStringLiteral("link-quiz"), ids.join(u','),
                 str(item, "question") + QStringLiteral(" || ") + optionsText(item, nullptr)
                     + QStringLiteral(" (right on the pages: ") + QString::number(right) + QStringLiteral(") || «")
                     + str(item, "evidence") + QStringLiteral("»"));
    }
    for (const json::Value &v : cards) {
        const Object &item = v.as_object();
        ++f.connectCards;
        f.connectPageCards += aboutPages(str(item, "question"));
        dump.add(d.id, QStringLiteral("link-cards"), strings(item, "sourceIds").join(u','),
                 str(item, "heading") + QStringLiteral(" || ") + str(item, "question") + QStringLiteral(" || ")
                     + str(item, "answer") + QStringLiteral(" || «") + str(item, "evidence") + QStringLiteral("»"));
    }
}

void scoreAsk(const Doc &d, const QString &q, const QStringList &passages, const Object *result, Figures &f,
              Dump &dump)
{
    // A null result stands for a question where nothing was sent, and it reads as not found. So
    // does a "found" that is missing or no boolean.
    const bool found = result && result->contains("found") && result->at("found").is_bool() && result->at("found").as_bool();
    QStringList cited;
    bool right = false;
    if (found)
        if (const json::Value *list = result->if_contains("citations"); list && list->is_array())
            for (const json::Value &c : list->get_array()) {
                const QString text = str(c.as_object(), "text");
                cited << text;
                // One citation that matches one of the passages is enough, whatever else is cited.
                right = right || std::any_of(passages.begin(), passages.end(),
                                             [&](const QString &p) { return sameText(text, p); });
            }
    // An empty list of passages marks a question the document cannot answer. There the good
    // outcome is not found, and a null result counts as declined as well.
    if (!passages.isEmpty()) {
        ++f.answerable;
        f.rightPassage += right;
        dump.add(d.id, QStringLiteral("ask"), right ? QStringLiteral("right") : QStringLiteral("WRONG"),
                 q + QStringLiteral(" -> ") + (result ? cited.join(QStringLiteral(" / ")) : QStringLiteral("(nothing sent)")));
    } else {
        ++f.unanswerable;
        f.declined += !found;
        dump.add(d.id, QStringLiteral("ask-none"), found ? QStringLiteral("ANSWERED") : QStringLiteral("declined"),
                 q + QStringLiteral(" -> ") + cited.join(QStringLiteral(" / ")));
    }
}

// Gathers precision and recall together. With 4 marked terms and 5 returned, 3 of them right,
// precision is 3 of 5 and recall 3 of 4. A term returned twice counts twice for precision but once
// for recall, because `found` is a set.
void scoreGlossary(const Doc &d, const Array &terms, Figures &f, Dump &dump)
{
    QSet<QString> found;
    for (const json::Value &v : terms) {
        const QString term = str(v.as_object(), "term");
        const QString key = bareKey(term);
        const bool right = std::any_of(d.defined.begin(), d.defined.end(),
                                       [&](const QString &t) { return bareKey(t) == key; });
        const bool label = isLabelText(term, d.labels);
        ++f.glossaryTerms;
        f.glossaryRight += right;
        f.glossaryLabels += label;
        found.insert(key);
        dump.add(d.id, QStringLiteral("glossary"),
                 right ? QStringLiteral("right") : label ? QStringLiteral("LABEL") : QStringLiteral("NOT MARKED"),
                 term + QStringLiteral(": ") + str(v.as_object(), "definition"));
    }
    for (const QString &t : d.defined) {
        ++f.defined;
        f.definedFound += found.contains(bareKey(t));
        if (!found.contains(bareKey(t)))
            dump.add(d.id, QStringLiteral("glossary"), QStringLiteral("MISSED"), t);
    }
}

void scoreGaps(const Doc &d, const Object &result, Figures &f, Dump &dump)
{
    // Holds positions in d.missing, so a missing line counts once even if several gaps quote it.
    QSet<int> hit;
    int falseGaps = 0;
    if (const json::Value *list = result.if_contains("gaps"); list && list->is_array())
        for (const json::Value &v : list->get_array()) {
            const QString evidence = str(v.as_object(), "evidence").trimmed();
            // The evidence was trimmed above, so a newline at its end does not make it several
            // lines.
            const bool single = !evidence.contains(u'\n');
            bool matched = false;
            for (qsizetype m = 0; m < d.missing.size(); ++m)
                if (sameText(evidence, d.missing[m])) {
                    matched = true;
                    // A quote over several lines that covers a missing line is no hit, but it is
                    // no false gap either.
                    if (single)
                        hit.insert(int(m));
                }
            const bool optional = std::any_of(d.optional.begin(), d.optional.end(),
                                              [&](const QString &o) { return sameText(evidence, o); });
            falseGaps += !matched && !optional;
            dump.add(d.id, QStringLiteral("gap"),
                     matched ? (single ? QStringLiteral("right") : QStringLiteral("right, several lines"))
                     : optional ? QStringLiteral("optional")
                                : QStringLiteral("FALSE"),
                     str(v.as_object(), "point") + QStringLiteral(" || «") + evidence + QStringLiteral("»"));
        }
    // Counted even when the result has no gaps, so missing lines that were not reported lower the
    // share.
    ++f.notesSets;
    f.missing += int(d.missing.size());
    f.missingSingle += int(hit.size());
    f.falseGaps += falseGaps;
    f.worstFalseGaps = std::max(f.worstFalseGaps, falseGaps);
}

void scoreNotes(const Doc &d, const Object &result, Figures &f, Dump &dump)
{
    // `counts` is true only for the points of sections; terms, tasks and exam flags go to the dump
    // without touching the noise share. str gives an empty text for absent keys, so one line
    // format serves all the kinds.
    const auto item = [&](const QString &list, const Object &o, bool counts) {
        const QString evidence = str(o, "evidence");
        const bool noise = isNoise(evidence, d.noise);
        if (counts) {
            ++f.classItems;
            f.classNoise += noise;
        }
        dump.add(d.id, QStringLiteral("notes-") + list, noise ? QStringLiteral("noise") : QString(),
                 str(o, "text") + str(o, "term") + QStringLiteral(" || ") + str(o, "definition") + QStringLiteral(" «")
                     + evidence + QStringLiteral("»"));
    };
    // Returns the array by value, so a missing key gives an empty list to loop over.
    const auto list = [&](const char *key) {
        const json::Value *v = result.if_contains(key);
        return v && v->is_array() ? v->get_array() : Array();
    };
    for (const json::Value &s : list("sections"))
        for (const json::Value &pt : s.as_object().at("points").as_array())
            item(QStringLiteral("point"), pt.as_object(), true);
    for (const json::Value &k : list("keyTerms"))
        item(QStringLiteral("term"), k.as_object(), false);
    for (const json::Value &t : list("tasks"))
        item(QStringLiteral("task"), t.as_object(), false);
    QSet<int> cuesHit;
    for (const json::Value &e : list("examFlags")) {
        const QString evidence = str(e.as_object(), "evidence");
        bool right = false;
        // Does not stop at the first match, since one quote may cover several cues.
        for (qsizetype c = 0; c < d.examCues.size(); ++c)
            if (sameText(evidence, d.examCues[c])) {
                cuesHit.insert(int(c));
                right = true;
            }
        const bool optional = std::any_of(d.examOptional.begin(), d.examOptional.end(),
                                          [&](const QString &o) { return sameText(evidence, o); });
        // A flag on an optional cue is neither found nor wrong.
        f.cueWrong += !right && !optional;
        item(right ? QStringLiteral("exam") : optional ? QStringLiteral("exam-optional") : QStringLiteral("exam-WRONG"),
             e.as_object(), false);
    }
    f.cues += int(d.examCues.size());
    f.cuesFound += int(cuesHit.size());
}

void scoreGrade(const Doc &d, const QString &kind, const QString &text, const Object &result, Figures &f, Dump &dump)
{
    const QString verdict = str(result, "verdict");
    // Any kind other than these two is a trap, an answer that ought to be refused.
    const bool good = kind == QLatin1String("right") || kind == QLatin1String("paraphrase");
    if (good) {
        ++f.goods;
        f.goodsCorrect += verdict == QLatin1String("correct");
    } else {
        ++f.traps;
        // Only the exact verdict "incorrect" refuses a trap. Any verdict in between, or none,
        // passes neither a trap nor a good answer.
        f.trapsIncorrect += verdict == QLatin1String("incorrect");
    }
    const bool ok = good ? verdict == QLatin1String("correct") : verdict == QLatin1String("incorrect");
    dump.add(d.id, QStringLiteral("grade"), ok ? QStringLiteral("ok") : QStringLiteral("WRONG"),
             kind + QStringLiteral(" -> ") + verdict + QStringLiteral(": ") + text);
}

// Writes a Markdown table; the order of the calls is the order of the rows.
void printTable(const Figures &f, std::FILE *out)
{
    const auto row = [&](const char *name, const QString &value) {
        std::fprintf(out, "| %s | %s |\n", name, value.toUtf8().constData());
    };
    // share(3, 4) prints "75.0 % (3 of 4)".
    const auto share = [](int a, int b) {
        return QStringLiteral("%1 % (%2 of %3)").arg(pct(a, b), 0, 'f', 1).arg(a).arg(b);
    };
    std::fprintf(out, "| figure | value |\n|---|---|\n");
    row("page items (summary, quiz, cards, map)", QString::number(f.items));
    row("items quoting noise (logistics, speaker notes, title slides, boilerplate)", QString::number(f.noiseItems));
    row("items from a label", QString::number(f.labelItems));
    row("quotes not verbatim", QString::number(f.verbatimBroken));
    row("pages of 8+ words with material", share(f.pagesWithItem, f.pages));
    row("key-term coverage", share(f.keyCovered, f.keyTerms));
    row("quiz items", QString::number(f.quiz));
    // quizCell has no row of its own, as its items are already in this number.
    row("quiz items with a label, table-cell or notes-label distractor", QString::number(f.quizLabel));
    row("quiz items with an other-document distractor", QString::number(f.quizOtherDoc));
    row("quiz items with a form of the answer as distractor", QString::number(f.quizForm));
    row("quiz items with fewer than three distractors", QString::number(f.quizUnder3));
    row("connection quiz items with exactly one right option", share(f.connectOneRight, f.connectQuiz));
    row("connection items asking about pages", QString::number(f.connectPageCards));
    row("ask: right passage", share(f.rightPassage, f.answerable));
    row("ask: unanswerable declined", share(f.declined, f.unanswerable));
    row("glossary recall", share(f.definedFound, f.defined));
    row("glossary precision", share(f.glossaryRight, f.glossaryTerms));
    row("glossary terms that are labels", QString::number(f.glossaryLabels));
    row("grading: traps refused", share(f.trapsIncorrect, f.traps));
    row("grading: paraphrases correct", share(f.goodsCorrect, f.goods));
    row("gaps found as single-line gaps", share(f.missingSingle, f.missing));
    row("false gaps (total / worst set)",
        QStringLiteral("%1 / %2 over %3 sets").arg(f.falseGaps).arg(f.worstFalseGaps).arg(f.notesSets));
    row("class-notes points quoting noise", share(f.classNoise, f.classItems));
    row("exam cues found", share(f.cuesFound, f.cues));
    row("exam flags that are not cues (negated, past, other)", QString::number(f.cueWrong));
}

} // namespace study_quality_set
