/*
 * Builds a whole library of notebooks, pages, text and ink from a single std::mt19937 that the
 * helpers share by reference. Each draw moves that generator on, so the order of calls is part of
 * the result: adding, dropping or moving one draw changes the random content made after it.
 * makeLibrary goes notebook by notebook and, within a page, draws the text first, then the text
 * boxes, then the strokes. Groups and optional study sets come last because they look up finished
 * notebooks by index. spanishText runs on a generator of its own, and penStroke draws nothing at
 * random.
 */
#include "support/semester_library.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <random>

namespace semester {

namespace {

// Words are picked by position, so inserting, removing or reordering entries changes the texts
// made from a given start value.
const char *const kWords[] = {
    "la",          "de",        "que",        "el",         "en",         "los",        "se",
    "del",         "las",       "por",        "un",         "para",       "con",        "una",
    "su",          "al",        "es",         "lo",         "como",       "más",        "pero",
    "sus",         "célula",    "membrana",   "proteínas",  "energía",    "función",    "proceso",
    "ecuación",    "derivada",  "integral",   "límite",     "teorema",    "demostración", "ejemplo",
    "historia",    "revolución", "imperio",   "economía",   "sociedad",   "política",   "análisis",
    "fotosíntesis", "mitocondria", "reacción", "molécula",  "átomo",      "enlace",     "química",
    "mercado",     "oferta",    "demanda",    "precio",     "capital",    "trabajo",    "producción",
    "lenguaje",    "gramática", "oración",    "sujeto",     "predicado",  "verbo",      "concepto",
    "definición",  "importante", "examen",    "resumen",    "tema",       "capítulo",   "página",
    "siglo",       "guerra",    "tratado",    "población",  "clima",      "región",     "río",
    "sistema",     "nervioso",  "neurona",    "sinapsis",   "estímulo",   "respuesta",  "órgano",
};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

QString word(std::mt19937 &rng) { return QString::fromUtf8(kWords[rng() % kWordCount]); }

// Draws once for the length, once per word, once for the comma after each word but the last, and
// once for the closing mark: a sentence of 6 words takes 1 + 6 + 5 + 1 = 13 draws.
QString sentence(std::mt19937 &rng)
{
    // From 6 to 15 words.
    const int n = 6 + int(rng() % 10);
    QString s;
    for (int i = 0; i < n; ++i) {
        QString w = word(rng);
        if (i == 0)
            w[0] = w[0].toUpper();
        if (i)
            s += QLatin1Char(' ');
        s += w;
        // The position is tested first, so the last word makes no draw and no comma lands before
        // the closing mark.
        if (i + 1 < n && rng() % 9 == 0)
            s += QLatin1Char(',');
    }
    s += rng() % 7 == 0 ? QStringLiteral("?") : QStringLiteral(".");
    return s;
}

// Adds whole sentences until the text holds at least `chars` characters, so it usually runs over
// by part of a sentence. Zero or less gives an empty text and makes no draw.
QString textOf(std::mt19937 &rng, int chars)
{
    QString out;
    // The extra 120 leaves room for the overrun of the last sentence; a longer one just makes the
    // string grow.
    out.reserve(chars + 120);
    while (out.size() < chars) {
        if (!out.isEmpty())
            out += rng() % 5 == 0 ? QStringLiteral("\n") : QStringLiteral(" ");
        out += sentence(rng);
    }
    return out;
}

// Ids are built from positions alone, without a draw: idOf("p-", 2, 5) gives
// "p-1756700000000002-5". A negative b or c leaves its part out, while 0 is kept as a real
// position.
QString idOf(const char *prefix, int a, int b = -1, int c = -1)
{
    QString s = QLatin1String(prefix) + QString::number(1756700000000000LL + a);
    if (b >= 0)
        s += QLatin1Char('-') + QString::number(b);
    if (c >= 0)
        s += QLatin1Char('-') + QString::number(c);
    return s;
}

// One handwritten word: a cursive run along a text line, with loops and
// slanted ascenders, pressures that swell and fade, and ~8 ms between samples.
InkStrokePtr handwritingStroke(std::mt19937 &rng, const QString &id, double x0, double baseline, int points,
                               qint64 startMs, quint32 color, PenStyle style, double width)
{
    std::uniform_real_distribution<double> unit(0, 1);
    auto s = std::make_shared<InkStroke>();
    s->id = id;
    s->color = color;
    s->width = width;
    s->penStyle = style;
    // The three lists run in parallel: sample i has its point, pressure and time at index i, so
    // each pass of the loop must append to all three.
    s->points.reserve(size_t(points));
    s->pressures.reserve(size_t(points));
    s->times.reserve(size_t(points));
    const double advance = 1.6 + unit(rng) * 1.2;       // page units per sample
    const double height = 9 + unit(rng) * 7;            // x-height of the letters
    const double loops = 0.45 + unit(rng) * 0.25;       // radians per sample
    const double phase = unit(rng) * 6.28;
    const double basePressure = 0.45 + unit(rng) * 0.25;
    qint64 t = startMs;
    for (int i = 0; i < points; ++i) {
        // At 0.45 to 0.70 radians per sample, one loop takes about 9 to 14 samples.
        const double a = phase + i * loops;
        const double x = x0 + i * advance + 3.2 * std::cos(a) + (unit(rng) - 0.5) * 0.6;
        // The sine keeps the pen between the baseline and one letter height above it. Samples 5,
        // 22, 39 and so on jump another 0.9 of that height, which makes the ascenders.
        const double y = baseline - height * (0.5 + 0.5 * std::sin(a)) - (i % 17 == 5 ? height * 0.9 : 0)
            + (unit(rng) - 0.5) * 0.6;
        s->points.emplace_back(std::round(x * 100) / 100, std::round(y * 100) / 100);
        double p = basePressure + 0.2 * std::sin(i * 0.21 + phase) + (unit(rng) - 0.5) * 0.08;
        // The first three samples are scaled by 0.6, 0.73 and 0.86, so that the pen comes down
        // lightly.
        if (i < 3)
            p *= 0.6 + 0.13 * i;
        // From the fourth sample on, the sum can run from about 0.21 to 0.94, so both ends of the
        // clamp are reached.
        s->pressures.push_back(std::round(std::clamp(p, 0.3, 0.9) * 1000) / 1000);
        s->times.push_back(t);
        // Steps of 6 to 10 ms, never zero, so the times rise strictly within a stroke.
        t += 6 + qint64(rng() % 5);
    }
    return s;
}

InkTextBoxPtr textBox(std::mt19937 &rng, const QString &id, double y)
{
    auto b = std::make_shared<InkTextBox>();
    b->id = id;
    b->x = 40;
    b->y = y;
    b->width = 720;
    b->height = 300;
    b->fontSize = 22;
    b->font = rng() % 3 == 0 ? QStringLiteral("serif") : QStringLiteral("sans-serif");
    b->language = QStringLiteral("es");
    b->text = textOf(rng, 90);
    return b;
}

// Needs a library with at least one notebook whose pages are filled, since both are chosen modulo
// their count.
json::Object studySet(std::mt19937 &rng, int index, const Library &lib)
{
    const NotebookPtr &nb = lib.notebooks[size_t(index) % lib.notebooks.size()];
    static const char *const activities[] = {"summary", "quiz", "flashcards", "mindmap", "glossary"};
    json::Object set;
    set["id"] = json::str(idOf("set-", index));
    set["activity"] = activities[index % 5];
    set["bookId"] = json::str(nb->id);
    set["bookTitle"] = json::str(nb->title);
    set["createdAt"] = json::str(core::DateTime::fromLocal(QDate(2025, 10, 1).addDays(index), QTime(18, 30)).toIso());
    json::Array sources;
    for (int k = 0; k < 4; ++k) {
        // Takes every third page starting at `index`: index 2 in a notebook of 25 pages gives
        // pages 2, 5, 8 and 11. A short notebook wraps round and can give the same page twice.
        const NotePagePtr &page = nb->pages[size_t(k * 3 + index) % nb->pages.size()];
        json::Object src;
        src["pageId"] = json::str(page->id);
        src["title"] = json::str(page->title);
        src["inkRevision"] = std::int64_t(page->inkRevision);
        sources.push_back(std::move(src));
    }
    set["sources"] = std::move(sources);
    json::Array items;
    for (int k = 0; k < 12; ++k) {
        json::Object item;
        item["heading"] = json::str(sentence(rng));
        item["question"] = json::str(sentence(rng));
        item["body"] = json::str(textOf(rng, 240));
        item["answer"] = json::str(sentence(rng));
        items.push_back(std::move(item));
    }
    json::Object result;
    result["language"] = "es";
    result["items"] = std::move(items);
    set["result"] = std::move(result);
    return set;
}

} // namespace

QString spanishText(quint32 randomStart, int chars)
{
    std::mt19937 rng(randomStart);
    return textOf(rng, chars);
}

Library makeLibrary(const Options &o)
{
    std::mt19937 rng(o.randomStart);
    static const quint32 inks[] = {0xFF1A1A1A, 0xFF1E3A8A, 0xFF0F766E, 0xFFB91C1C};
    static const quint32 covers[] = {0xFF3B82F6, 0xFF10B981, 0xFFF59E0B, 0xFFEF4444, 0xFF8B5CF6, 0xFF14B8A6};
    static const char *const subjects[] = {"Biología", "Cálculo", "Historia", "Química", "Economía", "Lengua"};

    Library lib;
    lib.displayName = QStringLiteral("Lucía");
    lib.recentColors = {inks[0], inks[1], 0x80FFEB3B};
    for (int f = 0; f < 3; ++f)
        lib.folders.push_back({idOf("f-", f), QStringLiteral("Semestre %1").arg(f + 1), std::nullopt});

    const core::DateTime termStart = core::DateTime::fromLocal(QDate(2025, 9, 1), QTime(8, 0));
    for (int n = 0; n < o.notebooks; ++n) {
        auto nb = std::make_shared<Notebook>();
        nb->id = idOf("nb-", n);
        // Subjects repeat every six notebooks with the next number: n = 7 becomes "Cálculo 2".
        nb->title = QString::fromUtf8(subjects[n % 6]) + QLatin1Char(' ') + QString::number(n / 6 + 1);
        nb->color = covers[n % 6];
        nb->folderId = lib.folders[size_t(n % 3)].id;
        nb->createdAt = termStart.addDays(n);
        for (int p = 0; p < o.pagesPerNotebook; ++p) {
            auto page = std::make_shared<NotePage>();
            page->id = idOf("p-", n, p);
            page->title = QStringLiteral("Página %1").arg(p + 1);
            page->createdAt = termStart.addDays(n + p * 2);
            page->updatedAt = page->createdAt.addMillis(3600000 + qint64(rng() % 3600000));
            page->paper = p % 3 == 0 ? PaperStyle::lines : PaperStyle::dots;
            page->gridSpacing = page->paper == PaperStyle::lines ? 34 : 28;
            const bool imported = p % 2 == 1;
            // Drawn before the branch, so imported and handwritten pages use up the generator
            // alike; only the field that receives the text differs.
            const QString text = textOf(rng, o.pageTextChars);
            if (imported) {
                page->pdfId = idOf("imp-", n);
                page->pdfPage = p;
                page->pdfImage = QStringLiteral("imports/%1/page-%2.png").arg(*page->pdfId).arg(p);
                page->pdfText = text;
                page->applyLayout(PageLayout::top, 1.4142);
            } else {
                page->recognizedText = text;
                // With 150 strokes this is 140 against an inkRevision of 150, which leaves the
                // text behind the ink. The max keeps it at 0 on pages of fewer than ten strokes.
                page->textInkRevision = std::max(0, o.strokesPerPage - 10); // text made before the last strokes
                page->textUpdatedAt = page->updatedAt;
            }
            for (int b = 0; b < o.textBoxesPerPage; ++b)
                page->textBoxes.push_back(textBox(rng, idOf("b-", n, p, b), 700 + b * 60));

            page->strokes.reserve(size_t(o.strokesPerPage));
            // One clock and one pen position run through all strokes of the page, so each stroke
            // starts later than the one before it ended.
            qint64 t = page->createdAt.millis();
            double x = 48;
            double baseline = 90;
            const double lineHeight = page->paper == PaperStyle::lines ? 34 : 28;
            for (int s = 0; s < o.strokesPerPage; ++s) {
                // Strokes 49, 99, 149 and so on are markers. Their numbers end in 9, while pencil
                // and fountain strokes end in 7 and 3, so a marker is always a ballpoint.
                const bool marker = s % 50 == 49;
                const PenStyle style = s % 40 == 7 ? PenStyle::pencil
                    : s % 40 == 23                  ? PenStyle::fountain
                                                    : PenStyle::ballpoint;
                // The ink changes every 60 strokes and starts at a different colour per notebook:
                // 150 strokes in notebook 0 use inks 0, 1 and 2.
                auto stroke = handwritingStroke(rng, idOf("s-", n, p, s), x, baseline, o.pointsPerStroke, t,
                                                marker ? 0x80FFEB3B : inks[(n + s / 60) % 4], style,
                                                marker ? 18 : style == PenStyle::pencil ? 4 : 2.4);
                if (marker) {
                    auto m = std::make_shared<InkStroke>(*stroke);
                    m->marker = true;
                    stroke = m;
                }
                // The next word starts 14 to 23 units after the last point. Reading back() here
                // and below needs pointsPerStroke to be at least 1.
                x = stroke->points.back().x() + 14 + double(rng() % 10);
                t = stroke->times.back() + 120 + qint64(rng() % 400);
                // Only the start of a word is tested, so a word begun before 700 may run past it.
                if (x > 700) {
                    x = 48;
                    baseline += lineHeight;
                    // A full page starts again at the first line and writes over earlier ink
                    // instead of leaving the page.
                    if (baseline > page->height - 60)
                        baseline = 90;
                }
                // The stroke is moved away here, so its last point and time have to be read above.
                page->strokes.push_back(std::move(stroke));
            }
            page->inkRevision = o.strokesPerPage;
            nb->pages.push_back(std::move(page));
        }
        // Needs at least one page per notebook.
        nb->lastPageId = nb->pages.back()->id;
        lib.notebooks.push_back(std::move(nb));
    }
    // Group 0 takes the even notebooks and group 1 the odd ones, six each out of twelve.
    for (int g = 0; g < 2; ++g) {
        StudyGroup group{idOf("g-", g), QStringLiteral("Parcial %1").arg(g + 1), {}};
        for (int n = g; n < o.notebooks; n += 2)
            group.notebookIds.append(lib.notebooks[size_t(n)]->id);
        lib.studyGroups.push_back(std::move(group));
    }
    // Made after all pages, so changing the number of study sets leaves notebooks, text and ink as
    // they were.
    for (int s = 0; s < o.studySets; ++s)
        lib.studySets.push_back(studySet(rng, s, lib));
    lib.reviewDays = {QStringLiteral("2025-10-01"), QStringLiteral("2025-10-02")};
    return lib;
}

// Fixed by i alone: x runs from 100 to 247.5 and the times from 1000 to 1472 ms. The id is not set
// here.
InkStrokePtr penStroke(int i)
{
    auto s = std::make_shared<InkStroke>();
    for (int k = 0; k < 60; ++k) {
        s->points.push_back(QPointF(100 + k * 2.5, 200 + (i % 20) * 30 + (k % 9)));
        s->times.push_back(1000 + k * 8);
        s->pressures.push_back(0.5);
    }
    s->width = 2.5;
    return s;
}

} // namespace semester
