#include "import/word_paginator.h"
#include "import/import_files.h"
#include "import/word_reader.h"
#include "import/page_png.h"
#include "import/drawn_picture.h"
#include "core/errors.h"
#include "core/fast_deflate.h"

#include "support/images.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/fonts.h"
#include "build_paths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double scale = 1600.0 / 612.0; // pixels per point of a Letter page at 1600
constexpr double left = 72 * scale;
constexpr double top = 72 * scale;
const QRgb white = qRgb(255, 255, 255);

class WordPaginator : public ::testing::Test {
protected:
    void SetUp() override { fonts::ensureLoaded(); }
};

DocRun run(const QString &text, double size = 11)
{
    DocRun r;
    r.text = text;
    r.size = size;
    return r;
}

DocParagraph paragraph(const QString &text, double size = 11)
{
    DocParagraph p;
    p.fontSize = size;
    if (!text.isEmpty())
        p.runs.push_back(run(text, size));
    return p;
}

using test_images::solidPng;

DocImage picture(double width, double height, QByteArray bytes = solidPng(QSize(40, 20), Qt::red))
{
    return DocImage{std::move(bytes), width, height};
}

WordDocument document(std::vector<DocBlock> blocks)
{
    WordDocument d;
    d.blocks = std::move(blocks);
    return d;
}

std::vector<RenderedDocPage> pages(const WordDocument &d, double width = 1600, std::optional<int> limit = std::nullopt,
                                   bool *cut = nullptr)
{
    std::vector<RenderedDocPage> out;
    const docx::Paginated made = docx::paginate(d, [&](RenderedDocPage page) { out.push_back(std::move(page)); }, width, limit);
    EXPECT_EQ(made.pages, int(out.size()));
    if (cut)
        *cut = made.cut;
    return out;
}

QImage image(const RenderedDocPage &page) { return QImage::fromData(page.png, "PNG").convertToFormat(QImage::Format_RGB32); }

// Ink columns of a band of rows: [first, last] of each run of columns holding ink.
std::vector<std::pair<int, int>> inkRuns(const QImage &img, int fromRow, int toRow)
{
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    for (int x = 0; x < img.width(); ++x) {
        bool ink = false;
        for (int y = std::max(fromRow, 0); y <= std::min(toRow, img.height() - 1) && !ink; ++y)
            ink = qGray(img.pixel(x, y)) < 160;
        if (ink && start < 0)
            start = x;
        if (!ink && start >= 0) {
            runs.emplace_back(start, x - 1);
            start = -1;
        }
    }
    if (start >= 0)
        runs.emplace_back(start, img.width() - 1);
    return runs;
}

} // namespace

TEST_F(WordPaginator, BlankPagesAndPageBreaks)
{
    const struct {
        const char *what;
        std::vector<DocBlock> blocks;
        QStringList texts;
    } cases[] = {
        {"nothing", {}, {""}},
        {"only breaks", {DocPageBreak{}, DocPageBreak{}}, {""}},
        {"break last", {paragraph("a"), DocPageBreak{}}, {"a"}},
        {"two breaks in a row", {paragraph("a"), DocPageBreak{}, DocPageBreak{}, paragraph("b")}, {"a", "b"}},
        {"break first", {DocPageBreak{}, paragraph("a"), paragraph("b")}, {"a\nb"}},
    };
    for (const auto &c : cases) {
        const auto out = pages(document(c.blocks));
        QStringList texts;
        for (const RenderedDocPage &page : out)
            texts.append(page.text);
        EXPECT_EQ(texts, c.texts) << c.what;
    }
    const QImage blank = image(pages(document({})).at(0));
    EXPECT_EQ(blank.size(), QSize(1600, 2071)) << "792 points at 1600 / 612 pixels a point, rounded";
    EXPECT_TRUE(test_images::inkBox(blank, white).isNull());
}

TEST_F(WordPaginator, ListLabelsStandInTheHangingSpace)
{
    DocParagraph item = paragraph("Hola");
    item.label = QStringLiteral("1.");
    item.indent = 36;
    item.firstLine = -18;
    DocParagraph indented = paragraph("Sangria");
    indented.firstLine = 36;
    const auto out = pages(document({item, indented}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, QStringLiteral("1. Hola\nSangria"));
    const QImage img = image(out[0]);
    const double line = 11 * scale * 1.08 * 1.2;
    const auto first = inkRuns(img, int(top), int(top + line));
    ASSERT_GE(first.size(), 2u);
    // Glyphs begin a little right of their origin: allow a few pixels.
    EXPECT_NEAR(first.front().first, left + 18 * scale, 4) << "label 18 points in";
    const auto text = std::find_if(first.begin(), first.end(), [&](auto r) { return r.first > left + 30 * scale; });
    ASSERT_NE(text, first.end());
    EXPECT_NEAR(text->first, left + 36 * scale, 4) << "text 36 points in";
    const auto second = inkRuns(img, int(top + line + 8 * scale), int(top + 2 * line + 8 * scale));
    ASSERT_FALSE(second.empty());
    EXPECT_NEAR(second.front().first, left + 36 * scale, 4) << "a first-line indent";
}

TEST_F(WordPaginator, LabelsTheTextFontCannotDrawBecomeBullets)
{
    std::vector<DocBlock> items;
    for (const QString &label : {QStringLiteral("➢"), QStringLiteral("✓"), QStringLiteral("a)")}) {
        DocParagraph item = paragraph("punto");
        item.label = label;
        items.push_back(item);
    }
    const auto out = pages(document(items));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, QStringLiteral("• punto\n✓ punto\na) punto")) << "the page text says what is drawn";
}

TEST_F(WordPaginator, HeadingsKeepRoomBelowThemAndParagraphsSplitAtLines)
{
    // A 600-point box leaves 40 points above the bottom margin.
    const DocImage box = picture(100, 600, QByteArray("not a picture"));
    DocParagraph heading = paragraph("Capitulo", 16);
    heading.heading = 1;
    heading.spaceBefore = 12;
    const auto headingPages = pages(document({box, heading}));
    ASSERT_EQ(headingPages.size(), 2u);
    EXPECT_EQ(headingPages[0].text, QString());
    EXPECT_TRUE(headingPages[0].hasImage);
    EXPECT_EQ(headingPages[1].text, QStringLiteral("Capitulo"));
    EXPECT_FALSE(headingPages[1].hasImage);
    const auto bodyPages = pages(document({box, paragraph("Cuerpo")}));
    ASSERT_EQ(bodyPages.size(), 1u);
    EXPECT_EQ(bodyPages[0].text, QStringLiteral("Cuerpo"));

    // A long list item: its first lines stay with the label, the rest goes on
    // at the top of the next page without label, space before or indent.
    QString words;
    for (int i = 0; i < 60; ++i)
        words += QStringLiteral("palabra\t%1 ").arg(i);
    DocParagraph item = paragraph(words);
    item.label = QStringLiteral("•");
    item.indent = 36;
    item.firstLine = -18;
    const auto split = pages(document({box, item}));
    ASSERT_EQ(split.size(), 2u);
    EXPECT_FALSE(split[0].text.contains(QStringLiteral("•")));
    EXPECT_FALSE(split[0].text.contains(QLatin1Char('\t'))) << "a split paragraph's text has its tabs laid out";
    EXPECT_TRUE(split[0].text.startsWith(QStringLiteral("palabra    0")));
    QString joined = split[0].text + QLatin1Char(' ') + split[1].text;
    joined.replace(QStringLiteral("    "), QStringLiteral("\t"));
    EXPECT_EQ(joined.simplified(), QString(words).replace(QLatin1Char('\t'), QLatin1Char(' ')).simplified());
    const QImage first = image(split[0]);
    const QRect inkFirst = test_images::inkBox(first, white, QRect(0, int(top + 610 * scale), 1600, int(40 * scale)));
    EXPECT_FALSE(inkFirst.isNull()) << "the first lines stay in the 40 points left";
    const QImage second = image(split[1]);
    const QRect inkSecond = test_images::inkBox(second, white);
    EXPECT_LT(inkSecond.top(), top + 11 * scale) << "no space before at the top of a page";
    EXPECT_NEAR(inkSecond.left(), left + 36 * scale, 4) << "no label, the paragraph's indent";

    // At the top of a page the space before is never added.
    item.spaceBefore = 200;
    const QRect topInk = test_images::inkBox(image(pages(document({item})).at(0)), white);
    EXPECT_LT(topInk.top(), top + 11 * scale);
}

TEST_F(WordPaginator, SuperscriptIsSmallerOnTheSameBaseline)
{
    DocParagraph p = paragraph("H");
    DocRun sup = run("H");
    sup.script = 1;
    p.runs.push_back(sup);
    const QImage img = image(pages(document({p})).at(0));
    const auto runs = inkRuns(img, 0, img.height() - 1);
    ASSERT_EQ(runs.size(), 2u);
    const QRect big = test_images::inkBox(img, white, QRect(runs[0].first, 0, runs[0].second - runs[0].first + 1, 400));
    const QRect small = test_images::inkBox(img, white, QRect(runs[1].first, 0, runs[1].second - runs[1].first + 1, 400));
    EXPECT_NEAR(double(small.height()) / big.height(), 0.7, 0.08);
    EXPECT_NEAR(small.bottom(), big.bottom(), 1);
}

TEST_F(WordPaginator, PicturesFitTheContentAreaCentred)
{
    const double contentWidth = 1600 - 2 * left;
    const double contentHeight = (792 - 144) * scale;
    const struct {
        const char *what;
        DocImage image;
        QSizeF drawn;
        QRgb colour;
    } cases[] = {
        {"small", picture(100, 50), {100 * scale, 50 * scale}, qRgb(255, 0, 0)},
        {"wider than the content", picture(1000, 500), {contentWidth, contentWidth / 2}, qRgb(255, 0, 0)},
        {"taller than the content", picture(20, 2000, solidPng(QSize(10, 1000), Qt::red)), {contentHeight / 100, contentHeight},
         qRgb(255, 0, 0)},
        {"undecodable", picture(100, 50, QByteArray("\x89PNG broken")), {100 * scale, 50 * scale}, qRgb(0xF1, 0xF1, 0xF1)},
    };
    for (const auto &c : cases) {
        const auto out = pages(document({c.image, paragraph("debajo")}));
        ASSERT_GE(out.size(), 1u) << c.what;
        EXPECT_TRUE(out[0].hasImage);
        EXPECT_EQ(out.back().text, QStringLiteral("debajo")) << c.what;
        const QImage img = image(out[0]);
        // Only above where the next block can start (soft text edges may share the grey).
        QRect box;
        for (int y = 0; y < std::min<double>(img.height(), top + c.drawn.height() + 4 * scale); ++y)
            for (int x = 0; x < img.width(); x += 1)
                if (img.pixel(x, y) == c.colour)
                    box |= QRect(x, y, 1, 1);
        EXPECT_NEAR(box.width(), c.drawn.width(), 2) << c.what;
        EXPECT_NEAR(box.height(), c.drawn.height(), 2) << c.what;
        EXPECT_NEAR(box.center().x(), 800, 2) << c.what;
        EXPECT_NEAR(box.top(), top, 1) << c.what;
        if (out.size() > 1)
            continue; // a picture as tall as the content leaves no room below it
        // The next block starts 8 points below the picture: its first ink
        // (beyond the picture's own soft edge) lies within one line below that.
        int textTop = -1;
        for (int y = box.bottom() + 3; y < img.height() && textTop < 0; ++y)
            for (int x = 0; x < img.width() && textTop < 0; ++x)
                if (qGray(img.pixel(x, y)) < 160)
                    textTop = y;
        EXPECT_GE(textTop, box.bottom() + 8 * scale) << c.what;
        EXPECT_LE(textTop, box.bottom() + 8 * scale + 11 * scale) << c.what;
    }
}

TEST_F(WordPaginator, TablesColumnsRowsAndText)
{
    auto cell = [](std::vector<DocParagraph> paragraphs, int span = 1) { return DocCell{std::move(paragraphs), span, std::nullopt}; };
    auto empty = [&](int span = 1) { return cell({}, span); };
    const double contentWidth = 1600 - 2 * left;
    // Vertical borders along the middle of a row of empty cells (ten points tall).
    DocTable narrow{{72, 144}, {{empty(), empty()}}};
    DocTable wide{{468, 468}, {{empty(), empty()}}};
    DocTable fewWidths{{72}, {{empty(), empty(), empty()}}};
    const struct {
        const char *what;
        DocTable table;
        std::vector<double> xs;
    } cases[] = {
        {"widths kept", narrow, {left, left + 72 * scale, left + 216 * scale}},
        {"widths shrunk", wide, {left, left + contentWidth / 2, left + contentWidth}},
        {"equal columns", fewWidths, {left, left + contentWidth / 3, left + 2 * contentWidth / 3, left + contentWidth}},
    };
    for (const auto &c : cases) {
        const QImage img = image(pages(document({c.table})).at(0));
        std::vector<double> xs;
        const int y = int(top + 5 * scale);
        int start = -1;
        for (int x = 0; x <= img.width(); ++x) {
            const bool line = x < img.width() && qGray(img.pixel(x, y)) < 240;
            if (line && start < 0)
                start = x;
            if (!line && start >= 0) {
                xs.push_back((start + x - 1) / 2.0);
                start = -1;
            }
        }
        ASSERT_EQ(xs.size(), c.xs.size()) << c.what;
        for (size_t i = 0; i < xs.size(); ++i)
            EXPECT_NEAR(xs[i], c.xs[i], 2) << c.what << " border " << i;
    }

    // Text of rows; a row taller than the room left starts a page; a row
    // taller than a page is cut to the content height.
    std::vector<DocParagraph> many;
    for (int i = 0; i < 80; ++i)
        many.push_back(paragraph(QStringLiteral("l%1").arg(i)));
    DocTable table{{}, {{cell({paragraph("A")}), cell({paragraph("B")})},
                        {cell({}), cell({paragraph("x"), paragraph("y")})},
                        {cell(many)}}};
    const auto out = pages(document({picture(100, 500, QByteArray("box")), table, paragraph("after")}));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].text, QStringLiteral("A | B\n | x y"));
    EXPECT_TRUE(out[1].text.startsWith(QStringLiteral("l0 l1 l2")));
    EXPECT_EQ(out[2].text, QStringLiteral("after"));
    const QImage cut = image(out[1]);
    const QRect ink = test_images::inkBox(cut, white);
    EXPECT_NEAR(ink.bottom(), 720 * scale, 2) << "the row's border at the bottom margin";
}

TEST_F(WordPaginator, PageLimits)
{
    std::vector<DocBlock> blocks;
    for (int i = 0; i < 600; ++i) {
        blocks.push_back(paragraph(QString::number(i)));
        blocks.push_back(DocPageBreak{});
    }
    const WordDocument d = document(blocks);
    bool cut = true;
    const auto two = pages(d, 900, 2, &cut);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_FALSE(cut) << "the caller's limit is no cut";
    EXPECT_EQ(QImage::fromData(two[1].png).size(), QSize(900, 1165));
    EXPECT_EQ(two[1].text, QStringLiteral("1"));
    const auto all = pages(d, 60, std::nullopt, &cut);
    ASSERT_EQ(all.size(), 500u);
    EXPECT_EQ(all.back().text, QStringLiteral("499"));
    EXPECT_TRUE(cut);

    // Exactly 500 pages, with only breaks and blank lines after the last, are whole;
    // the rest of a paragraph or a table left at the cap is a cut.
    std::vector<DocBlock> exact(blocks.begin(), blocks.begin() + 1000);
    exact.push_back(paragraph("   "));
    exact.push_back(DocSectionBreak{});
    pages(document(exact), 60, std::nullopt, &cut);
    EXPECT_FALSE(cut);
    std::vector<DocBlock> split(blocks.begin(), blocks.begin() + 998);
    split.push_back(paragraph(QStringLiteral("palabra ").repeated(2000)));
    EXPECT_EQ(pages(document(split), 60, std::nullopt, &cut).size(), 500u);
    EXPECT_TRUE(cut);
    std::vector<DocBlock> table(blocks.begin(), blocks.begin() + 1000);
    table.push_back(DocTable{{}, {{DocCell{{paragraph("a")}, 1, std::nullopt}}}});
    pages(document(table), 60, std::nullopt, &cut);
    EXPECT_TRUE(cut);

    // A document whose reading stopped at its bounds is cut, all of it laid
    // out or not, unless the caller's limit ended the layout.
    WordDocument partial = document({paragraph("a"), DocPageBreak{}, paragraph("b")});
    partial.cut = true;
    EXPECT_EQ(pages(partial, 60, std::nullopt, &cut).size(), 2u);
    EXPECT_TRUE(cut);
    pages(partial, 60, 1, &cut);
    EXPECT_FALSE(cut);
}

TEST_F(WordPaginator, DegenerateTablesAndPagesEnd)
{
    // A span near 2^31 makes no column table of that size; zero and negative
    // spans get the fallback width; margins that leave no room still end.
    DocTable huge{{}, {{DocCell{{paragraph("a")}, 2147483647, std::nullopt}, DocCell{{paragraph("b")}, 0, std::nullopt},
                        DocCell{{paragraph("c")}, -5, 0xFF00FF00}}}};
    const auto out = pages(document({huge}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, QStringLiteral("a | b | c"));

    WordDocument cramped = document({paragraph("uno dos tres"), picture(50, 50), huge, paragraph("cuatro")});
    cramped.pageWidth = 144;
    cramped.pageHeight = 144;
    cramped.margins = {144, 144, 144, 144};
    const auto tight = pages(cramped, 400);
    EXPECT_GE(tight.size(), 1u);
    EXPECT_LE(tight.size(), 4u);
}

TEST_F(WordPaginator, RendersOnAWorkerAndWaitsForEachPage)
{
    std::vector<DocBlock> blocks;
    for (int i = 0; i < 5; ++i) {
        blocks.push_back(paragraph(QString::number(i)));
        blocks.push_back(DocPageBreak{});
    }
    auto d = std::make_shared<const WordDocument>(document(blocks));
    QStringList seen;
    bool onCaller = true;
    const int count = wait_task::wait(docx::renderWordDocument(
        d,
        [&](RenderedDocPage page) -> QCoro::Task<void> {
            onCaller = onCaller && QThread::currentThread() == qApp->thread();
            seen.append(page.text);
            co_return;
        },
        300)).pages;
    EXPECT_EQ(count, 5);
    EXPECT_EQ(seen, (QStringList{"0", "1", "2", "3", "4"}));
    EXPECT_TRUE(onCaller);

    // An error of the callback stops the run after that page and is passed on.
    seen.clear();
    EXPECT_THROW(wait_task::wait(docx::renderWordDocument(
                     d,
                     [&](RenderedDocPage page) -> QCoro::Task<void> {
                         seen.append(page.text);
                         if (seen.size() == 2)
                             throw std::runtime_error("stop");
                         co_return;
                     },
                     300)),
                 std::runtime_error);
    EXPECT_EQ(seen, (QStringList{"0", "1"}));
    EXPECT_EQ(wait_task::wait(docx::renderWordDocument(d, [](RenderedDocPage) -> QCoro::Task<void> { co_return; }, 300, 2)).pages, 2);
}

// Pages drawn into files: each file is whole on its path when its page is
// handed out, with the pixels of the page kept in memory, and no temporary
// file stays; a file that cannot be written ends the run with an IoError.
TEST_F(WordPaginator, PagesWrittenToFilesAreThePagesKeptInMemory)
{
    const WordDocument d = document({paragraph(QStringLiteral("uno")), picture(200, 100), DocPageBreak{},
                                     paragraph(QStringLiteral("dos"))});
    const std::vector<RenderedDocPage> kept = pages(d, 600);
    ASSERT_EQ(kept.size(), 2u);
    const QTemporaryDir folder;
    const auto path = [&](int index) { return folder.filePath(QStringLiteral("page-%1.png").arg(index)); };
    const docx::PageFiles files = [&](int index, const docx::PageDrawing &draw) {
        return ImportFiles::writePageDrawn(folder.path(), index, draw);
    };
    std::vector<RenderedDocPage> written;
    const docx::Paginated made = docx::paginate(
        d,
        [&](RenderedDocPage page) {
            EXPECT_TRUE(page.png.isEmpty());
            EXPECT_EQ(page.file, path(int(written.size())));
            EXPECT_EQ(QImage(page.file).convertToFormat(QImage::Format_RGB32), image(kept[written.size()]));
            written.push_back(std::move(page));
        },
        600, std::nullopt, files);
    EXPECT_EQ(made.pages, 2);
    ASSERT_EQ(written.size(), 2u);
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written[i].text, kept[i].text);
        EXPECT_EQ(written[i].hasImage, kept[i].hasImage);
    }
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), (QStringList{"page-0.png", "page-1.png"}));

    EXPECT_THROW(docx::paginate(d, [](RenderedDocPage) {}, 600, std::nullopt,
                                [&](int index, const docx::PageDrawing &draw) {
                                    return ImportFiles::writePageDrawn(folder.filePath(QStringLiteral("missing")), index, draw);
                                }),
                 IoError);
}

// Files written by a real office program and library (tests/data/word/make_fixtures.py).
TEST_F(WordPaginator, RealDocumentsKeepTheirTextInOrder)
{
    const QStringList first{
        "Tema 1: La célula",
        "La célula es la unidad básica de la vida. Todos los seres vivos están formados por células.",
        "Partes de la célula", "• Membrana plasmática", "• Citoplasma", "• Núcleo", "Pasos de la mitosis:",
        "1. Profase", "2. Metafase", "3. Anafase", "4. Telofase", "Orgánulo | Función", "Mitocondria | Energía",
        "Ribosoma | Proteínas", "Figura 1:", "¿Qué pasa después? ¡Sigue leyendo!"};
    const QStringList second{"Tema 2: Genética", "El ADN guarda la información genética en el núcleo de cada célula."};
    for (const char *name : {"apuntes.docx", "apuntes-office.docx"}) {
        SCOPED_TRACE(name);
        QFile file((QString::fromUtf8(WORD_TEST_DATA) + QStringLiteral("/")) + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const WordDocument d = docx::readWordDocument(file.readAll());
        EXPECT_EQ(d.pageWidth, 612);
        EXPECT_EQ(d.pageHeight, 792);
        const auto out = pages(d);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].text.split(QLatin1Char('\n')), first);
        EXPECT_EQ(out[1].text.split(QLatin1Char('\n')), second);
        EXPECT_TRUE(out[0].hasImage);
        EXPECT_FALSE(out[1].hasImage);
        // The figure is drawn: its blue stands below the table.
        const QImage img = image(out[0]);
        int blue = 0;
        for (int y = 0; y < img.height(); y += 2)
            for (int x = 0; x < img.width(); x += 2)
                blue += img.pixel(x, y) == qRgb(40, 120, 200);
        EXPECT_GT(blue, 5000);
    }
}

// A picture of many colours, so that any change in its scaling shows.
QByteArray gradientPng(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// Pages are drawn a band of rows at a time: whatever the band's height, every
// pixel is the one a page drawn whole has, also where text, table cells,
// pictures and a line cut at the margin cross from one band into the next.
TEST_F(WordPaginator, PagesDrawnInBandsHaveTheSamePixelsAsAWholePage)
{
    DocParagraph heading = paragraph(QStringLiteral("Tema 3: la célula y sus partes"), 20);
    heading.heading = 1;
    heading.runs.front().color = 0xFF2F5496;
    // Tight lines: the letters stand out of their line's box.
    DocParagraph tight = paragraph(QStringLiteral("Gjy líneas apretadas ÁÉÍ gqp ").repeated(40), 13);
    tight.lineFactor = 0.55;
    tight.align = QStringLiteral("justify");
    DocRun slanted = run(QStringLiteral(" cursiva resaltada fj "), 15);
    slanted.italic = true;
    slanted.underline = true;
    slanted.highlight = 0xFFFFEB3B;
    tight.runs.push_back(slanted);
    DocParagraph item = paragraph(QStringLiteral("Un punto de la lista que ocupa algo más de una línea de texto en la página, ").repeated(3));
    item.label = QStringLiteral("•");
    item.indent = 36;
    item.firstLine = -18;
    DocTable table;
    table.columnWidths = {2000, 3000, 4000};
    for (int r = 0; r < 6; ++r) {
        std::vector<DocCell> row;
        for (int c = 0; c < 3; ++c) {
            DocCell cell{{paragraph(QStringLiteral("Celda %1 %2 con texto que se parte en líneas").arg(r).arg(c))}};
            if ((r + c) % 2 == 0)
                cell.shading = qRgb(200, 220 - 20 * c, 240);
            row.push_back(std::move(cell));
        }
        table.rows.push_back(std::move(row));
    }
    // A line taller than the page: drawn cut at the bottom margin.
    DocParagraph huge = paragraph(QStringLiteral("Ag"), 700);
    // The first two pictures are drawn larger than they are; the third smaller,
    // so it is read a few rows at a time as the bands reach it.
    const WordDocument d = document({heading, tight, item, table, picture(260, 170, gradientPng(QSize(333, 217))), item, tight,
                                     picture(400, 300, gradientPng(QSize(90, 61))), picture(150, 100, gradientPng(QSize(900, 600))),
                                     DocPageBreak{}, huge});

    auto drawn = [&](int rows) {
        std::vector<QImage> out;
        docx::_paginateInBands(d, [&](RenderedDocPage page) { out.push_back(image(page)); }, 1600, rows);
        return out;
    };
    // Drawn twice: the first drawing of large letters may differ from later
    // ones by a level (the glyph cache has not seen them).
    drawn(1 << 20);
    const std::vector<QImage> whole = drawn(1 << 20);
    ASSERT_GE(whole.size(), 3u);
    std::vector<QImage> usual;
    for (const RenderedDocPage &page : pages(d))
        usual.push_back(image(page));
    for (const std::vector<QImage> &banded : {usual, drawn(1), drawn(7), drawn(133)}) {
        ASSERT_EQ(banded.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            ASSERT_EQ(banded[i].size(), whole[i].size());
            int differing = 0;
            for (int y = 0; y < whole[i].height(); ++y)
                differing += std::memcmp(banded[i].constScanLine(y), whole[i].constScanLine(y), size_t(whole[i].width()) * 4) != 0;
            EXPECT_EQ(differing, 0) << "page " << i;
        }
    }
}

// Pictures a page PNG may hold: a page of text and colour, a pattern, noise
// (which deflates to more than its rows), a tall page with repeated rows, one pixel.
static std::vector<QImage> pngSamples()
{
    QImage page(333, 211, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QLinearGradient gradient(0, 0, 333, 211);
    gradient.setColorAt(0, QColor(200, 30, 90));
    gradient.setColorAt(1, QColor(10, 200, 250));
    painter.fillRect(QRect(20, 40, 200, 120), gradient);
    painter.setFont(QFont(QStringLiteral("Inter"), 14));
    painter.drawText(QPointF(30, 190), QStringLiteral("Texto de prueba"));
    painter.end();
    QImage pattern(97, 3, QImage::Format_ARGB32);
    for (int y = 0; y < pattern.height(); ++y)
        for (int x = 0; x < pattern.width(); ++x)
            pattern.setPixel(x, y, qRgba((x * 37 + y) & 255, (x * x) & 255, (y * 91 + x * 7) & 255, 255));
    // Noise deflates to more than the rows themselves.
    QImage noise(301, 257, QImage::Format_ARGB32);
    quint32 random = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            random = random * 1664525u + 1013904223u;
            noise.setPixel(x, y, (random >> 8) | 0xFF000000u);
        }
    // Tall, with the page's rows repeated above and below it.
    QImage tall(301, 1500, QImage::Format_RGB32);
    tall.fill(Qt::white);
    QPainter tallPainter(&tall);
    tallPainter.drawImage(QRect(0, 300, 301, 900), page);
    tallPainter.end();
    return {page, pattern, noise, tall, QImage(1, 1, QImage::Format_RGB32)};
}

TEST(PagePng, DecodesToTheSamePixels)
{
    for (const QImage &original : pngSamples()) {
        const QImage decoded = QImage::fromData(page_png::encode(original), "PNG");
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), original.convertToFormat(QImage::Format_RGB32));
    }
    EXPECT_TRUE(page_png::encode(QImage()).isEmpty());
    // Written a row at a time: a missing or extra row gives no file.
    for (int rows : {2, 4}) {
        page_png::RowWriter writer(3, 3);
        const QRgb row[3] = {white, white, white};
        for (int y = 0; y < rows; ++y)
            writer.add(row);
        EXPECT_TRUE(writer.finish().isEmpty()) << rows;
    }
}

// Written to a device, the file goes out in pieces (a large picture's data in
// several chunks) and reads as the same picture; a device that takes no
// bytes gives no file.
TEST(PagePng, AFileWrittenToADeviceReadsAsTheSamePicture)
{
    int mostChunks = 0;
    for (const QImage &original : pngSamples()) {
        const QImage rgb = original.convertToFormat(QImage::Format_RGB32);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        page_png::RowWriter writer(rgb.width(), rgb.height(), buffer);
        for (int y = 0; y < rgb.height(); ++y)
            writer.add(reinterpret_cast<const QRgb *>(rgb.constScanLine(y)));
        EXPECT_TRUE(writer.finish().isEmpty());
        ASSERT_TRUE(writer.written());
        EXPECT_EQ(QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_RGB32), rgb);
        QImage fast;
        ASSERT_TRUE(page_png::decode(bytes, fast));
        EXPECT_EQ(fast.convertToFormat(QImage::Format_RGB32), rgb);
        mostChunks = std::max(mostChunks, int(bytes.count("IDAT")));
    }
    EXPECT_GT(mostChunks, 1);

    QByteArray none;
    QBuffer refusing(&none);
    refusing.open(QIODevice::ReadOnly);
    page_png::RowWriter writer(3, 3, refusing);
    const QRgb row[3] = {white, white, white};
    for (int y = 0; y < 3; ++y)
        writer.add(row);
    writer.finish();
    EXPECT_FALSE(writer.written());
}

// The fast reader gives what the general reader gives, for its own files and
// for RGB and RGBA files of the general writer at every compression level (its
// rows filtered every way); it leaves any other file to the general reader.
TEST(PagePng, TheFastReaderReadsWhatTheGeneralReaderReads)
{
    const auto written = [](const QImage &image, int quality) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(quality);
        EXPECT_TRUE(writer.write(image));
        return bytes;
    };
    std::vector<QByteArray> files;
    for (const QImage &sample : pngSamples()) {
        files.push_back(page_png::encode(sample));
        QImage translucent = sample.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < translucent.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(translucent.scanLine(y));
            for (int x = 0; x < translucent.width(); ++x)
                row[x] = (row[x] & 0x00FFFFFFu) | quint32((x * 7 + y * 3) & 255) << 24;
        }
        for (int quality : {0, 50, 100}) {
            files.push_back(written(sample.convertToFormat(QImage::Format_RGB32), quality));
            files.push_back(written(translucent, quality));
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const QImage expected = QImage::fromData(files[i], "PNG");
        ASSERT_FALSE(expected.isNull());
        QImage decoded;
        ASSERT_TRUE(page_png::decode(files[i], decoded));
        EXPECT_EQ(decoded.format(), expected.format());
        EXPECT_EQ(decoded, expected);
    }

    // Into the image's own memory when it fits.
    QImage reused(333, 211, QImage::Format_RGB32);
    const uchar *bits = reused.constBits();
    ASSERT_TRUE(page_png::decode(files[0], reused));
    EXPECT_EQ(reused.constBits(), bits);
    EXPECT_EQ(reused, QImage::fromData(files[0], "PNG"));

    // Left to the general reader: other kinds of PNG, and damaged files.
    const QImage page = pngSamples().front();
    QByteArray flipped = files[0];
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x10);
    const QByteArray cut = files[0].left(files[0].size() - 40);
    const QByteArray others[] = {
        written(page.convertToFormat(QImage::Format_Grayscale8), 50),
        written(page.convertToFormat(QImage::Format_Indexed8), 50),
        written(page.convertToFormat(QImage::Format_RGBA64), 50),
        flipped,
        cut,
        files[0].mid(1),
        QByteArray(),
    };
    for (const QByteArray &other : others) {
        QImage decoded;
        EXPECT_FALSE(page_png::decode(other, decoded));
    }
}

// Mean and largest difference of two pictures of one size and format, over
// every channel of every pixel.
static std::pair<double, int> difference(const QImage &a, const QImage &b)
{
    double sum = 0;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)}) {
                sum += std::abs(d);
                largest = std::max(largest, std::abs(d));
            }
        }
    return {sum / (4.0 * a.width() * a.height()), largest};
}

// Averaged a row at a time: exact means where pixels straddle output pixels,
// and close to the general smooth scaling on pictures.
TEST(PagePng, ReadsAPictureAveragedDownToASmallerSize)
{
    // Three pixels into two: the middle one is shared, a third to each side.
    QImage strip(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y) {
        strip.setPixel(0, y, qRgb(0, 30, 255));
        strip.setPixel(1, y, qRgb(90, 30, 0));
        strip.setPixel(2, y, qRgb(180, 30 + 60 * y, 30));
    }
    QImage shrunk;
    ASSERT_TRUE(page_png::decodeScaled(page_png::encode(strip), QSize(2, 1), shrunk));
    ASSERT_EQ(shrunk.size(), QSize(2, 1));
    EXPECT_EQ(shrunk.pixel(0, 0), qRgb(30, 30, 170)); // (2·0 + 90) / 3, 30, (2·255 + 0) / 3
    EXPECT_EQ(shrunk.pixel(1, 0), qRgb(150, 50, 20)); // (90 + 2·180) / 3, (30 + 2·30 + 30 + 2·90) / 6, (0 + 2·30) / 3
    // At its own size it is the picture itself.
    ASSERT_TRUE(page_png::decodeScaled(page_png::encode(strip), strip.size(), shrunk));
    EXPECT_EQ(shrunk, strip);
    // Never larger, and not for files the fast reader leaves to the general one.
    EXPECT_FALSE(page_png::decodeScaled(page_png::encode(strip), QSize(4, 2), shrunk));
    EXPECT_TRUE(shrunk.isNull());
    QByteArray grey;
    QBuffer buffer(&grey);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(strip.convertToFormat(QImage::Format_Grayscale8).save(&buffer, "PNG"));
    EXPECT_FALSE(page_png::decodeScaled(grey, QSize(2, 1), shrunk));

    const std::vector<QImage> samples = pngSamples();
    QImage translucent = samples[0].convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixel(x, y, (translucent.pixel(x, y) & 0x00FFFFFFu) | quint32((x * 3 + y) & 255) << 24);
    struct Case {
        QImage picture;
        QSize size;
    };
    const Case cases[] = {
        {samples[0], QSize(222, 140)}, {samples[0], QSize(100, 211)}, {samples[0], QSize(331, 37)},
        {samples[0], QSize(1, 1)}, {samples[3], QSize(97, 500)}, {translucent, QSize(150, 90)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.size.width()).arg(c.size.height()).toStdString());
        QByteArray file;
        QBuffer out(&file);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(c.picture.save(&out, "PNG"));
        ASSERT_TRUE(page_png::decodeScaled(file, c.size, shrunk));
        ASSERT_EQ(shrunk.size(), c.size);
        const QImage::Format format = c.picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        EXPECT_EQ(shrunk.format(), format);
        const QImage smooth = QImage::fromData(file, "PNG").convertToFormat(format).scaled(c.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const auto [mean, largest] = difference(shrunk, smooth);
        EXPECT_LT(mean, 2.0);
        EXPECT_LE(largest, 48);
    }
}

// Averaged down a few rows at a time, a picture is the one read at once; a
// damaged file is refused before a row is read, or stops where the damage is.
TEST(PagePng, ReadsAnAveragedDownPictureAFewRowsAtATime)
{
    const QByteArray file = gradientPng(QSize(301, 199));
    for (const QSize size : {QSize(120, 77), QSize(301, 50), QSize(7, 199)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        QImage once;
        ASSERT_TRUE(page_png::decodeScaled(file, size, once));
        page_png::ScaledReader reader(file, size);
        ASSERT_EQ(reader.format(), QImage::Format_RGB32);
        QImage rows(size, reader.format());
        rows.fill(0);
        for (int want : {1, 1, 13, 40, 41, size.height() + 5}) {
            ASSERT_TRUE(reader.readTo(want, rows));
            EXPECT_EQ(reader.rowsRead(), std::min(want, size.height()));
        }
        EXPECT_EQ(rows, once);
    }
    EXPECT_EQ(page_png::ScaledReader(file, QSize(302, 10)).format(), QImage::Format_Invalid);
    // Cut short, or a byte changed: the checksums refuse it at once.
    EXPECT_EQ(page_png::ScaledReader(file.left(file.size() - 40), QSize(10, 10)).format(), QImage::Format_Invalid);
    QByteArray changed = file;
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x55);
    EXPECT_EQ(page_png::ScaledReader(changed, QSize(10, 10)).format(), QImage::Format_Invalid);
    // Compressed data that ends early under good checksums: the file read a
    // few rows at a time stops where the data ends.
    QImage flat(40, 30, QImage::Format_RGB32);
    flat.fill(qRgb(10, 20, 30));
    const QByteArray whole = page_png::encode(flat);
    const qsizetype dataAt = whole.indexOf("IDAT") - 4;
    const QByteArray chunk = "IDAT" + whole.mid(dataAt + 8, 6); // the zlib header and the start of the rows
    const auto big = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    const QByteArray cut = whole.left(dataAt) + big(6) + chunk
        + big(fast_deflate::crc32(0, std::string_view(chunk.constData(), size_t(chunk.size())))) + whole.right(12);
    QImage partRows(10, 3, QImage::Format_RGB32);
    page_png::ScaledReader damaged(cut, QSize(10, 3));
    ASSERT_EQ(damaged.format(), QImage::Format_RGB32);
    EXPECT_FALSE(damaged.readTo(3, partRows));
    EXPECT_FALSE(damaged.readTo(3, partRows)) << "for good";
    EXPECT_LT(damaged.rowsRead(), 3);
}

// A picture drawn a band at a time has the pixels of the picture drawn whole,
// in whichever order the bands come.
TEST(DrawnPicture, APictureDrawnInBandsIsThePictureDrawnWhole)
{
    const QByteArray bytes = gradientPng(QSize(1200, 900));
    const auto open = [&bytes]() {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        return drawn_picture::Picture(reader, bytes, QSize(421, 300));
    };
    const QRectF target(13.3, 7.6, 420.4, 299.2);
    const QRectF source(10, 5, 380, 280);
    QImage whole(450, 320, QImage::Format_RGB32);
    whole.fill(Qt::white);
    {
        drawn_picture::Picture picture = open();
        QPainter painter(&whole);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture.whole(), source);
    }
    for (const bool upwards : {false, true}) {
        SCOPED_TRACE(upwards ? "bottom band first" : "top band first");
        drawn_picture::Picture picture = open();
        ASSERT_EQ(picture.size(), QSize(421, 300));
        QImage page(whole.size(), QImage::Format_RGB32);
        const int rows = 17, bands = (page.height() + rows - 1) / rows;
        for (int i = 0; i < bands; ++i) {
            const int top = (upwards ? bands - 1 - i : i) * rows;
            QImage band(page.width(), rows, QImage::Format_RGB32);
            band.fill(Qt::white);
            QPainter painter(&band);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            painter.translate(0, -top);
            picture.draw(painter, target, source);
            painter.end();
            for (int y = 0; y < rows && top + y < page.height(); ++y)
                std::memcpy(page.scanLine(top + y), band.constScanLine(y), size_t(page.width()) * 4);
        }
        EXPECT_EQ(page, whole);
    }
}

// Pictures are read no larger than they are drawn: PNG averaged row by row,
// JPEG shrunk while it decodes, other files read whole and scaled; each close
// to the whole picture scaled smoothly. Drawn at least as large as they are,
// they are read as they are.
TEST(DrawnPicture, ReadsAPictureAtTheSizeItIsDrawn)
{
    EXPECT_EQ(drawn_picture::readSize(QSize(1200, 800), QSizeF(708.2, 402)), QSize(709, 402));
    EXPECT_EQ(drawn_picture::readSize(QSize(1200, 800), QSizeF(1500, 400.0000001)), QSize(1200, 400));
    EXPECT_EQ(drawn_picture::readSize(QSize(1200, 800), QSizeF(0.2, 0.2)), QSize(1, 1));
    EXPECT_EQ(drawn_picture::readSize(QSize(1200, 800), QSizeF()), QSize(1200, 800));
    EXPECT_FALSE(drawn_picture::readSize(QSize(), QSizeF(10, 10)).isValid());

    const QImage page = pngSamples().front();
    const auto file = [](const QImage &image, const char *format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, format, 95));
        return bytes;
    };
    QImage translucent = page.convertToFormat(QImage::Format_ARGB32);
    translucent.setPixel(5, 5, qRgba(10, 20, 30, 40));
    // JPEG shrinks in its own transform: sharp edges (the text) come out up to
    // about a hundred levels from the smooth scaling, averaged pixels close to it.
    struct Kind {
        const char *name;
        QByteArray bytes;
        int largest;
    };
    const Kind kinds[] = {{"RGB PNG", file(page, "PNG"), 48}, {"RGBA PNG", file(translucent, "PNG"), 48},
                          {"JPEG", file(page, "JPEG"), 128}, {"palette PNG", file(page.convertToFormat(QImage::Format_Indexed8), "PNG"), 48}};
    for (const Kind &kind : kinds)
        for (const QSize size : {QSize(150, 90), QSize(333, 100), QSize(333, 211), QSize(400, 300)}) {
            const QByteArray &bytes = kind.bytes;
            SCOPED_TRACE(QStringLiteral("%1 at %2x%3").arg(QLatin1String(kind.name)).arg(size.width()).arg(size.height()).toStdString());
            QBuffer whole;
            whole.setData(bytes);
            whole.open(QIODevice::ReadOnly);
            const QImage full = QImageReader(&whole).read();
            ASSERT_FALSE(full.isNull());
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            const QImage read = drawn_picture::read(reader, bytes, size);
            if (size.width() >= full.width() && size.height() >= full.height()) {
                EXPECT_EQ(read, full);
                continue;
            }
            ASSERT_EQ(read.size(), size.boundedTo(full.size()));
            const QImage smooth = full.convertToFormat(read.format()).scaled(read.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const auto [mean, largest] = difference(read, smooth);
            EXPECT_LT(mean, 2.0);
            EXPECT_LE(largest, kind.largest);
        }
}
