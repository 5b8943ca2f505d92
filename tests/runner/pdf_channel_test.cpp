/*
 * Tests the PDF side of the runner at several levels: the pure size, language and text rules, the
 * method channel, the helper processes and the queue that brings results back to the UI thread.
 * The channel tests share a fixture that sends calls from the application's side and receives
 * replies once the window's event drains the queue, so replies come only while events are
 * processed. Small shell scripts take the place of the helper where crashes, hangs and retries
 * have to happen on cue.
 */
#include "pdf_channel.h"
#include "pdf_render.h"
#include "task_queue.h"
#include "ocr/ocr.h"

#include "runner/channel_harness.h"
#include "support/test_env.h"
#include "support/test_pdfs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>

using channel::EncodableList;
using channel::EncodableMap;
using channel::EncodableValue;
using channel_harness::Reply;

namespace {

// Compared word for word with the replies. Counting pages fails with the first message and
// rendering a page with the second, whatever the cause underneath.
const char *kImportMessage = "No se pudo importar el PDF. Comprueba que no esté dañado ni protegido con contraseña.";
const char *kPageMessage = "No se pudo preparar esta página PDF. El original se conserva.";

using test_pdfs::makePdf;
using test_pdfs::PdfPage;

// Joins both ends of one messenger: the channel under test on the runner's side, the caller on the
// application's side, and a window that stands between the worker threads and the replies.
class PdfChannelTest : public ::testing::Test {
protected:
    void SetUp() override { open({QStringLiteral("en-US"), QStringLiteral("es-ES")}); }

    void open(const QStringList &languages)
    {
        // The old channel is destroyed before the new one is built on the same messenger.
        // Assigning alone would build the new one first and run the old one's destructor after it.
        pdf.reset();
        pdf = std::make_unique<runner::PdfChannel>(messenger.runner(), &window, languages);
    }

    // Returns at once with an empty record, so a test can start several calls before waiting for
    // any of them.
    std::shared_ptr<Reply> call(const QString &method, const EncodableValue &args = {})
    {
        return channel_harness::call(caller, method, args);
    }
    // Running out of time marks the test as failed but still returns the record, with a count of 0
    // and an empty kind, so the caller's own checks go on.
    std::shared_ptr<Reply> callAndWait(const QString &method, const EncodableValue &args = {})
    {
        auto r = call(method, args);
        EXPECT_TRUE(channel_harness::waitForAll({r}, 60000)) << qPrintable(method);
        return r;
    }
    // The page has to be a 32-bit integer: the channel doesn't accept the same number as a 64-bit
    // integer or a string.
    static EncodableValue renderArgs(const QString &path, std::int32_t page, const QString &out)
    {
        return EncodableMap{{"path", path}, {"page", page}, {"out", out}};
    }

    channel::Messenger messenger;
    std::unique_ptr<runner::PdfChannel> pdf;
    // The check for null covers an event that is still on its way when a test has already reset
    // the channel.
    channel_harness::DrainTarget window{runner::kPdfChannelMessage, [this] {
                                            if (pdf)
                                                pdf->DrainUiQueue();
                                        }};
    channel::MethodChannel caller{messenger.app(), "tessaro/ink"};
    QString dir = test_env::freshDir("pdf");
};

} // namespace

// The long side becomes 2000 and the other follows in proportion, rounded: 612 x 792 gives 612 *
// 2000 / 792 = 1545.45, so 1545. A side never falls below one pixel: 1000 x 0.2 would give 0.4 and
// is raised to 1. Zero, negative, infinite and NaN sides give an invalid size.
TEST(PdfRender, RenderSizeMakesTheLongSide2000)
{
    const struct {
        QSizeF page;
        QSize pixels;
    } cases[] = {
        {{600, 800}, {1500, 2000}},  {{800, 600}, {2000, 1500}},  {{612, 792}, {1545, 2000}},
        {{100, 50}, {2000, 1000}},   {{1000, 0.2}, {2000, 1}},    {{2000, 2000}, {2000, 2000}},
        {{4000, 1000}, {2000, 500}}, {{3, 2}, {2000, 1333}},       {{8, 1}, {2000, 250}},
        {{1000, 0.25}, {2000, 1}},   {{1000, 0.75}, {2000, 2}}, // 1.5 rounds away from zero
        {{0, 0}, {}},                {{-5, 10}, {}},              {{std::nan(""), 10}, {}},
        {{std::numeric_limits<double>::infinity(), 10}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.page.width() << " x " << c.page.height());
        EXPECT_EQ(pdf_render::renderSize(c.page), c.pixels);
    }
}

TEST(PdfRender, RecognisedLinesAndLanguages)
{
    // Empty lines at the start are dropped, while one between two texts stays as a blank line.
    EXPECT_EQ(ocr::joinLines({"a", "b"}), "a\nb");
    EXPECT_EQ(ocr::joinLines({"", "a"}), "a");
    EXPECT_EQ(ocr::joinLines({"a", "", "b"}), "a\n\nb");
    EXPECT_EQ(ocr::joinLines({}), "");

    // Candidates keep the order given. "es_MX.UTF-8" leads to "spa" again and is not repeated, and
    // "zz" leads to nothing.
    EXPECT_EQ(pdf_render::ocrLanguageCandidates({"es-ES", "en-US", "es_MX.UTF-8", "zz"}),
              (QStringList{"spa", "eng"}));
    EXPECT_EQ(pdf_render::ocrLanguageCandidates({"en", "es"}), (QStringList{"eng", "spa"}));
    EXPECT_EQ(pdf_render::ocrLanguageCandidates({"C", ""}), QStringList());

    // Attempts read several languages together; unknown ones drop out.
    EXPECT_EQ(pdf_render::ocrLanguageAttempts({"es+en", "es", "en"}), (QStringList{"spa+eng", "spa", "eng"}));
    // "zz+fr-FR" loses its unknown half and becomes "fra", which makes the later "fr" a duplicate.
    // "en+en" shrinks to a single "eng".
    EXPECT_EQ(pdf_render::ocrLanguageAttempts({"zz+fr-FR", "zz", "", "fr", "en+en"}), (QStringList{"fra", "eng"}));
    EXPECT_EQ(pdf_render::ocrLanguageAttempts({}), QStringList());
}

TEST(PdfRender, TextLayersAndWhenTheyHoldThePageText)
{
    // Spaces and tabs at the ends of lines go, each kind of line break becomes one "\n", the blank
    // line inside stays, and the control character 2 at a line's end turns into a hyphen.
    EXPECT_EQ(pdf_render::textLayerText("  Tema 1 \r\nE = mc\u00b2\t\r\n\r\nfoto\x02\r\nsíntesis  "),
              QString::fromUtf8("Tema 1\nE = mc\u00b2\n\nfoto-\nsíntesis"));
    // The literal is written in two pieces because "\x01c" would be read as a single hex escape.
    // The control character 1 disappears without leaving a hyphen.
    EXPECT_EQ(pdf_render::textLayerText("a\rb\x01" "c"), "a\nbc");

    // The text has to contain enough real letters. One replacement character in a sentence is
    // tolerated, two out of four characters are not, and neither are four private-use characters
    // against three letters.
    const struct {
        const char *text;
        bool usable;
    } cases[] = {
        {"Mitosis y meiosis", true},
        {"x\u00b2 + y\u00b2 = r\u00b2", true},
        {"", false},
        {" \n ", false},
        {"12", false}, // a page number alone
        {"\uf041\uf042\uf043\uf044 abc", false},
        {"Una página con un \ufffd raro entre muchas letras", true},
        {"ab\ufffd\ufffd", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pdf_render::usableTextLayer(QString::fromUtf8(c.text)), c.usable);
    }
}

TEST_F(PdfChannelTest, CountsRendersAndRecognisesPagesOfSeveralSizes)
{
    const std::vector<PdfPage> pages = {
        {{600, 800}, "Garden"}, {{800, 600}, "Window"}, {{612, 792}, "Letter"}, {{100, 50}, "Paper"}};
    const QString path = makePdf(dir + "/pages.pdf", pages);
    // Worked out by the rule of the long side: for 100 x 50 points the factor is 20, which gives
    // 2000 x 1000.
    const QSize expected[] = {{1500, 2000}, {2000, 1500}, {1545, 2000}, {2000, 1000}};

    auto count = callAndWait("pdfPageCount", EncodableMap{{"path", path}});
    EXPECT_EQ(count->kind, "success");
    EXPECT_EQ(count->value, EncodableValue(std::int32_t(4)));

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QString out = dir + QString("/page-%1.png").arg(i);
        auto r = callAndWait("pdfRenderPage", renderArgs(path, i, out));
        ASSERT_EQ(r->kind, "success") << qPrintable(r->message);
        // The word is the page's text layer: taken as it is, not recognised.
        EXPECT_EQ(r->value, EncodableValue(EncodableMap{{"text", pages[i].word}, {"ocr", false}}));

        const QImage png(out);
        // Stops here if the file is missing or unreadable, since the pixel checks below need a
        // real image.
        ASSERT_FALSE(png.isNull());
        EXPECT_EQ(png.size(), expected[i]);
        // The page is transparent in the PDF; the PNG is opaque white there.
        for (QPoint corner : {QPoint(0, 0), QPoint(png.width() - 1, png.height() - 1)})
            EXPECT_EQ(png.pixel(corner), qRgba(255, 255, 255, 255));
        EXPECT_FALSE(png.hasAlphaChannel());
    }
}

TEST_F(PdfChannelTest, BrokenAndProtectedFilesGiveTheChannelErrors)
{
    const QString good = makePdf(dir + "/good.pdf", {{{300, 400}, "OK"}, {{300, 400}, "OK"}});
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = goodFile.readAll();

    const QString encrypted = dir + "/locked.pdf";
    // A nonzero result also covers a qpdf that can't be started, so a missing tool shows up here
    // and not as a puzzling channel reply later.
    ASSERT_EQ(QProcess::execute("qpdf", {"--encrypt", "user-secret", "owner-secret", "256", "--", good, encrypted}),
              0);
    const QString truncated = dir + "/truncated.pdf";
    QFile t(truncated);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    // A PDF keeps its cross-reference table and trailer at the end, so the first third still
    // starts like a PDF but has lost the index to its objects.
    t.write(bytes.left(bytes.size() / 3));
    t.close();
    const QString notPdf = dir + "/notes.pdf";
    QFile n(notPdf);
    ASSERT_TRUE(n.open(QIODevice::WriteOnly));
    n.write("just some text\n");
    n.close();

    // A locked, a cut, a false and a missing file must look the same to the caller: one code and
    // message for each method, with no hint of the cause.
    for (const QString &path : {encrypted, truncated, notPdf, dir + "/missing.pdf"}) {
        SCOPED_TRACE(qPrintable(path));
        auto count = callAndWait("pdfPageCount", EncodableMap{{"path", path}});
        EXPECT_EQ(count->kind, "error");
        EXPECT_EQ(count->code, "pdf_import");
        EXPECT_EQ(count->message, QString::fromUtf8(kImportMessage));
        const QString out = dir + "/never.png";
        auto render = callAndWait("pdfRenderPage", renderArgs(path, 0, out));
        EXPECT_EQ(render->code, "pdf_page");
        EXPECT_EQ(render->message, QString::fromUtf8(kPageMessage));
        // All four rounds share this output name, so a picture left behind by any of them would be
        // noticed.
        EXPECT_FALSE(QFile::exists(out));
    }
}

TEST_F(PdfChannelTest, PageAndOutputRules)
{
    const QString path = makePdf(dir + "/two.pdf", {{{300, 400}, "ONE"}, {{300, 400}, "TWO"}});
    const QString out = dir + "/out.png";

    // A page index equal to the count: error, nothing written.
    auto past = callAndWait("pdfRenderPage", renderArgs(path, 2, out));
    // Page indexes start at 0, so in a file of two pages index 2 is the first one past the end.
    EXPECT_EQ(past->code, "pdf_page");
    EXPECT_FALSE(QFile::exists(out));

    // A folder that does not exist, and a path without a folder.
    EXPECT_EQ(callAndWait("pdfRenderPage", renderArgs(path, 0, dir + "/no/such/dir/x.png"))->code, "pdf_page");
    EXPECT_EQ(callAndWait("pdfRenderPage", renderArgs(path, 0, "bare.png"))->code, "pdf_page");
    // A bare name would be resolved against the working directory of the test, so that is where a
    // stray file would appear.
    EXPECT_FALSE(QFile::exists("bare.png"));

    // An existing file is replaced; "\" works like "/".
    QFile old(out);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    QString backslashed = path;
    backslashed.replace('/', '\\');
    QString backslashedOut = out;
    backslashedOut.replace('/', '\\');
    auto replaced = callAndWait("pdfRenderPage", renderArgs(backslashed, 1, backslashedOut));
    ASSERT_EQ(replaced->kind, "success");
    // The page of 300 x 400 points is enlarged five times. The size also proves that the old text
    // contents were replaced by a picture.
    EXPECT_EQ(QImage(out).size(), QSize(1500, 2000));
    // The pattern also matches names that merely start with "out.png", which would catch a
    // temporary file written beside the target.
    EXPECT_EQ(QDir(dir).entryList({"out.png*"}, QDir::Files), QStringList{"out.png"}); // no temporary left
    EXPECT_EQ(callAndWait("pdfPageCount", EncodableMap{{"path", backslashed}})->value,
              EncodableValue(std::int32_t(2)));
}

TEST_F(PdfChannelTest, MissingOrMistypedArgumentsAreNotImplemented)
{
    const QString path = makePdf(dir + "/one.pdf", {{{300, 400}, "ONE"}});
    const QString out = dir + "/x.png";
    // Wrong shapes and types are answered with "not implemented" and not with an error code. A
    // page of -1 belongs here, whereas a page past the end is a well-formed call that fails with
    // "pdf_page".
    const std::vector<std::tuple<const char *, QString, EncodableValue>> cases = {
        {"count without arguments", "pdfPageCount", EncodableValue()},
        {"count with a list", "pdfPageCount", EncodableList{path}},
        {"count with a string", "pdfPageCount", EncodableValue(path)},
        {"count with a non-string path", "pdfPageCount", EncodableMap{{"path", std::int32_t(1)}}},
        {"render with page -1", "pdfRenderPage", renderArgs(path, -1, out)},
        {"render with page as a string", "pdfRenderPage", EncodableMap{{"path", path}, {"page", "0"}, {"out", out}}},
        {"render with page as int64", "pdfRenderPage",
         EncodableMap{{"path", path}, {"page", std::int64_t(0)}, {"out", out}}},
        {"render without out", "pdfRenderPage", EncodableMap{{"path", path}, {"page", std::int32_t(0)}}},
        {"render without path", "pdfRenderPage", EncodableMap{{"page", std::int32_t(0)}, {"out", out}}},
        {"unknown method", "pdfOpen", EncodableMap{{"path", path}}},
    };
    for (const auto &[name, method, args] : cases) {
        SCOPED_TRACE(name);
        auto r = callAndWait(method, args);
        EXPECT_EQ(r->kind, "notImplemented");
    }
    // Several of the refused calls named this output, and none may have got as far as writing it.
    EXPECT_FALSE(QFile::exists(out));
    // Extra keys are ignored.
    EXPECT_EQ(callAndWait("pdfPageCount", EncodableMap{{"path", path}, {"extra", true}})->value,
              EncodableValue(std::int32_t(1)));
}

TEST_F(PdfChannelTest, ManyRendersAtOnceEachGetOneReply)
{
    const QString path = makePdf(dir + "/many.pdf", {{{600, 800}, "MANY"}});
    std::vector<std::shared_ptr<Reply>> replies;
    // More calls than can run together, so some have to wait for a free place: a limit of 4 would
    // give 13 calls. Each writes its own file, so the results can be checked one by one.
    const int calls = 3 * runner::PdfChannel::maxConcurrentJobs() + 1;
    for (int i = 0; i < calls; ++i)
        replies.push_back(call("pdfRenderPage", renderArgs(path, 0, dir + QString("/many-%1.png").arg(i))));
    ASSERT_TRUE(channel_harness::waitForAll(replies, 120000));
    test_env::waitUntil([] { return false; }, 200); // a late second reply would show up here
    for (int i = 0; i < calls; ++i) {
        SCOPED_TRACE(i);
        // Waiting ends at the first reply to each call, so only this exact count reveals a call
        // that was answered twice.
        EXPECT_EQ(replies[i]->count, 1);
        EXPECT_EQ(replies[i]->value, EncodableValue(EncodableMap{{"text", "MANY"}, {"ocr", false}}));
        EXPECT_EQ(QImage(dir + QString("/many-%1.png").arg(i)).size(), QSize(1500, 2000));
    }
}

// Pages that are pictures of a word, as a scanner writes them: no text layer.
QString scannedPdf(const QString &path, const QStringList &words)
{
    QPdfWriter writer(path);
    // At 72 dots per inch one unit of the painter is one point, so the rectangle of 600 x 800 used
    // below covers the whole page.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // An exact match keeps Qt from replacing the size with a standard paper size close to it.
    writer.setPageSize(QPageSize(QSizeF(600, 800), QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter painter(&writer);
    for (int i = 0; i < words.size(); ++i) {
        // The writer starts with its first page open, so a new one is needed only from the second
        // word on.
        if (i > 0)
            writer.newPage();
        QImage scan(1200, 1600, QImage::Format_RGB32);
        scan.fill(Qt::white);
        {
            // The inner block ends this painter before the image is drawn into the PDF, so the
            // text is finished and the image is no longer being painted on.
            QPainter ink(&scan);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(90);
            ink.setFont(font);
            ink.drawText(scan.rect(), Qt::AlignCenter, words[i]);
        }
        painter.drawImage(QRectF(0, 0, 600, 800), scan);
    }
    return path;
}

TEST_F(PdfChannelTest, ScannedPagesAreRecognisedSideBySideWhateverTheLocale)
{
    // The locale names no language (LANG=C): the call's languages are read,
    // and a call that names none still gets Spanish and English.
    open({QStringLiteral("C")});
    const QString path = scannedPdf(dir + "/scan.pdf", {"FIRST", "SECOND", "THIRD"});
    // Three ways to choose languages: a usable list, a list with only an unknown code, and no
    // list. All three calls are sent before the wait, so they are in progress together.
    auto a = call("pdfRenderPage", EncodableMap{{"path", path}, {"page", std::int32_t(0)}, {"out", dir + "/a.png"},
                                                {"languages", EncodableList{"en+es", "es", "en"}}});
    auto b = call("pdfRenderPage", EncodableMap{{"path", path}, {"page", std::int32_t(1)}, {"out", dir + "/b.png"},
                                                {"languages", EncodableList{"zz"}}});
    auto c = call("pdfRenderPage", renderArgs(path, 2, dir + "/c.png"));
    ASSERT_TRUE(channel_harness::waitForAll({a, b, c}, 120000));
    // The "ocr" flag tells the caller that the text was recognised from the picture; pages with a
    // text layer report false.
    EXPECT_EQ(a->value, EncodableValue(EncodableMap{{"text", "FIRST"}, {"ocr", true}}));
    EXPECT_EQ(b->value, EncodableValue(EncodableMap{{"text", "SECOND"}, {"ocr", true}}));
    EXPECT_EQ(c->value, EncodableValue(EncodableMap{{"text", "THIRD"}, {"ocr", true}}));
}

TEST_F(PdfChannelTest, ResultsAfterTheChannelClosesAreDropped)
{
    const QString path = makePdf(dir + "/late.pdf", {{{600, 800}, "LATE"}});
    auto render = call("pdfRenderPage", renderArgs(path, 0, dir + "/late.png"));
    // Let the call reach the channel, then close it while the render and recognition run.
    test_env::waitUntil([] { return false; }, 20);
    // Destroys the channel while its work may still be running. Whatever finishes later has to be
    // discarded without touching the channel that is gone.
    pdf.reset();
    test_env::waitUntil([] { return false; }, 3000);
    // Checked after three more seconds of event processing. Not even an error is delivered, since
    // an error would also raise the count.
    EXPECT_EQ(render->count, 0);
}

TEST_F(PdfChannelTest, AnEngineThatCrashesHangsOrBabblesFailsOnlyItsCall)
{
    const QString path = makePdf(dir + "/one.pdf", {{{300, 400}, "ONE"}});
    const auto script = [this](const char *name, const char *body) {
        const QString file = dir + "/" + name;
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("#!/bin/sh\n") + body + "\n");
        // Closed before it is used, because Linux refuses to execute a file that is still open for
        // writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file;
    };
    // Four ways to fail: death by a signal, no answer at all, an answer that makes no sense
    // despite a successful exit, and a program that doesn't exist. The hanging script notes its
    // process id first, and "exec" keeps that id for the sleep, so the test can look for the
    // process afterwards.
    const struct {
        const char *name;
        QString program;
    } engines[] = {
        {"crash", script("crash.sh", "kill -SEGV $$")},
        {"hang", script("hang.sh", "echo $$ >> \"$0.pids\"; exec sleep 30")},
        {"garbage", script("garbage.sh", "echo many; exit 0")},
        {"missing helper", dir + "/no-such-helper"},
    };
    for (const auto &e : engines) {
        SCOPED_TRACE(e.name);
        pdf.reset();
        pdf = std::make_unique<runner::PdfChannel>(messenger.runner(), &window, QStringList{"en"},
                                                   pdf_process::Engine{e.program, 500, 500});
        QElapsedTimer clock;
        clock.start();
        auto count = call("pdfPageCount", EncodableMap{{"path", path}});
        auto render = call("pdfRenderPage", renderArgs(path, 0, dir + "/out.png"));
        ASSERT_TRUE(channel_harness::waitForAll({count, render}, 20000));
        // Ten seconds is well under the script's sleep of 30, so this can't pass by waiting for
        // the sleep to end.
        EXPECT_LT(clock.elapsed(), 10000) << "the time limit ends a hung engine";
        EXPECT_EQ(count->code, "pdf_import");
        EXPECT_EQ(count->message, QString::fromUtf8(kImportMessage));
        // "many" is no page count, nor a page's text with its origin.
        EXPECT_EQ(render->code, "pdf_page");
        EXPECT_EQ(render->message, QString::fromUtf8(kPageMessage));
    }
    QFile pids(dir + "/hang.sh.pids");
    ASSERT_TRUE(pids.open(QIODevice::ReadOnly));
    const QList<QByteArray> hung = pids.readAll().trimmed().split('\n');
    // One helper for the count and one for the render, so neither call reused the other's process.
    EXPECT_EQ(hung.size(), 2);
    // Signal 0 is not delivered; it only asks whether the process exists. A process that ended but
    // was not yet waited for still counts as existing, so the helpers must have been reaped as
    // well.
    for (const QByteArray &pid : hung)
        EXPECT_NE(::kill(pid.toInt(), 0), 0) << "the hung helper was killed: " << pid.constData();
}

// Pages read one after another in one helper: a page the helper fails on
// after others is read again alone; a page that fails alone too, or that the
// engine refuses, fails by itself, and the pages after it are still read.
TEST(PdfPages, AHelperThatFailsAfterOtherPagesFailsNoneOfThem)
{
    const QString dir = test_env::freshDir("pdf-pages");
    const QString program = dir + "/engine.sh";
    {
        // The script logs its mode, then acts by it. "render" answers a single page and exits.
        // Otherwise it reads "page output" lines and answers each with a header that ends in the
        // length of the text, so "layer 5" comes before the five characters of "PAGE0". "served"
        // counts the pages this process has answered, which lets page 2 or 7 fail only after
        // others.
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Page 2 fails a helper that has read other pages; page 4 fails every
        // helper; page 5 is refused; page 7 hangs a helper that has read others.
        f.write("#!/bin/sh\n"
                "echo \"$1\" >> \"$0.calls\"\n"
                "if [ \"$1\" = render ]; then\n"
                "  [ \"$3\" = 4 ] && kill -SEGV $$\n"
                "  printf 'ocr\\nALONE%s' \"$3\"; exit 0\n"
                "fi\n"
                "served=0\n"
                "while read page out; do\n"
                "  case \"$page:$served\" in\n"
                "    2:0|7:0) ;; 2:*) kill -SEGV $$ ;; 7:*) exec sleep 30 ;; 4:*) kill -SEGV $$ ;;\n"
                "    5:*) printf 'failed 0\\n'; served=$((served + 1)); continue ;;\n"
                "  esac\n"
                "  printf 'layer 5\\nPAGE%s' \"$page\"; served=$((served + 1))\n"
                "done\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    pdf_process::Engine engine{program, 500, 500};
    int asked = 0;
    int answered = 0;
    std::vector<pdf_process::PageResult> results;
    pdf_process::renderPages(
        engine, dir + "/any.pdf", {"spa"},
        [&]() -> std::optional<pdf_process::PageRequest> {
            // Holds the two callbacks in step: a second request before the last result would make
            // "asked" run ahead of "answered".
            EXPECT_EQ(answered, asked) << "each page is answered before the next is asked for";
            // An empty request ends the run, after pages 0 to 8 have been handed out.
            if (asked == 9)
                return std::nullopt;
            const int page = asked++;
            return pdf_process::PageRequest{page, dir + QString("/p%1.png").arg(page)};
        },
        [&](pdf_process::PageResult result) {
            ++answered;
            results.push_back(std::move(result));
        });
    // Pages 2 and 7 succeed on their second reading, alone, so their text isn't from the layer.
    // Page 4 fails both readings. Page 5 is refused by a helper that stays alive, so it isn't read
    // again and page 6 comes from the same process.
    const struct {
        bool ok;
        bool fromLayer;
        const char *text;
    } expected[] = {{true, true, "PAGE0"},  {true, true, "PAGE1"},   {true, false, "ALONE2"},
                    {true, true, "PAGE3"},  {false, false, ""},      {false, false, ""},
                    {true, true, "PAGE6"},  {true, false, "ALONE7"}, {true, true, "PAGE8"}};
    // Stops on a wrong number of results, which would otherwise index past the end of the table.
    ASSERT_EQ(results.size(), std::size(expected));
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].ok, expected[i].ok);
        EXPECT_EQ(results[i].fromLayer, expected[i].fromLayer);
        EXPECT_EQ(results[i].text, QString(expected[i].text));
    }
    // Helpers: the first (pages 0 to 2), page 2 alone, the second (3 and 4),
    // page 4 alone, the third (5 to 7), page 7 alone, the fourth (8).
    QFile calls(program + ".calls");
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    EXPECT_EQ(calls.readAll(), QByteArray("serve\nrender\nserve\nrender\nserve\nrender\nserve\n"));
}

TEST(TaskQueue, DrainsInOrderAndDropsAfterClose)
{
    std::vector<int> ran;
    // The window needs the shared state to drain it, and the shared state needs the window to be
    // built. The pointer breaks the circle and is set before any task is posted.
    runner::Shared *sharedPtr = nullptr;
    channel_harness::DrainTarget window(runner::kScreenChannelMessage, [&] { runner::DrainUiQueue(*sharedPtr); });
    auto shared = std::make_shared<runner::Shared>(&window);
    sharedPtr = shared.get();

    std::vector<std::thread> workers;
    // Each value carries its origin: 237 is task 37 of worker 2. With fewer than 100 tasks a
    // worker, dividing by 100 gives the worker back.
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 50; ++i)
                runner::PostToUiThread(*shared, runner::kScreenChannelMessage, [&ran, w, i] { ran.push_back(w * 100 + i); });
        });
    for (auto &t : workers)
        t.join();
    // The workers only post; the tasks themselves run in this thread while it processes events, so
    // the vector needs no lock.
    ASSERT_TRUE(test_env::waitUntil([&] { return ran.size() == 200; }));
    // Each worker's tasks ran in the order that worker posted them.
    for (int w = 0; w < 4; ++w) {
        // Only the order within one worker is checked, because tasks of different workers may
        // interleave freely. Starting at -1 lets the first value, 0 for worker 0, pass.
        int last = -1;
        for (int v : ran)
            if (v / 100 == w) {
                EXPECT_GT(v, last);
                last = v;
            }
    }

    auto dropped = std::make_shared<int>(0);
    // No events are processed between this post and the close, so the task is still queued when
    // the queue closes and must be dropped too.
    runner::PostToUiThread(*shared, runner::kScreenChannelMessage, [&ran] { ran.push_back(-1); });
    runner::CloseUiQueue(*shared);
    runner::PostToUiThread(*shared, runner::kScreenChannelMessage, [&ran, dropped] { ran.push_back(-2); });
    test_env::waitUntil([] { return false; }, 100);
    // Neither -1 nor -2 was added, so both the task waiting at the close and the one posted after
    // it were dropped.
    EXPECT_EQ(ran.size(), 200u);
    EXPECT_EQ(dropped.use_count(), 1); // the task posted after the close was destroyed
}
