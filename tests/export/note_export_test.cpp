/*
 * Checks the road from a notebook page to an exported file at three levels: drawing one page into
 * an image, writing pictures into a PDF, and the export screen that joins both behind a save
 * dialog. The screen tests prepare the dialog's reply first, then run the export to its end and
 * look at the screen's state and at the file in the test's own folder. The expected PDF pictures
 * are drawn again with the same renderer and writer, so that comparison proves the screen passes
 * pages on unchanged and in order, while the pixel checks in the render test cover the drawing
 * itself.
 */
#include "screens/editor/note_export.h"
#include "note_render.h"

#include "app_language.h"

#include "file_dialogs.h"
#include "import/pdf_writer.h"
#include "page_layout.h"
#include "support/library_samples.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "ui/components/toggle_switch.h"
#include "ui/navigator.h"
#include "ui/widget_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtEndian>

namespace {

using library_samples::makeNotebook;

// A two-point line in page units, 200 to the right and 60 down from its start. Callers must leave
// that room: the page is 800 by 1132 units, and the lowest stroke used here runs from (150, 760)
// to (350, 820).
InkStrokePtr stroke(double x, double y)
{
    auto s = std::make_shared<InkStroke>();
    s->points = {QPointF(x, y), QPointF(x + 200, y + 60)};
    s->width = 6;
    return s;
}

// The pictures of a picture PDF in page order, each inflated: the pixels a reader gets.
std::vector<QByteArray> imageStreams(const QByteArray &pdf)
{
    std::vector<QByteArray> out;
    const QByteArray marker("/Filter /FlateDecode /Length ");
    // Each round starts at a marker and ends after that picture's data, so compressed bytes that
    // happen to look like a marker are never searched.
    for (qsizetype at = pdf.indexOf(marker); at >= 0; at = pdf.indexOf(marker, at)) {
        at += marker.size();
        // The length is plain decimal text that ends at the next space; the count of compressed
        // bytes comes from it, since the data itself may hold any byte.
        const qsizetype lengthEnd = pdf.indexOf(' ', at);
        const qsizetype length = pdf.mid(at, lengthEnd - at).toLongLong();
        // The 7 steps over "stream" and its newline to the first data byte.
        const qsizetype data = pdf.indexOf("stream\n", lengthEnd) + 7;
        // qUncompress takes a zlib stream after the inflated size (big-endian, 4 bytes); 0 lets it grow.
        out.push_back(qUncompress(QByteArray(4, '\0') + pdf.mid(data, length)));
        at = data + length;
    }
    return out;
}

// Qt takes the temporary path from TMPDIR on Unix, so this looks inside the folder that SetUp
// makes for the running test.
QStringList exportFolders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("tessaro-export-*")}, QDir::Dirs);
}

// Gives each screen test a window of known size, an empty output folder and a private temporary
// folder. A test calls show, then answer, then exportNow; without an answer set, the request would
// go to the real dialog.
class NoteExportTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        window->resize(900, 700);
        out = test_env::freshDir(QStringLiteral("export"));
        // A system temporary folder of this test's own, so that exports of tests running beside it
        // are not counted as left behind.
        qputenv("TMPDIR", test_env::freshDir(QStringLiteral("tmp")).toLocal8Bit());
    }
    void TearDown() override
    {
        // The installed reply holds a pointer to this fixture, so it has to go before the fixture
        // does.
        file_dialogs::setForTests({});
        window.reset();
        qunsetenv("TMPDIR");
        UiTest::TearDown();
    }
    // Without a page the screen starts on the whole notebook; with one it starts on that page
    // alone. It settles before returning, so callers can look up its controls at once.
    NoteExportScreen *show(NotebookPtr book, NotePagePtr page = nullptr)
    {
        auto *screen = place(new NoteExportScreen(std::move(book), std::move(page)), window->rect());
        settle();
        return screen;
    }
    // The save dialog answers with the path in `out` (none: cancelled) and notes what it was asked.
    void answer(std::optional<QString> name)
    {
        // The name is captured by value because the reply runs during the export, after answer has
        // returned.
        file_dialogs::setForTests([this, name](const file_dialogs::Request &request) {
            asked = request;
            return name ? QStringList{out + QLatin1Char('/') + *name} : QStringList{};
        });
    }
    // Runs an export to its end, whether it succeeds, is cancelled or fails. In all three cases
    // the screen must be idle again and its working folder gone.
    void exportNow(NoteExportScreen *screen)
    {
        wait_task::wait(screen->_export());
        EXPECT_FALSE(screen->_busy);
        EXPECT_TRUE(exportFolders().isEmpty()) << exportFolders().join(' ').toStdString();
    }

    QString out;
    // The last request seen by the reply. It keeps its old value until a dialog is asked for
    // again.
    file_dialogs::Request asked;
};

TEST(NoteExportRender, SizeGuidesAroundMaterialAndPendingInkClippedToItsBox)
{
    const QString dir = test_env::freshDir(QStringLiteral("material"));
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir + QStringLiteral("/m.png")));

    NotePagePtr page = NotePage::fresh(1);
    page->paper = PaperStyle::grid;
    const QImage plain = note_render::renderNotePage(*page);
    // The page measures 800 by 1132 units and is drawn at two pixels per unit by default; a scale
    // of 0.5 gives 400 by 566.
    EXPECT_EQ(plain.size(), QSize(1600, 2264));
    EXPECT_EQ(note_render::renderNotePage(*page, 0.5).size(), QSize(400, 566));

    page->pdfId = QStringLiteral("doc");
    page->pdfImage = dir + QStringLiteral("/m.png");
    // The second argument is the material's width divided by its height, here that of the 40 by 30
    // picture.
    page->applyLayout(PageLayout::top, 40.0 / 30);
    const QRectF material = page->materialRect();
    // Counts pixels that differ from the paper colour in one column, a third of the way across, on
    // every third row. It starts 10 pixels below the material, whose page units are doubled to
    // reach pixels. The rectangle was read under the top layout, so the count has no meaning after
    // the layout changes.
    const auto guidePixels = [&](const QImage &image) {
        int count = 0;
        const int top = int(material.bottom() * 2) + 10;
        for (int y = top; y < image.height(); y += 3)
            count += image.pixel(image.width() / 3, y) != QColor::fromRgba(page->paperColor).rgb();
        return count;
    };
    const QImage top = note_render::renderNotePage(*page);
    EXPECT_EQ(QColor(top.pixel(material.center().toPoint() * 2)), QColor(Qt::red));
    EXPECT_GT(guidePixels(top), 0); // guides under the material on a shared page

    // Full layout: the page takes the material's stated shape (here taller than the picture), so the picture
    // is fitted in the middle and the bands above and below show the bare paper colour, with no guides.
    page->applyLayout(PageLayout::full, 40.0 / 60);
    const QImage full = note_render::renderNotePage(*page);
    // The width stays 1600 and the height follows the stated shape: 1600 / (40 / 60) = 2400. The
    // 40 by 30 picture then fills the width at 1200 pixels high, from row 600 to row 1800.
    ASSERT_EQ(full.size(), QSize(1600, 2400));
    EXPECT_EQ(QColor(full.pixel(800, 1200)), QColor(Qt::red));
    int offPaper = 0;
    // Stops at row 560, short of the picture's top edge at 600, so that smoothing along the edge
    // cannot be counted.
    for (int y = 4; y < 560; y += 3)
        offPaper += QColor(full.pixel(full.width() / 3, y)) != QColor::fromRgba(page->paperColor);
    EXPECT_EQ(offPaper, 0);

    // The page's PDF picture keeps the colours where they are: red material, paper above it.
    const PdfPicture picture = note_render::pdfPicture(full);
    ASSERT_TRUE(picture.deflated);
    // qUncompress wants the inflated size in four big-endian bytes before the zlib data: 1600 *
    // 2400 * 3 = 11520000, three bytes a pixel with no row padding.
    QByteArray sized(4, '\0');
    qToBigEndian(quint32(full.width() * full.height() * 3), sized.data());
    const QByteArray rgb = qUncompress(sized + picture.bytes);
    ASSERT_EQ(rgb.size(), full.width() * full.height() * 3);
    const auto rgbAt = [&](int x, int y) {
        const qsizetype i = (qsizetype(y) * full.width() + x) * 3;
        return qRgb(uchar(rgb[i]), uchar(rgb[i + 1]), uchar(rgb[i + 2]));
    };
    EXPECT_EQ(rgbAt(800, 1200), qRgb(255, 0, 0));
    EXPECT_EQ(rgbAt(4, 4), QColor::fromRgba(page->paperColor).rgb());

    // Pending box ink is drawn only inside its box.
    NotePagePtr boxed = NotePage::fresh(1);
    boxed->paper = PaperStyle::blank;
    auto box = std::make_shared<InkTextBox>();
    box->x = 100, box->y = 100, box->width = 400, box->height = 300;
    auto crossing = std::make_shared<InkStroke>();
    // With the box at (100, 100) the line runs on the page from (150, 250) to (800, 250), while
    // the box ends at x = 500. The sample at 300 must be inked; the one at 560 lies on the line
    // too and stays bare only through clipping.
    crossing->points = {QPointF(50, 150), QPointF(700, 150)}; // box units: runs out of the box on the right
    crossing->width = 10;
    box->pending = {crossing};
    boxed->textBoxes = {box};
    const QImage ink = note_render::renderNotePage(*boxed);
    const QRgb paper = QColor::fromRgba(boxed->paperColor).rgb();
    EXPECT_NE(ink.pixel(2 * 300, 2 * 250), paper);  // inside the box
    EXPECT_EQ(ink.pixel(2 * 560, 2 * 250), paper);  // past the box's right edge

    // A material that cannot be read must stop the drawing, not leave a blank area; the screen
    // tests below count on an export failing in this case.
    page->pdfImage = dir + QStringLiteral("/missing.png");
    EXPECT_THROW(note_render::renderNotePage(*page), FormatError);
}

TEST_F(NoteExportTest, ATwelvePagePdfMatchesTheWriter)
{
    NotebookPtr book = makeNotebook(QStringLiteral("Cálculo/II"), 12);
    // Every page gets its stroke in another place, from (40, 100) to (150, 760), so swapped or
    // repeated pages would show up in the picture comparison.
    for (int i = 0; i < 12; ++i)
        book->pages[size_t(i)]->strokes = {stroke(40 + i * 10, 100 + i * 60)};
    NoteExportScreen *screen = show(book);
    EXPECT_TRUE(screen->_asPdf);
    EXPECT_TRUE(screen->_all);
    EXPECT_FALSE(shownChild(window.get(), QStringLiteral("export-page"))); // the whole notebook: no page list
    EXPECT_TRUE(nothingCutOff(window.get()));

    answer(QStringLiteral("out.pdf"));
    exportNow(screen);
    EXPECT_EQ(screen->_prepared, 12);
    EXPECT_EQ(screen->_message, QStringLiteral("Archivo exportado"));
    // The slash in the title would split the name into folder and file, so the suggestion carries
    // a dash in its place.
    EXPECT_EQ(asked.suggestedName, QStringLiteral("Cálculo-II.pdf"));
    ASSERT_EQ(asked.groups.size(), 1u);
    EXPECT_EQ(asked.groups[0].extensions, QStringList{QStringLiteral("pdf")});

    QFile file(out + QStringLiteral("/out.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.contains("/Count 12"));
    // The height follows from the picture's shape: 595.28 * 2264 / 1600 = 842.32.
    EXPECT_EQ(pdf.count("/MediaBox [0 0 595.28 842.32]"), 12);
    // Every page's picture inflates to exactly the raw pixels of the page composited over white.
    const std::vector<QByteArray> pictures = imageStreams(pdf);
    ASSERT_EQ(pictures.size(), 12u);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const QImage image = note_render::renderNotePage(*book->pages[i]);
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        // The view borrows the image's bytes without copying, so the image must outlive this call.
        const PdfPicture raw =
            pdf_writer::rgbaForPdf(QByteArrayView(rgba.constBits(), rgba.sizeInBytes()), rgba.width(), rgba.height());
        EXPECT_EQ(qsizetype(pictures[i].size()), raw.bytes.size()) << i;
        // Compared as a plain truth value, so a mismatch reports the page number and not two
        // arrays of 10867200 bytes each.
        EXPECT_TRUE(pictures[i] == raw.bytes) << "page " << i;
    }

    // A page in the middle that cannot be drawn, with pages after it in flight: no file, no folder left.
    book->pages[5]->pdfId = QStringLiteral("doc");
    book->pages[5]->pdfImage = out + QStringLiteral("/gone.png");
    answer(QStringLiteral("broken.pdf"));
    exportNow(screen);
    EXPECT_EQ(screen->_message, QStringLiteral("No se pudo exportar: No se pudo leer la imagen del material."));
    // Index 5 is the sixth page. The count stops at the five before it, even if later pages were
    // already being drawn.
    EXPECT_EQ(screen->_prepared, 5);
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/broken.pdf")));
}

TEST_F(NoteExportTest, APngOfTheChosenPageCancelAndAMissingMaterial)
{
    NotebookPtr book = makeNotebook(QStringLiteral("Arte"), 3);
    NoteExportScreen *screen = show(book, book->pages[2]);
    EXPECT_FALSE(screen->_all);
    EXPECT_EQ(screen->_pageId, book->pages[2]->id);
    // "Todo el cuaderno" is the kit's switch: on, the page list goes; off, it is back.
    auto *all = shownChild<ToggleSwitch>(window.get(), QStringLiteral("export-all"));
    ASSERT_NE(all, nullptr);
    // The screen was opened on one page, so the switch starts off: the first click turns it on and
    // the second turns it off again, which leaves the chosen page in force for the PNG below.
    for (const bool on : {true, false}) {
        QTest::mouseClick(all, Qt::LeftButton);
        settle();
        EXPECT_EQ(screen->_all, on);
        EXPECT_EQ(all->isOn(), on);
        EXPECT_EQ(shownChild(window.get(), QStringLiteral("export-page")) == nullptr, on);
    }
    auto *format = shownChild<QComboBox>(window.get(), QStringLiteral("export-format"));
    ASSERT_NE(format, nullptr);
    format->setCurrentIndex(1);
    // Qt sends activated for a person's choice but not for setCurrentIndex, so the test sends it
    // itself.
    emit format->activated(1);
    settle();
    EXPECT_FALSE(screen->_asPdf);
    // A PNG holds a single page, so the whole-notebook switch disappears while the page list
    // stays.
    EXPECT_EQ(shownChild(window.get(), QStringLiteral("export-all")), nullptr);
    EXPECT_NE(shownChild(window.get(), QStringLiteral("export-page")), nullptr);
    EXPECT_TRUE(nothingCutOff(window.get()));

    answer(QStringLiteral("page.png"));
    exportNow(screen);
    EXPECT_EQ(screen->_prepared, 1);
    EXPECT_EQ(asked.suggestedName, QStringLiteral("Arte.png"));
    EXPECT_EQ(QImage(out + QStringLiteral("/page.png")).size(), QSize(1600, 2264));

    answer(std::nullopt);
    exportNow(screen);
    EXPECT_EQ(screen->_message, QStringLiteral("Exportación cancelada"));

    book->pages[2]->pdfId = QStringLiteral("doc");
    book->pages[2]->pdfImage = out + QStringLiteral("/gone.png");
    answer(QStringLiteral("broken.png"));
    exportNow(screen);
    EXPECT_EQ(screen->_message, QStringLiteral("No se pudo exportar: No se pudo leer la imagen del material."));
    // The failure must leave nothing at the chosen path, not even an empty file.
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/broken.png")));
}

// The screen in both themes and both languages, under <build>/screenshots/note_export/ for review:
// the whole notebook as PDF, and one page as PNG after an export.
TEST_F(NoteExportTest, Screenshots)
{
    // The variable must name the build folder, or the pictures end up outside it.
    const QString dir = qEnvironmentVariable("VELORA_TEST_BIN") + QStringLiteral("/screenshots/note_export");
    ASSERT_TRUE(QDir().mkpath(dir));
    NotebookPtr book = makeNotebook(QStringLiteral("Biología celular: apuntes del segundo parcial"), 3);
    for (const bool dark : {false, true}) {
        for (const char *language : {"es", "en"}) {
            // Theme and language are set before the window is built, so the screen is created with
            // them. Two themes, two languages and two views give eight pictures.
            theme::install(dark ? theme::buildDarkTheme() : theme::buildLightTheme(), false);
            app_language::appLanguage().setValue(QString::fromLatin1(language));
            for (const bool onePage : {false, true}) {
                // Replaces the fixture's window, which also removes the one from the round before;
                // show places the screen in whichever window is current.
                window = std::make_unique<QWidget>();
                window->setAutoFillBackground(true);
                // The single-page view also serves as the narrow case for the cut-off check, at
                // 420 pixels against 900.
                window->resize(onePage ? 420 : 900, 700);
                window->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
                NoteExportScreen *screen = show(book, onePage ? book->pages[1] : nullptr);
                if (onePage) {
                    screen->setState([&] { screen->_asPdf = false; });
                    answer(QStringLiteral("page.png"));
                    exportNow(screen);
                    settle();
                }
                const QString file = QStringLiteral("%1/%2_%3_%4.png")
                                         .arg(dir, onePage ? QStringLiteral("page_png") : QStringLiteral("notebook_pdf"),
                                              dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                              QLatin1String(language));
                EXPECT_TRUE(window->grab().toImage().save(file)) << file.toStdString();
                EXPECT_TRUE(nothingCutOff(window.get())) << file.toStdString();
            }
        }
    }
}

TEST(PdfWriterDeflated, DeflatedPicturesAndAFileWrittenPageByPageGiveTheSameFile)
{
    PdfPicture a{false, QByteArray(4 * 3 * 3, 'a'), 4, 3};
    PdfPicture b{false, QByteArray(2 * 5 * 3, 'z'), 2, 5};
    // Raw and already deflated pictures must end as the same bytes, so a caller may compress pages
    // beforehand without changing the file.
    const QByteArray whole = pdf_writer::buildPicturePdf({a, b});
    EXPECT_EQ(pdf_writer::buildPicturePdf({pdf_writer::deflated(a), pdf_writer::deflated(b)}), whole);
    // Two by two pixels need 12 bytes; a picture with 5 is refused before compression.
    EXPECT_THROW(pdf_writer::deflated(PdfPicture{false, QByteArray(5, 'x'), 2, 2}), ArgumentError);

    // The page count is fixed at the start. Each take hands over what was written since the last
    // one, so the pieces must be joined in order, the last of them after finish.
    pdf_writer::PicturePdfStream stream(2);
    QByteArray pieces = stream.take();
    stream.add(pdf_writer::deflated(a));
    pieces += stream.take();
    stream.add(b);
    pieces += stream.take();
    // The refused page must leave the stream as it was, because the finished pieces are still
    // compared with the whole file.
    EXPECT_THROW(stream.add(a), ArgumentError); // one page more than announced
    stream.finish();
    pieces += stream.take();
    EXPECT_EQ(pieces, whole);

    pdf_writer::PicturePdfStream short_(2);
    short_.add(a);
    // One page was added where two were announced, so finishing is refused as well.
    EXPECT_THROW(short_.finish(), ArgumentError);
    EXPECT_THROW(pdf_writer::PicturePdfStream(0), ArgumentError);
}

} // namespace
