/*
 * Checks how study text is gathered from pages, cut into passages, searched within limits and
 * joined again, and how saved concepts and quotes are looked up. The helpers at the top build
 * small pages, notebooks and study bundles in memory, so no store is involved. Many checks depend
 * on exact lengths, because passages are ranges into the text that `studyTextOf` returns for a
 * page. A stored visual reading counts only while the page text saved beside it still matches the
 * page.
 */
#include "study/knowledge.h"

#include "models.h"

#include <gtest/gtest.h>

#include <functional>

using json::Array;
using json::Object;

namespace {

NotePagePtr pageWith(const QString &text, const QString &title = QStringLiteral("Página"))
{
    // The text goes in as recognized text; tests that need PDF text, text boxes or a transcript
    // add them to the page afterwards.
    NotePagePtr page = NotePage::fresh(1);
    page->title = title;
    page->recognizedText = text;
    return page;
}

// The vector is the book's own but the pages in it are shared pointers, so a test can edit a page
// after the book is built and the book sees the change.
NotebookPtr bookWith(std::vector<NotePagePtr> pages, const QString &title = QStringLiteral("Biología"))
{
    auto book = std::make_shared<Notebook>();
    book->id = models::newId();
    book->title = title;
    book->pages = std::move(pages);
    return book;
}

// A text of the given length: words of filler with the word inserted every
// 'every' units (0: never).
QString filler(qsizetype length, const QString &word = QString(), qsizetype every = 0)
{
    QString text;
    while (text.size() < length) {
        // Each "lorem " is 6 units long, so a window of 6 catches the first pass after each
        // multiple of `every`. With "ribosoma" every 300, the text has 15 units after the first
        // pass and later reaches 303; 303 % 300 = 3, so the word goes in again.
        if (every > 0 && text.size() % every < 6 && !word.isEmpty())
            text += word + QLatin1Char(' ');
        text += QStringLiteral("lorem ");
    }
    // The loop can overshoot, and the cut makes the length exact even if that splits a word. The
    // tests add up these lengths.
    text.truncate(length);
    return text;
}

Object item(const QString &heading, const QString &body, const QStringList &keyPoints = {})
{
    Array points;
    for (const QString &p : keyPoints)
        points.push_back(json::val(p));
    return Object{{"heading", json::val(heading)}, {"body", json::val(body)}, {"keyPoints", points}};
}

Object bundleWith(const Array &summary, const Array &mindMap = {})
{
    // All four sections are present even when empty, so a test fills just the ones it is about.
    auto result = [](const Array &items) { return Object{{"title", "T"}, {"notice", ""}, {"items", items}}; };
    return Object{{"summary", result(summary)}, {"quiz", result({})}, {"cards", result({})}, {"mindMap", result(mindMap)}};
}

} // namespace

TEST(KnowledgePassageRanges, cutsWindowsAtWhiteSpaceWithABoundedOverlap)
{
    using Ranges = std::vector<std::pair<qsizetype, qsizetype>>;
    // The blank at index 1000 is the one place where this text can be cut at white space.
    QString spaced(1501, QLatin1Char('x'));
    spaced[1000] = QLatin1Char(' ');
    const struct {
        const char *name;
        QString text;
        Ranges ranges;
    } cases[] = {
        {"empty", QString(), {}},
        {"1500 units are one window", QString(1500, QLatin1Char('x')), {{0, 1500}}},
        {"1501 without white space", QString(1501, QLatin1Char('x')), {{0, 1500}, {1300, 1501}}},
        {"1501 cut at the blank after 750", spaced, {{0, 1000}, {800, 1501}}},
    };
    // Ranges are half open and a window holds at most 1500 units. Without a blank the first ends
    // at 1500 and the next starts 200 earlier, at 1300. With the blank at 1000, the first ends
    // there and the next starts at 800.
    for (const auto &c : cases)
        EXPECT_EQ(knowledge::passageRanges(c.text), c.ranges) << c.name;

    // Long text: windows overlap by at most 200 and cover it all.
    const QString text = filler(20000);
    const Ranges ranges = knowledge::passageRanges(text);
    EXPECT_EQ(ranges.front().first, 0);
    EXPECT_EQ(ranges.back().second, text.size());
    for (size_t i = 1; i < ranges.size(); ++i) {
        EXPECT_LE(ranges[i - 1].second - ranges[i].first, 200);
        // Starts must move forward, or the cutting would make no progress.
        EXPECT_GT(ranges[i].first, ranges[i - 1].first);
        // A window starts no later than the previous one ends, so no text is lost between them.
        EXPECT_LE(ranges[i].first, ranges[i - 1].second);
    }
}

TEST(KnowledgeStudyText, joinsTextTranscriptAndCurrentVisualReading)
{
    Library library;
    // A blank page gives an empty text, without any section heading.
    NotePagePtr plain = pageWith(QString());
    EXPECT_EQ(knowledge::studyTextOf(library, *plain), QString());

    NotePagePtr math = pageWith(QString());
    // The transcript is trimmed before it goes under its heading, whereas the visual reading below
    // keeps its outer blanks.
    math->math["transcript"] = Object{{"markdown", "  $x^2$ \n"}};
    EXPECT_EQ(knowledge::studyTextOf(library, *math),
              QStringLiteral("[Transcripción matemática / Math transcription]\n$x^2$"));

    NotePagePtr doc = pageWith(QStringLiteral("Texto"));
    doc->pdfId = QStringLiteral("imp1");
    Object bundle = bundleWith({});
    bundle["_visualText"] = " Diagrama ";
    // The `pageText` stored as the source equals the page's text at this point, which is what
    // makes the visual reading current.
    library.studyPages[doc->id.toStdString()] =
        Object{{"source", Object{{"pageText", "Texto"}}}, {"bundle", bundle}};
    EXPECT_EQ(knowledge::studyTextOf(library, *doc),
              QStringLiteral("Texto\n\n[Visual transcription / Interpretación visual de la página]\n Diagrama "));
    doc->recognizedText = QStringLiteral("Texto cambiado"); // the reading belongs to the older text
    EXPECT_EQ(knowledge::visualTextOf(library, *doc), std::nullopt);
    EXPECT_EQ(knowledge::studyTextOf(library, *doc), QStringLiteral("Texto cambiado"));

    // A page imported before its text was cleaned on import: its symbol-font
    // bullets and list markers are not read as words.
    NotePagePtr old = pageWith(QString());
    old->pdfText = QString::fromUtf8("\uF0B7 La clorofila absorbe luz\n\u2022 El agua se divide\n1. Primer paso");
    // The two bullet signs go, but the typed "1." stays because it is part of the line.
    EXPECT_EQ(knowledge::studyTextOf(library, *old),
              QStringLiteral("La clorofila absorbe luz\nEl agua se divide\n1. Primer paso"));
}

// Two limits apply at once, a number of pages and a number of text units, and each of the two
// books is built to reach a different one first.
TEST(KnowledgeRetrieve, keepsWithinTwelvePagesAndTheBudgetAndSendsShortPagesWhole)
{
    Library library;
    const QString term = QStringLiteral("mitocondria");
    std::vector<NotePagePtr> shortPages{pageWith(QString())}; // blank: not counted
    for (int i = 0; i < 20; ++i)
        shortPages.push_back(pageWith(filler(1000, term, 300)));
    // Counts as a page with text, but has nothing to match the question.
    shortPages.push_back(pageWith(filler(2000))); // no term
    std::vector<NotePagePtr> longPages;
    for (int i = 0; i < 20; ++i)
        longPages.push_back(pageWith(filler(6000, term, 700)));
    const NotebookPtr shortBook = bookWith(shortPages);
    const NotebookPtr longBook = bookWith(longPages, QStringLiteral("Química"));
    library.notebooks = {shortBook, longBook};

    // Counts distinct pages and adds up the range lengths. A passage carries its page's full study
    // text, and `start` and `end` mark the part that was chosen.
    auto usage = [&](const Retrieval &r) {
        QSet<QString> pages;
        qsizetype used = 0;
        for (const Passage &p : r.passages) {
            pages.insert(p.page->id);
            used += p.end - p.start;
            EXPECT_EQ(p.text, knowledge::studyTextOf(library, *p.page));
        }
        return std::make_pair(pages.size(), used);
    };

    // Short pages: the page limit binds first, and each page goes whole.
    const Retrieval fewPages = knowledge::retrieve(library, {shortBook}, QStringLiteral("¿Qué es la mitocondria?"));
    // Twenty pages with the term and one without make 21; the blank first page is left out.
    EXPECT_EQ(fewPages.pagesWithText, 21);
    EXPECT_EQ(fewPages.notebooksScanned, 1);
    // Twelve pages of 1000 units each make 12,000.
    EXPECT_EQ(usage(fewPages), std::make_pair(qsizetype(12), qsizetype(12000)));
    for (const Passage &p : fewPages.passages)
        EXPECT_EQ(p.end - p.start, p.text.size());
    const json::Array sources = fewPages.sources();
    ASSERT_EQ(sources.size(), 12u);
    // Index 1 is the first page with the term, since index 0 is the blank one.
    EXPECT_EQ(sources[0].as_object().at("text").as_string(), shortPages[1]->allText().toStdString());
    EXPECT_EQ(sources[0].as_object().at("title").as_string(), "Biología › Página");

    // Long pages: the budget binds, and is used.
    const auto [pages, used] = usage(knowledge::retrieve(library, {longBook, shortBook}, term));
    EXPECT_LE(pages, 12);
    EXPECT_LE(used, knowledge::budget);
    // Less than one full window of 1500 units may be left unused, so the search can't stop early.
    EXPECT_GT(used, knowledge::budget - 1500);

    const Retrieval none = knowledge::retrieve(library, {shortBook, longBook}, QStringLiteral("que es esto"));
    EXPECT_TRUE(none.isEmpty());
    // The question finds nothing, yet the counts still cover what was searched: 21 short pages and
    // 20 long ones.
    EXPECT_EQ(none.pagesWithText, 41);
    EXPECT_EQ(none.notebooksScanned, 2);
}

// Retrieval keeps what it folded from one question to the next: a page
// changed since, in whatever way, is read as it is now.
TEST(KnowledgeRetrieve, readsEachPageAsItIsNow)
{
    const QString before = QStringLiteral("mitocondria");
    const QString after = QStringLiteral("ribosoma");
    const struct {
        const char *name;
        // The page pointer is passed by reference because one case puts a new page object in its
        // place, and the checks afterwards must compare with that one.
        std::function<void(Library &, NotePagePtr &)> change;
    } cases[] = {
        {"text rewritten", [&](Library &, NotePagePtr &p) { p->recognizedText.replace(before, after); }},
        {"text box added", [&](Library &, NotePagePtr &p) {
             p->recognizedText = filler(900);
             auto box = std::make_shared<InkTextBox>();
             box->text = after;
             p->textBoxes.push_back(box);
         }},
        {"page replaced under the same id", [&](Library &library, NotePagePtr &p) {
             NotePagePtr fresh = pageWith(filler(900, after, 300));
             fresh->id = p->id;
             library.notebooks[0]->pages[0] = fresh;
             p = fresh;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Library library;
        NotePagePtr page = pageWith(filler(900, before, 300));
        // The page under test has to come first, as the replacing case writes to `pages[0]`.
        library.notebooks = {bookWith({page, pageWith(filler(900))})};
        // These two searches come before the change on purpose: they give retrieval something to
        // keep, which would be out of date afterwards.
        EXPECT_FALSE(knowledge::retrieve(library, library.notebooks, before).isEmpty());
        EXPECT_TRUE(knowledge::retrieve(library, library.notebooks, after).isEmpty());
        c.change(library, page);
        EXPECT_TRUE(knowledge::retrieve(library, library.notebooks, before).isEmpty());
        const Retrieval now = knowledge::retrieve(library, library.notebooks, after);
        ASSERT_EQ(now.passages.size(), 1u);
        // Compares pointers, so after a replacement the result must refer to the new object and
        // not to the old one with the same id.
        EXPECT_EQ(now.passages[0].page, page);
        EXPECT_EQ(now.passages[0].text, knowledge::studyTextOf(library, *page));
    }
}

TEST(KnowledgeRetrieve, joinsOverlapsOnceAndMarksGaps)
{
    // Each character occurs once, so a wrong offset shows in the result: index 10 is "a", 30 is
    // "u" and 36 is "A".
    const QString text = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"); // 50 units
    auto passages = [&](std::vector<std::pair<qsizetype, qsizetype>> ranges) {
        std::vector<Passage> out;
        for (auto [s, e] : ranges)
            out.push_back(Passage{nullptr, nullptr, s, e, text, 1});
        return out;
    };
    // The ranges arrive out of order. Sorted, 0–10 and 5–20 merge into 0–20, a mark stands for
    // 20–30, and another follows 40 because the text runs on to 50. Nothing precedes 0, so there
    // is no mark in front.
    EXPECT_EQ(Retrieval::_joined(passages({{30, 40}, {0, 10}, {5, 20}})),
              QStringLiteral("0123456789abcdefghij\n[…]\nuvwxyzABCD\n[…]"));
    EXPECT_EQ(Retrieval::_joined(passages({{5, 10}})), QStringLiteral("[…]\n56789\n[…]"));
    EXPECT_EQ(Retrieval::_joined(passages({{0, 50}})), text);
}

// Sets up the same concept on several pages, next to near matches that must not be returned as
// answers.
TEST(KnowledgeSavedAnswers, needsMostTermsSkipsLeavesAndAnswersAConceptOnce)
{
    Library library;
    library.studyPages["p1"] = Object{{"bundle", bundleWith({item("Ciclo de Krebs", "Oxida acetil-CoA."),
                                                             item("Ciclo celular", "Fases de la célula.")},
                                                            {item("Mapa", "", {"Ciclo de Krebs rápido"})})}};
    library.studyPages["p2"] = Object{{"bundle", bundleWith({item("Ciclo de Krebs", "Oxida acetil-CoA.")})}};
    library.studyPages["p3"] = Object{{"parts", Array{bundleWith({item("Ciclo de Krebs", "Otro")})}}};
    library.studySets.push_back(Object{
        {"activity", "Glosario"},
        {"result", Object{{"items", Array{Object{{"heading", "Krebs, ciclo"}, {"body", "Def."}, {"sourceIds", Array{"p9"}}}}}}}});

    const std::vector<SavedConcept> all = knowledge::savedConcepts(library);
    ASSERT_EQ(all.size(), 6u); // 2 summary + mind map heading + leaf on p1, 1 on p2, glossary; p3 unfinished
    // Concepts come in page order with the glossary last: two summary items, the mind map heading,
    // its leaf, the item on p2 and the glossary entry. A leaf has no text of its own, so its body
    // is the heading above it.
    EXPECT_EQ(all[3].kind, QStringLiteral("leaf"));
    EXPECT_EQ(all[3].body, QStringLiteral("Mapa"));
    EXPECT_EQ(all[5].kind, QStringLiteral("glossary"));

    const auto answers = knowledge::savedAnswers(library, QStringLiteral("¿Qué es el ciclo de Krebs?"),
                                                 {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p9")});
    // The two equal summary items on p1 and p2 give one answer. "Ciclo celular" shares just one
    // term with the question, and the leaf is passed over although it names both.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].kind, QStringLiteral("glossary")); // equal terms matched: the glossary first
    EXPECT_EQ(answers[1].term, QStringLiteral("Ciclo de Krebs"));
    // The terms match, but none of the concepts comes from p7.
    EXPECT_TRUE(knowledge::savedAnswers(library, QStringLiteral("ciclo krebs"), {QStringLiteral("p7")}).empty());
    // A question made up of common words leaves nothing to match, even on a page that has
    // concepts.
    EXPECT_TRUE(knowledge::savedAnswers(library, QStringLiteral("que es"), {QStringLiteral("p1")}).empty());

    // The last argument lists pages to leave out, so p1 is dropped and p2 remains.
    EXPECT_EQ(knowledge::pagesNaming(all, QStringLiteral("ciclo de krebs"), {QStringLiteral("p1")}),
              QStringList{QStringLiteral("p2")});
    EXPECT_TRUE(knowledge::pagesNaming(all, QStringLiteral("C!"), {}).isEmpty());
}

TEST(KnowledgeQuoteLocation, placesAQuoteByItsPositionOnLongPagesOnly)
{
    Library library;
    // Puts the opening and closing phrases about 3000 units apart, so they fall in clearly
    // different parts of the page.
    const QString body = filler(3000);
    NotePagePtr page = pageWith(QStringLiteral("Comienzo del texto ") + body + QStringLiteral(" y final del texto"));
    page->pdfId = QStringLiteral("imp");
    Object bundle = bundleWith({});
    bundle["_visualText"] = "El diagrama muestra una célula";
    // The source text is taken from the page itself, which keeps the visual reading current and
    // lets a quote be found in it.
    library.studyPages[page->id.toStdString()] =
        Object{{"source", Object{{"pageText", json::val(page->allText())}}}, {"bundle", bundle}};
    const struct {
        QString quote;
        std::optional<QString> place;
    } cases[] = {
        {QStringLiteral("COMIENZO del texto"), QStringLiteral("inicio de la página")},
        {QStringLiteral("y final del texto"), QStringLiteral("final de la página")},
        {QStringLiteral("una CELULA"), QStringLiteral("interpretación visual")},
        {QStringLiteral("no está"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("comienzo del texto ") + body.left(61) + QStringLiteral("ZZZ"), QStringLiteral("inicio de la página")},
    };
    // Matching ignores case and accents, so "CELULA" finds "célula". The last quote has 19 + 61 =
    // 80 units that match before "ZZZ", and that beginning is enough to place it. A blank quote
    // has no place.
    for (const auto &c : cases)
        EXPECT_EQ(knowledge::quoteLocation(library, *page, c.quote), c.place) << c.quote.left(30).toStdString();

    // The word starts just after unit 1000 of 2008, close to the middle.
    NotePagePtr middle = pageWith(filler(1000) + QStringLiteral(" centro ") + filler(1000));
    EXPECT_EQ(knowledge::quoteLocation(library, *middle, QStringLiteral("centro")), QStringLiteral("mitad de la página"));
    // With 1206 units the page is too short for a position to be given, although the quote is
    // there.
    NotePagePtr small = pageWith(QStringLiteral("corto ") + filler(1200));
    EXPECT_EQ(knowledge::quoteLocation(library, *small, QStringLiteral("corto")), std::nullopt);
}
