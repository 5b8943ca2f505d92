// Handwriting recognition through the runner's real PDF channel and
// Tesseract, and the picture of the ink it reads.
#include "windows/windows_ocr.h"

#include "app_language.h"
#include "channel/app_channels.h"
#include "core/errors.h"
#include "runner/channel_harness.h"
#include "support/handwriting.h"
#include "support/runner_ink.h"
#include "support/images.h"
#include "support/test_env.h"
#include "support/wait_task.h"
#include "recognition_service.h"

#include <QDir>
#include <QPdfDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Gives 21 evenly spaced points with both ends included. `edit` runs last, so it can override any
// field, even clear the points.
InkStrokePtr line(QPointF a, QPointF b, double width = 2, std::function<void(InkStroke &)> edit = {})
{
    auto s = std::make_shared<InkStroke>();
    const int n = 20;
    for (int i = 0; i <= n; ++i)
        s->points.push_back(a + (b - a) * (double(i) / n));
    s->width = width;
    // A blue that is clearly not black, so the picture tests can tell whether the ink's own colour
    // is ignored.
    s->color = 0xFF3168B0;
    if (edit)
        edit(*s);
    return s;
}

// Vertical strokes `height` high, like the downstrokes of a short word.
StrokeList downstrokes(QPointF at, double height, int count = 5)
{
    // The strokes stand 20 units apart, so the default five span 80 units and forty span 780.
    StrokeList strokes;
    for (int i = 0; i < count; ++i)
        strokes.push_back(line(at + QPointF(i * 20, 0), at + QPointF(i * 20, height)));
    return strokes;
}

// The temporary folder of this test, so that working folders can be counted.
class OcrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _savedTmp = qgetenv("TMPDIR");
        // `tmp` is a member and so is already set when SetUp runs. The variable must change before
        // the code under test looks for the temporary folder.
        qputenv("TMPDIR", tmp.toUtf8());
    }
    void TearDown() override
    {
        qputenv("TMPDIR", _savedTmp);
        // The messenger is global, so it is cleared to keep one test's runner from answering the
        // next test.
        app_channels::setMessenger(nullptr);
    }
    QStringList workingFolders() const
    {
        // The prefix has to match the folders that the recognition creates; with another one the
        // checks for an empty list would pass without proving anything.
        return QDir(tmp).entryList({"velora-ocr-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QString tmp = test_env::freshDir("tmp");

private:
    QByteArray _savedTmp;
};

// A stand-in runner that answers pdfRenderPage as told and records the calls.
class FakeRunner {
public:
    using Answer = std::function<void(const channel::MethodCall &, channel::MethodResult &)>;
    // The handler keeps `this`, so the object must stay where it is and outlive any call in
    // flight.
    explicit FakeRunner(Answer answer) : _answer(std::move(answer))
    {
        _served.setMethodCallHandler([this](const channel::MethodCall &call,
                                            std::unique_ptr<channel::MethodResult> result) {
            // Recorded before the answer runs, so a call shows up in `calls` even when it is
            // answered with an error.
            calls.push_back(call);
            // The answer gets only a reference to the result, which is destroyed when the handler
            // returns; it has to reply before returning.
            _answer(call, *result);
        });
        app_channels::setMessenger(&_messenger.app());
    }
    ~FakeRunner() { app_channels::setMessenger(nullptr); }

    std::vector<channel::MethodCall> calls;

private:
    // Declared before _served, which is built from it and must be destroyed first.
    channel::Messenger _messenger;
    channel::MethodChannel _served{_messenger.runner(), "tessaro/ink"};
    Answer _answer;
};

QString argument(const channel::MethodCall &call, const char *key)
{
    // A missing key and a value that is not a string both give an empty string, so the caller's
    // comparison fails instead of a null being dereferenced.
    const auto *v = call.arguments.find(key);
    return v && v->as<QString>() ? *v->as<QString>() : QString();
}

} // namespace

TEST(InkPicture, ScaleAndSizeFollowTheLetterHeight)
{
    // Letters 20 units high are drawn 48 pixels high (20 * 2.4). The same height would need a
    // scale of 0.24 for 200 units and 8 for 6 units, which the limits turn into 0.5 and 4.
    const struct {
        double letterHeight;
        double scale;
        QSize size;
    } cases[] = {
        {20, 2.4, {1600, 400}},  // a small word: the minimum image
        {200, 0.5, {1600, 400}}, // big letters: the scale stops at 0.5
        {6, 4.0, {1600, 400}},   // tiny letters: the scale stops at 4
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.letterHeight);
        const auto picture = windows_ocr::drawInk(downstrokes({100, 500}, c.letterHeight));
        ASSERT_TRUE(picture.has_value());
        EXPECT_DOUBLE_EQ(picture->scale, c.scale);
        // Even with margins the ink stays below the minimum: the first case needs (80 + 40) * 2.4
        // = 288 by (20 + 40) * 2.4 = 144 pixels.
        EXPECT_EQ(picture->image.size(), c.size);
        // The bounds are in page units and reach one letter height beyond the ink on each side:
        // for height 20 they start at (80, 480) and measure 120 by 60.
        EXPECT_EQ(picture->bounds, QRectF(100, 500, 80, c.letterHeight)
                                       .adjusted(-c.letterHeight, -c.letterHeight, c.letterHeight, c.letterHeight));
    }

    // A long line of writing grows the image up to 4000 pixels, then is cut.
    StrokeList wide = downstrokes({0, 0}, 20, 40); // 780 units wide at scale 2.4
    // 780 units plus a margin of 20 on both sides make 820, or 1968 pixels at 2.4. The height
    // stays at its minimum of 400.
    EXPECT_EQ(windows_ocr::drawInk(wide)->image.size(), QSize(int(std::ceil(820 * 2.4)), 400));
    // The ink now ends at 2000, so 2040 * 2.4 = 4896 pixels would be needed and the width is cut
    // to 4000, with the scale not checked here.
    wide.push_back(line({2000, 0}, {2000, 20}));
    EXPECT_EQ(windows_ocr::drawInk(wide)->image.size(), QSize(4000, 400));
}

TEST(InkPicture, ASmallWordIsDrawnBlackInTheTopLeftOfAnOpaqueWhiteImage)
{
    StrokeList strokes = downstrokes({100, 500}, 20);
    // Both extra strokes lie below the word. If either were drawn or measured, the lower edge of
    // the ink would move well past 40 * 2.4 = 96 pixels.
    strokes.push_back(line({100, 540}, {180, 540}, 30, [](InkStroke &s) { s.marker = true; }));
    strokes.push_back(line({100, 560}, {180, 560}, 2, [](InkStroke &s) { s.straight = true; }));
    const auto picture = windows_ocr::drawInk(strokes);
    ASSERT_TRUE(picture.has_value());
    // A fixed format lets the pixels be compared with qRgba values, alpha included.
    const QImage image = picture->image.convertToFormat(QImage::Format_ARGB32);

    // The box holds whatever differs from opaque white, so a transparent background would stretch
    // it over the image.
    const QRect ink = test_images::inkBox(image, qRgba(255, 255, 255, 255));
    // The downstrokes run from page (100, 500) to (180, 520); the image starts
    // one letter height above and to the left of them, at 2.4 pixels a unit.
    EXPECT_NEAR(ink.left(), 20 * 2.4, 4);
    EXPECT_NEAR(ink.top(), 20 * 2.4, 4);
    EXPECT_NEAR(ink.right(), 100 * 2.4, 4);
    EXPECT_NEAR(ink.bottom(), 40 * 2.4, 4) << "the marker and the straight line are left out";
    // Pixel (48, 72) is page point (100, 510), halfway down the first stroke.
    EXPECT_EQ(image.pixel(int(20 * 2.4), int(30 * 2.4)), qRgba(0, 0, 0, 255)) << "black whatever the ink colour";
    EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), qRgba(255, 255, 255, 255));
}

TEST(InkPicture, ThinStrokesAreDrawnTwoAndAHalfWide)
{
    const struct {
        double width, drawn;
    } cases[] = {{1, 2.5}, {2.5, 2.5}, {6, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        // Letter height 20 keeps the scale at 2.4; the measured stroke is flat.
        StrokeList strokes = downstrokes({100, 500}, 20);
        // The flat stroke has no height of its own; the five downstrokes beside it keep the scale
        // at 2.4 so that pixel counts can be predicted.
        strokes.push_back(line({300, 510}, {500, 510}, c.width));
        const QImage image = windows_ocr::drawInk(strokes)->image.convertToFormat(QImage::Format_ARGB32);
        // Page x 400 is the middle of the flat stroke, and 80 is the left edge of the picture: 100
        // minus a letter height of 20. The column, 768, meets no downstroke, as they end at 180.
        const int x = int((400 - 80) * 2.4);
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            dark += qGray(image.pixel(x, y)) < 128;
        // Width 1 must give about 2.5 * 2.4 = 6 dark pixels. Drawn at its own width it would give
        // 2.4, outside the tolerance of 1.5.
        EXPECT_NEAR(dark, c.drawn * 2.4, 1.5);
    }
}

TEST_F(OcrTest, TypedWordsTracedAsInkAreReadBackThroughTheRunner)
{
    RunnerInk runner;
    for (const QString &word : {QStringLiteral("cuaderno"), QStringLiteral("mañana"), QStringLiteral("garden"),
                               QStringLiteral("Notebook")}) {
        SCOPED_TRACE(word.toStdString());
        const StrokeList ink = handwriting::wordStrokes(word, {60, 300});
        EXPECT_EQ(wait_task::wait(windows_ocr::recognizeInkOnWindows(ink)), word);
        // Checked after each word, so a folder left behind is traced to the word that caused it.
        EXPECT_TRUE(workingFolders().isEmpty());
    }
}

TEST_F(OcrTest, HandwritingIsReadInItsLanguageWhateverTheProcessLocale)
{
    // The runner made under LANG=C: its locale names no language.
    RunnerInk runner(QStringList{QStringLiteral("C")});
    const DeviceRecognitionService &service = DeviceRecognitionService::instance();
    // The last pair names no language, so the word has to be read with the languages that the
    // service adds itself.
    for (const auto &[word, language] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("mañana"), QStringLiteral("es")},
             {QStringLiteral("garden"), QStringLiteral("en")},
             {QStringLiteral("cuaderno"), QString()}}) {
        SCOPED_TRACE(word.toStdString());
        auto page = std::make_shared<NotePage>();
        page->strokes = handwriting::wordStrokes(word, {60, 300});
        EXPECT_EQ(wait_task::wait(service.recognize(page, language)), word);
    }
}

TEST_F(OcrTest, TheRunnerIsToldTheWritingsLanguageThenTheApplicationsAndTheFallbacks)
{
    FakeRunner runner([](const channel::MethodCall &, channel::MethodResult &result) {
        result.success(channel::EncodableMap{{"text", "x"}});
    });
    const DeviceRecognitionService &service = DeviceRecognitionService::instance();
    auto page = std::make_shared<NotePage>();
    page->strokes = downstrokes({100, 500}, 20);
    // Clears the earlier calls and runs one recognition. Unless exactly one call with a
    // "languages" argument was made, it returns an empty value, which matches none of the lists
    // below.
    const auto languages = [&](const QString &language) {
        runner.calls.clear();
        wait_task::wait(service.recognize(page, language));
        const auto *value = runner.calls.size() == 1 ? runner.calls.front().arguments.find("languages") : nullptr;
        return value ? *value : channel::EncodableValue();
    };
    using channel::EncodableList;
    EXPECT_EQ(languages("fr"), channel::EncodableValue(EncodableList{"fr", "es", "en"}));
    // No language is listed twice: "en" moves to the front and only "es" follows it.
    EXPECT_EQ(languages("en"), channel::EncodableValue(EncodableList{"en", "es"}));
    // An empty writing language puts the application's own first, so the same request gives "en",
    // "es" here and "es", "en" after the next change.
    app_language::appLanguage().setValue("en");
    EXPECT_EQ(languages(""), channel::EncodableValue(EncodableList{"en", "es"}));
    app_language::appLanguage().setValue("es");
    EXPECT_EQ(languages(""), channel::EncodableValue(EncodableList{"es", "en"}));
}

TEST_F(OcrTest, InkWithoutWritingGivesNothingWithoutRenderingOrFolders)
{
    FakeRunner runner([](const channel::MethodCall &, channel::MethodResult &result) {
        result.success(channel::EncodableMap{{"text", "should not be asked"}});
    });
    // Each stroke is left out for one reason of its own: marker, straight line, shape, or no
    // points at all.
    const StrokeList notWriting = {
        line({0, 0}, {100, 0}, 2, [](InkStroke &s) { s.marker = true; }),
        line({0, 10}, {100, 10}, 2, [](InkStroke &s) { s.straight = true; }),
        line({0, 20}, {100, 60}, 2, [](InkStroke &s) { s.shape = true; }),
        line({0, 30}, {0, 30}, 2, [](InkStroke &s) { s.points.clear(); }),
    };
    EXPECT_EQ(wait_task::wait(windows_ocr::recognizeInkOnWindows(notWriting)), "");
    EXPECT_EQ(wait_task::wait(windows_ocr::recognizeInkOnWindows({})), "");
    // The empty text alone would not prove much; no call and no folder show that the work stopped
    // before the picture was made.
    EXPECT_TRUE(runner.calls.empty());
    EXPECT_TRUE(workingFolders().isEmpty());
}

TEST_F(OcrTest, TheRunnerGetsAOnePagePictureOfTheInkAndItsAnswerIsTrimmed)
{
    QString seenPdf;
    int seenPages = 0;
    QSizeF seenSize;
    // The PDF must be examined inside the answer, because its folder is gone once the recognition
    // has returned.
    FakeRunner runner([&](const channel::MethodCall &call, channel::MethodResult &result) {
        seenPdf = argument(call, "path");
        QPdfDocument document;
        document.load(seenPdf);
        seenPages = document.pageCount();
        seenSize = document.pagePointSize(0);
        result.success(channel::EncodableMap{{"text", "  hola\nmundo \n"}});
    });
    // Only the ends are trimmed; the line feed between the two words is part of the text.
    EXPECT_EQ(wait_task::wait(windows_ocr::recognizeInkOnWindows(downstrokes({100, 500}, 20))), "hola\nmundo");

    ASSERT_EQ(runner.calls.size(), 1u);
    const channel::MethodCall &call = runner.calls.front();
    EXPECT_EQ(call.method, "pdfRenderPage");
    const QString folder = QFileInfo(seenPdf).absolutePath();
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(tmp).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(folder).fileName().contains(QRegularExpression("^velora-ocr-[0-9]+-[0-9]+$")));
    EXPECT_EQ(QFileInfo(seenPdf).fileName(), "ink.pdf");
    // The output path lies in the same working folder, so removing that folder clears the PDF and
    // any rendered image together.
    EXPECT_EQ(argument(call, "out"), folder + "/ink.png");
    // The page index counts from 0 and is compared as a 32-bit integer, the type the channel value
    // must hold.
    EXPECT_EQ(*call.arguments.find("page"), channel::EncodableValue(std::int32_t(0)));
    EXPECT_EQ(seenPages, 1);
    EXPECT_NEAR(seenSize.width(), 595.28, 0.01);
    // The page keeps the shape of the 1600 by 400 picture: 595.28 * 400 / 1600 = 148.82 points.
    EXPECT_NEAR(seenSize.height(), 595.28 * 400 / 1600, 0.01);
    EXPECT_TRUE(workingFolders().isEmpty());
}

TEST_F(OcrTest, RepliesWithoutTextGiveNothing)
{
    // An empty map, a "text" that is a number and an empty reply all count as nothing read, not as
    // an error.
    for (const channel::EncodableValue &reply :
         {channel::EncodableValue(channel::EncodableMap{}), channel::EncodableValue(channel::EncodableMap{{"text", 5}}),
          channel::EncodableValue()}) {
        FakeRunner runner([&](const channel::MethodCall &, channel::MethodResult &result) { result.success(reply); });
        EXPECT_EQ(wait_task::wait(windows_ocr::recognizeInkOnWindows(downstrokes({100, 500}, 20))), "");
    }
}

TEST_F(OcrTest, FailuresReachTheCallerAfterTheFolderIsRemoved)
{
    bool pdfWasThere = false;
    FakeRunner runner([&](const channel::MethodCall &call, channel::MethodResult &result) {
        // Seeing the file during the call gives the later check its meaning: the folder did exist
        // and was then removed.
        pdfWasThere = QFile::exists(argument(call, "path"));
        result.error("pdf_page", "No se pudo preparar esta página PDF. El original se conserva.");
    });
    try {
        wait_task::wait(windows_ocr::recognizeInkOnWindows(downstrokes({100, 500}, 20)));
        // Records the failure without leaving the test, so the folder checks and the second half
        // still run.
        ADD_FAILURE() << "no error";
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.code(), "pdf_page");
        EXPECT_EQ(e.message(), "No se pudo preparar esta página PDF. El original se conserva.");
    }
    EXPECT_TRUE(pdfWasThere);
    EXPECT_TRUE(workingFolders().isEmpty());

    // The temporary directory cannot hold the folder: the write fails.
    const QString blocked = tmp + "/blocked";
    // A plain file at this path means no folder can be created under it. The temporary QFile
    // closes at the end of the statement, and TearDown restores the variable changed next.
    QFile(blocked).open(QIODevice::WriteOnly);
    qputenv("TMPDIR", blocked.toUtf8());
    EXPECT_THROW(wait_task::wait(windows_ocr::recognizeInkOnWindows(downstrokes({100, 500}, 20))), IoError);
    // The one call is the earlier failed one, so the IoError came up before the runner was
    // reached.
    EXPECT_EQ(runner.calls.size(), 1u) << "the channel is not asked";
}
