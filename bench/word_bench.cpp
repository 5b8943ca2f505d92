// Word import: a document of about a hundred pages of the semester's notes
// (text, lists, tables and a few pictures) read and laid out into 1600-pixel
// page files, as the import writes them; and hostile packages, each with its
// time and peak memory.
#include "import/import_files.h"
#include "import/office_package.h"
#include "import/word_paginator.h"
#include "import/word_reader.h"
#include "support/office_bench.h"
#include "support/office_zip.h"
#include "support/semester_library.h"
#include "ui/fonts.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// Text placed straight into hand-written XML has to pass through here, since a bare & or < in it
// would leave the document malformed.
QString esc(const QString &text) { return text.toHtmlEscaped(); }

// About a hundred Letter pages (45 chapters): each chapter a heading,
// paragraphs, a bulleted and a numbered list and a table; every fifth chapter
// a picture.
QByteArray notes(int chapters)
{
    {
        using office_zip::para;
        // A picture needs an entry in all three: the drawing in the body, its relationship and its
        // media file.
        QString body, rels;
        std::vector<office_zip::Entry> media;
        // Goes up by one for each text, so no two texts share a seed, and the fixed start gives
        // the same sequence on every run.
        quint32 seed = 7;
        // A chapter asks for 3240 words: 40 in the heading, 4 x 530 in paragraphs, 280 and 200 in
        // the two lists and 5 x (25 + 40 + 55) in the table. Changing any of these shifts the page
        // count and makes earlier timings incomparable.
        for (int chapter = 0; chapter < chapters; ++chapter) {
            body += para(QStringLiteral("Tema %1: %2").arg(chapter + 1).arg(semester::spanishText(seed++, 40)),
                         QStringLiteral(R"(<w:pStyle w:val="Heading1"/>)"));
            // Texts of that many words, one after another: the order in which
            // a call's arguments are worked out is not fixed.
            const auto words = [&](int count) { return esc(semester::spanishText(seed++, count)); };
            for (int i = 0; i < 4; ++i) {
                const QString plain = words(300);
                const QString bold = words(30);
                const QString after = words(200);
                // Three runs with the middle one bold. The spaces beside it sit at the edges of
                // the outer runs, where XML readers may drop them unless xml:space says preserve.
                body += QStringLiteral(R"(<w:p><w:r><w:t xml:space="preserve">%1 </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>%2</w:t></w:r>)"
                                       R"(<w:r><w:t xml:space="preserve"> %3</w:t></w:r></w:p>)")
                            .arg(plain, bold, after);
            }
            // The level alternates 0, 1, 0, 1, so both bullet levels of the numbering are used.
            for (int i = 0; i < 4; ++i)
                body += para(semester::spanishText(seed++, 70), QStringLiteral(R"(<w:numPr><w:ilvl w:val="%1"/><w:numId w:val="1"/></w:numPr>)").arg(i % 2));
            // Every chapter uses the same w:numId, so by Word's rules the count runs on: 1 to 4 in
            // the first chapter, 5 to 8 in the second.
            for (int i = 0; i < 4; ++i)
                body += para(semester::spanishText(seed++, 50), QStringLiteral(R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="2"/></w:numPr>)"));
            // The columns add up to 9360 twips, or 6.5 inches: a Letter page less two one-inch
            // margins.
            body += QStringLiteral(R"(<w:tbl><w:tblGrid><w:gridCol w:w="2400"/><w:gridCol w:w="3600"/><w:gridCol w:w="3360"/></w:tblGrid>)");
            for (int r = 0; r < 5; ++r) {
                body += QStringLiteral("<w:tr>");
                for (int c = 0; c < 3; ++c)
                    body += QStringLiteral("<w:tc>%1</w:tc>").arg(para(semester::spanishText(seed++, 25 + 15 * c)));
                body += QStringLiteral("</w:tr>");
            }
            body += QStringLiteral("</w:tbl>");
            // Chapter 0 counts too, so 45 chapters hold 9 pictures and even a two-chapter document
            // holds one.
            if (chapter % 5 == 0) {
                // The same id names the relationship, the media file and the drawing's r:embed; if
                // one differs, the picture can't be found.
                const QString id = QStringLiteral("img%1").arg(chapter);
                rels += QStringLiteral(R"(<Relationship Id="%1" Type="x/image" Target="media/%1.png"/>)").arg(id);
                media.push_back({QStringLiteral("word/media/%1.png").arg(id), office_bench::photoPng(chapter), false});
                // The extent is in EMU, 914,400 to the inch, so the picture is 5 by 3.33 inches.
                body += QStringLiteral(R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="4572000" cy="3048000"/><a:graphic><a:graphicData>)"
                                       R"(<pic:pic><pic:blipFill><a:blip r:embed="%1"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)")
                            .arg(id);
            }
        }
        const QString styles = QStringLiteral(R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:rPr><w:color w:val="2F5496"/><w:sz w:val="32"/></w:rPr></w:style>)");
        // The w:num entries at the end tie the w:numId used in the paragraphs to a definition: 1
        // to the bullets, 2 to the decimals. No arg() is applied to this string, so its %1 reaches
        // the file as Word's own placeholder for the level's number.
        const QString numbering = QStringLiteral(
            R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:lvlText w:val=""/><w:rPr><w:rFonts w:ascii="Symbol"/></w:rPr></w:lvl>)"
            R"(<w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/><w:lvlText w:val="o"/><w:rPr><w:rFonts w:ascii="Courier New"/></w:rPr></w:lvl></w:abstractNum>)"
            R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum>)"
            R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>)");
        return office_zip::docx(body, styles, numbering, rels, media);
    }
}

const QByteArray &notesDocument()
{
    // Built on the first call and shared by the benchmarks, which fetch it before their timed
    // loops.
    static const QByteArray file = notes(45);
    return file;
}

void BM_WordReadAndPaginate(benchmark::State &state)
{
    fonts::ensureLoaded();
    const QByteArray &file = notesDocument();
    qint64 pages = 0;
    qint64 pngBytes = 0;
    // Pages go to files as the import writes them.
    const QTemporaryDir pagesFolder;
    // Captures the folder by reference, so it must not outlive this function; the folder and its
    // pages are deleted on return.
    const docx::PageFiles files = [&](int index, const docx::PageDrawing &draw) {
        return ImportFiles::writePageDrawn(pagesFolder.path(), index, draw);
    };
    const double cpuMs = office_bench::measureImports(state, QStringLiteral("docx"), notes(2), file,
                                                      [&](const QString &path, bool measured) {
        const WordDocument document = docx::readWordDocumentFile(path);
        qint64 bytes = 0;
        // The size is read from disk, so a page's file must be complete by the time this callback
        // gets it.
        const int laid = docx::paginate(document, [&](RenderedDocPage page) { bytes += QFileInfo(page.file).size(); },
                                        docx::defaultRenderWidth, std::nullopt, files).pages;
        // Runs not marked as measured stay out of both totals, which the counters below divide by.
        if (measured) {
            pages += laid;
            pngBytes += bytes;
        }
    });
    state.counters["pages"] = double(pages) / double(state.iterations());
    // A rate inverted is seconds per page: 300 pages in 6 seconds give 0.02.
    state.counters["per_page"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Layout, drawing and deflating all run on this thread.
    state.counters["cpu_ms_per_page_all_threads"] = cpuMs / double(pages);
    state.counters["png_kb_per_page"] = double(pngBytes) / double(pages) / 1024;
    state.counters["file_kb"] = double(file.size()) / 1024;
}
BENCHMARK(BM_WordReadAndPaginate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Parses from memory and lays nothing out, which separates the reader's cost from that of
// pagination and page files.
void BM_WordRead(benchmark::State &state)
{
    const QByteArray &file = notesDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(docx::readWordDocument(file));
}
BENCHMARK(BM_WordRead)->Unit(benchmark::kMillisecond);

// Hostile packages: each ends with the reader's message or a bounded result.
QByteArray hostile(int which)
{
    using office_zip::para;
    // Closes as many elements as it opens, so the nesting is deep but well formed.
    auto repeat = [](const QString &open, const QString &inside, const QString &close, int n) {
        return open.repeated(n) + inside + close.repeated(n);
    };
    switch (which) {
    case 0: // 1 GiB of zeros declared as 2 KB, and a second bomb at the entry limit
        return office_zip::build({{QStringLiteral("word/document.xml"), QByteArray(), true, 2000u,
                                   [] { return office_zip::deflatedZeros(1ll << 30); }}});
    case 1: // 10,000 nested tables
        return office_zip::docx(repeat(QStringLiteral("<w:tbl><w:tr><w:tc>"), para(QStringLiteral("x")), QStringLiteral("</w:tc></w:tr></w:tbl>"), 10000));
    case 2: { // billion laughs
        // Each entity is ten of the one before, lol1 being ten of lol, so lol9 would expand to
        // 10^9 copies, or 3 billion characters.
        QString dtd = QStringLiteral(R"(<?xml version="1.0"?><!DOCTYPE w:document [<!ENTITY lol "lol">)");
        for (int i = 1; i <= 9; ++i)
            dtd += QStringLiteral(R"(<!ENTITY lol%1 "%2">)").arg(i).arg(QStringLiteral("&lol%1;").arg(i == 1 ? QString() : QString::number(i - 1)).repeated(10));
        dtd += QStringLiteral("]><w:document %1><w:body><w:p><w:r><w:t>&lol9;</w:t></w:r></w:p></w:body></w:document>").arg(QLatin1String(office_zip::wordNamespaces));
        return office_zip::build({{QStringLiteral("word/document.xml"), dtd.toUtf8()}});
    }
    // That is 2 by 22,000 inches; drawn to scale at 1600 pixels wide, it would be 17.6 million
    // pixels tall.
    case 3: // a page of 2880 by 31,680,000 twips
        return office_zip::docx(para(QStringLiteral("x")) + QStringLiteral(R"(<w:sectPr><w:pgSz w:w="2880" w:h="31680000"/></w:sectPr>)"));
    // The second item's number no longer fits a signed 32-bit int. Written with repeated M, the
    // first needs over two million letters, and the level text repeats the number eight times.
    default: { // numbering from 2^31 - 1 in roman numerals, a thousand items
        QString items;
        for (int i = 0; i < 1000; ++i)
            items += para(QStringLiteral("item"), QStringLiteral(R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)"));
        return office_zip::docx(items, {}, QStringLiteral(R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="2147483647"/>)"
                                                          R"(<w:numFmt w:val="upperRoman"/><w:lvlText w:val="%1.%1.%1.%1.%1.%1.%1.%1."/></w:lvl></w:abstractNum>)"
                                                          R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)"));
    }
    }
}

void BM_HostileWord(benchmark::State &state)
{
    fonts::ensureLoaded();
    const QByteArray file = hostile(int(state.range(0)));
    qint64 pages = 0;
    // Comes after the fonts are loaded and the package is built, so a peak reached while preparing
    // them isn't charged to the reader.
    office_bench::resetPeak();
    for (auto _ : state) {
        // A refusal by the reader is an expected outcome and adds no pages; an exception of
        // another type would end the run.
        try {
            const WordDocument document = docx::readWordDocument(file);
            pages += docx::paginate(document, [](RenderedDocPage) {}).pages;
        } catch (const OfficeFormatException &) {
        }
    }
    state.counters["pages"] = double(pages) / double(state.iterations());
    state.counters["peak_rss_mib"] = office_bench::peakMiB();
}
// The range includes both ends, one run for each case of hostile(). A new case needs a higher
// upper bound here, and the single iteration ties each peak to one import.
BENCHMARK(BM_HostileWord)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
