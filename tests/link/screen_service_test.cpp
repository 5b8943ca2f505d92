/*
 * Checks screen capture from two sides: the PNG encoder is called directly with pixels made here,
 * and the service is driven through a fake runner that stands at the far end of its channel. Each
 * service test creates its runner before the first call, waits for the service's task to finish,
 * then looks at the result or at what the runner recorded. The service is one shared instance
 * across these tests, while the runner and its scripted answer are made anew in each.
 */
#include "link/screen_service.h"

#include "core/errors.h"
#include "link/fake_screen_runner.h"
#include "support/wait_task.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

using wait_task::wait;

// Pixels of a capture: the left half one colour, the right half another.
QByteArray halves(int width, int height, QRgb left, QRgb right)
{
    // The bytes may start uninitialized because the loops write all four of each pixel.
    QByteArray pixels(qsizetype(width) * height * 4, Qt::Uninitialized);
    auto *p = reinterpret_cast<uchar *>(pixels.data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 4) {
            const QRgb c = x < width / 2 ? left : right;
            // Bytes go blue, green, red, alpha. The test colours have unequal red and blue, so an
            // encoder that swapped the two channels would fail the pixel checks.
            p[0] = uchar(qBlue(c));
            p[1] = uchar(qGreen(c));
            p[2] = uchar(qRed(c));
            p[3] = 255;
        }
    return pixels;
}

TEST(EncodePng, ScalesWideCapturesTo2200AndKeepsTheColours)
{
    struct Case {
        int width, height;
        QSize png;
    };
    // Height follows the width's scale, rounded: 1081 * 2200 / 4400 = 540.5 gives 541, and 2000 *
    // 2200 / 3000 = 1466.7 gives 1467, where truncating would lose a row. A capture of 2200 or
    // narrower keeps its size.
    for (const Case &c : {Case{4400, 1081, {2200, 541}}, Case{2200, 1000, {2200, 1000}}, Case{3000, 2000, {2200, 1467}},
                          Case{640, 3, {640, 3}}}) {
        const QByteArray png = screen_service::encodePng(halves(c.width, c.height, qRgb(200, 30, 40), qRgb(10, 90, 220)),
                                                         c.width, c.height);
        const QImage image = QImage::fromData(png, "PNG");
        ASSERT_FALSE(image.isNull()) << c.width;
        EXPECT_EQ(image.size(), c.png) << c.width;
        // Opposite corners lie far from the boundary between the colours, where scaling may blend
        // them.
        EXPECT_EQ(image.pixel(0, 0), qRgb(200, 30, 40)) << c.width;
        EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), qRgb(10, 90, 220)) << c.width;
    }
}

TEST(EncodePng, NoPngFromTooFewPixelsOrAnEmptySide)
{
    const QByteArray pixels = halves(10, 10, qRgb(0, 0, 0), qRgb(255, 255, 255));
    // The buffer holds 10 * 10 * 4 = 400 bytes and 10x11 needs 440. For -10x-10 the product is
    // again 400, so comparing byte counts alone would accept it; the sign of each side matters
    // too.
    for (const QSize &size : {QSize(10, 11), QSize(0, 10), QSize(10, 0), QSize(-10, -10)}) {
        try {
            screen_service::encodePng(pixels, size.width(), size.height());
            // Reached only when nothing was thrown; without it a successful encode would pass
            // unnoticed.
            ADD_FAILURE() << "encoded " << size.width() << "x" << size.height();
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("No se pudo preparar la imagen."));
        }
    }
}

TEST(ScreenService, CaptureAsksTheRunnerAndEncodesItsPixels)
{
    FakeScreenRunner runner;
    runner.screen = QImage(4400, 20, QImage::Format_RGB32);
    runner.screen.fill(QColor(0x11, 0x22, 0x33));
    const QImage png = QImage::fromData(wait(ScreenService::instance().capture(true)), "PNG");
    EXPECT_EQ(png.size(), QSize(2200, 10));
    EXPECT_EQ(png.pixel(5, 5), qRgb(0x11, 0x22, 0x33));
    // Must stop the test on failure, since the next check indexes the first call.
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].arguments, (channel::EncodableValue(channel::EncodableMap{{QStringLiteral("hide"), true}})));
    wait(ScreenService::instance().capture());
    EXPECT_EQ(runner.calls[1].arguments, (channel::EncodableValue(channel::EncodableMap{{QStringLiteral("hide"), false}})));
}

TEST(ScreenService, RepliesWithoutPixelsOrSizesAreNoCaptureAndChannelErrorsPassOn)
{
    FakeScreenRunner runner;
    const QByteArray pixels(4 * 4 * 4, '\x7f');
    using channel::EncodableMap;
    struct Case {
        const char *what;
        channel::EncodableValue reply;
        // Empty when the reply must yield a PNG; otherwise the message expected in the
        // FormatError.
        QString sentence;
    };
    const QString noCapture = QStringLiteral("No se pudo capturar la pantalla.");
    // Sizes must be integers, of either width, so 4.0 is refused. The 64 bytes fit 4x4 exactly;
    // 40x4 would need 640, and as that reply is well formed it fails later, in the encoder, with
    // the encoder's own sentence.
    const std::vector<Case> cases{
        {"64-bit sizes", EncodableMap{{"width", std::int64_t(4)}, {"height", std::int64_t(4)}, {"pixels", pixels}}, {}},
        {"no pixels", EncodableMap{{"width", 4}, {"height", 4}}, noCapture},
        {"pixels as text", EncodableMap{{"width", 4}, {"height", 4}, {"pixels", "xyz"}}, noCapture},
        {"a real width", EncodableMap{{"width", 4.0}, {"height", 4}, {"pixels", pixels}}, noCapture},
        {"no height", EncodableMap{{"width", 4}, {"pixels", pixels}}, noCapture},
        {"not a map", channel::EncodableValue(true), noCapture},
        {"too few pixels", EncodableMap{{"width", 40}, {"height", 4}, {"pixels", pixels}},
         QStringLiteral("No se pudo preparar la imagen.")},
    };
    for (const Case &c : cases) {
        runner.answer = [&](const channel::MethodCall &, channel::MethodResult &r) { r.success(c.reply); };
        // Both outcomes are checked: a PNG where a sentence was expected fails the isEmpty check,
        // and an exception where a PNG was expected fails the message comparison.
        try {
            const QByteArray png = wait(ScreenService::instance().capture());
            EXPECT_TRUE(c.sentence.isEmpty()) << c.what;
            EXPECT_EQ(QImage::fromData(png, "PNG").size(), QSize(4, 4)) << c.what;
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), c.sentence) << c.what;
        }
    }
    runner.answer = [](const channel::MethodCall &, channel::MethodResult &r) {
        r.error(QStringLiteral("capture"), QStringLiteral("No se pudo capturar la pantalla."));
    };
    try {
        wait(ScreenService::instance().capture());
        ADD_FAILURE() << "captured";
    } catch (const PlatformError &e) {
        // The runner's error arrives as a PlatformError with its code intact, not turned into the
        // FormatError used for bad replies.
        EXPECT_EQ(e.code(), QStringLiteral("capture"));
    }
}

TEST(ScreenService, TheHotKeyRunsItsCallbackOnlyWhileRegistered)
{
    FakeScreenRunner runner;
    int presses = 0;
    EXPECT_TRUE(wait(ScreenService::instance().registerHotkey([&] { ++presses; })));
    runner.pressHotkey();
    // The press is not assumed to reach the callback before pressHotkey returns, so the test waits
    // for the count.
    ASSERT_TRUE(test_env::waitUntil([&] { return presses == 1; }));
    EXPECT_TRUE(test_env::waitUntil([&] { return runner.hotkeyReplies == 1; }));

    wait(ScreenService::instance().unregisterHotkey());
    runner.pressHotkey();
    // Waiting for the refusal first gives the count below its meaning: checked straight after the
    // press, it could still be 1 merely because nothing had been delivered yet.
    EXPECT_TRUE(test_env::waitUntil([&] { return runner.hotkeyRefusals == 1; }));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(runner.methods(), (QStringList{"registerHotkey", "unregisterHotkey"}));

    // A refusal, or a reply that is not true, is no hot key.
    for (const channel::EncodableValue &reply :
         {channel::EncodableValue(false), channel::EncodableValue(), channel::EncodableValue("yes")}) {
        runner.answer = [&](const channel::MethodCall &, channel::MethodResult &r) { r.success(reply); };
        EXPECT_FALSE(wait(ScreenService::instance().registerHotkey([] {})));
    }
}

} // namespace
