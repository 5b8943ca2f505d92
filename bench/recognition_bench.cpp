// Handwriting recognition and the picture PDF writer on the semester library:
// one handwritten line of a semester page's text turned into text through the
// runner's real channel and Tesseract, the app's share of it (the ink drawn
// into a one-page picture PDF), and a semester page rendered at export size
// (2000 × 2829) written as a picture PDF.
#include "channel/app_channels.h"
#include "import/pdf_writer.h"
#include "page_painter.h"
#include "page_preview.h"
#include "support/handwriting.h"
#include "support/runner_ink.h"
#include "support/semester_library.h"
#include "windows/windows_ocr.h"
#include "build_paths.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

QCoro::Task<void> capture(QCoro::Task<QString> task, QString *out, bool *done)
{
    *out = co_await std::move(task);
    *done = true;
}

// The bundled fonts of this build, for the handwriting.
const bool assetsFound = [] {
    if (qEnvironmentVariableIsEmpty("VELORA_ASSET_DIR"))
        qputenv("VELORA_ASSET_DIR", VELORA_BENCH_ASSET_DIR);
    return true;
}();

QString recognise(const StrokeList &ink)
{
    QString text;
    bool done = false;
    QCoro::Task<QString> recognition = windows_ocr::recognizeInkOnWindows(ink);
    QCoro::Task<void> waiting = capture(std::move(recognition), &text, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return text;
}

// About one written line of a semester page: seven words of its text.
QString lineText()
{
    const QStringList words = semester::spanishText(semester::Options().randomStart, 400).split(u' ');
    return words.mid(0, 7).join(u' ');
}
StrokeList handwrittenLine() { return handwriting::wordStrokes(lineText(), {40, 200}, 44, 2.5); }

void BM_RecognizeHandwrittenLine(benchmark::State &state)
{
    RunnerInk runner;
    const StrokeList ink = handwrittenLine();
    QString text;
    for (auto _ : state)
        text = recognise(ink);
    state.counters["strokes"] = double(ink.size());
    state.SetLabel(text == lineText() ? "read back exactly" : "read back differently");
}
BENCHMARK(BM_RecognizeHandwrittenLine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_InkLineToPicturePdf(benchmark::State &state)
{
    const StrokeList ink = handwrittenLine();
    for (auto _ : state) {
        const auto picture = windows_ocr::drawInk(ink);
        const QImage &image = picture->image;
        const QByteArray pdf = pdf_writer::buildPicturePdf(
            {pdf_writer::rgbaForPdf(QByteArrayView(image.constBits(), image.sizeInBytes()), image.width(),
                                    image.height())});
        benchmark::DoNotOptimize(pdf.data());
    }
}
BENCHMARK(BM_InkLineToPicturePdf)->Unit(benchmark::kMillisecond);

// A semester page (strokes, page text, text boxes) at 2.5 pixels a unit.
QImage exportedPage()
{
    const Library library = semester::makeLibrary({.notebooks = 1, .pagesPerNotebook = 1});
    const NotePage &page = *library.notebooks.front()->pages.front();
    QImage image(2000, 2829, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    const PagePainter painter = PagePreview::painterFor(page, true);
    QPainter canvas(&image);
    painter.paint(canvas, QSizeF(image.size()));
    return image;
}

void BM_BuildPicturePdfOfAnExportedPage(benchmark::State &state)
{
    const QImage image = exportedPage();
    const PdfPicture picture = pdf_writer::rgbaForPdf(QByteArrayView(image.constBits(), image.sizeInBytes()),
                                                      image.width(), image.height());
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf = pdf_writer::buildPicturePdf({picture});
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf.data());
    }
    state.counters["pdf_kB"] = double(bytes) / 1024;
}
BENCHMARK(BM_BuildPicturePdfOfAnExportedPage)->Unit(benchmark::kMillisecond);

void BM_RgbaForPdfOfAnExportedPage(benchmark::State &state)
{
    const QImage image = exportedPage();
    for (auto _ : state) {
        const PdfPicture picture = pdf_writer::rgbaForPdf(
            QByteArrayView(image.constBits(), image.sizeInBytes()), image.width(), image.height());
        benchmark::DoNotOptimize(picture.bytes.data());
    }
}
BENCHMARK(BM_RgbaForPdfOfAnExportedPage)->Unit(benchmark::kMillisecond);

} // namespace
