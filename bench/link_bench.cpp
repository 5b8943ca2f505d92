// The device link where a student waits: a capture of the screen until the
// tablet has the slide (the channel's reply with the raw pixels, scaling,
// PNG encoding and the HTTP request to the fake tablet on loopback), at
// 1920 × 1080 and 3840 × 2160; and a page message of 1,000 handwritten
// strokes from the moment the tablet has framed it until the live page has
// painted it (reading the frame, the page and a fresh canvas's first paint).
#include "channel/app_channels.h"
#include "channel/messenger.h"
#include "channel/method_channel.h"
#include "ink_canvas.h"
#include "link/link_client.h"
#include "link/link_screen.h"
#include "link/screen_service.h"
#include "support/await_task.h"
#include "support/fake_tablet.h"
#include "support/semester_library.h"
#include "ui/components/text_controller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// A projected slide: a title band, bullet lines, a photo-like gradient and a chart.
QImage screenOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xFA, 0xF8, 0xF3));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is multiplied by u, so both sizes show the same slide: u is 1 at 1920
    // and 2 at 3840, where the 140-unit title band becomes 280 pixels high. Heights use u too, so
    // the layout fits only a 16:9 picture.
    const double u = width / 1920.0;
    p.fillRect(QRectF(0, 0, width, 140 * u), QColor(0x1E, 0x3A, 0x5F));
    p.fillRect(QRectF(120 * u, 40 * u, 900 * u, 60 * u), QColor(0xF2, 0xF2, 0xF2));
    for (int i = 0; i < 9; ++i) {
        p.setBrush(QColor(0x33, 0x33, 0x33));
        p.drawEllipse(QPointF(140 * u, (240 + i * 80) * u), 8 * u, 8 * u);
        // The bullet lines differ in length: i = 0 gives 500 units, and i = 4 gives 500 + 388 %
        // 300 = 588.
        p.fillRect(QRectF(170 * u, (228 + i * 80) * u, (500 + (i * 97) % 300) * u, 24 * u), QColor(0x44, 0x44, 0x44));
    }
    QLinearGradient photo(QPointF(1100 * u, 220 * u), QPointF(1800 * u, 820 * u));
    photo.setColorAt(0, QColor(0x6A, 0x9F, 0xC9));
    photo.setColorAt(0.6, QColor(0xE8, 0xC5, 0x8A));
    photo.setColorAt(1, QColor(0x4C, 0x6B, 0x3A));
    p.fillRect(QRectF(1100 * u, 220 * u, 700 * u, 600 * u), photo);
    // Each bar's top is 1000 less its height, so all stand on the line y = 1000. For i = 4 the
    // height is 120 + 80 = 200 and the top is at 800; for i = 0 the height is 0 and nothing shows.
    for (int i = 0; i < 12; ++i)
        p.fillRect(QRectF((1120 + i * 55) * u, (1000 - 30 * (i % 5) - 20 * i) * u, 40 * u, (30 * (i % 5) + 20 * i) * u),
                   QColor::fromHsv(20 * i, 160, 200));
    return image;
}

// The runner's end of the screen channel, answering captures with one picture's pixels.
struct CaptureRunner {
    // Declared before served, whose initializer takes messenger.runner(); members are destroyed in
    // reverse, so the channel goes before its messenger.
    channel::Messenger messenger;
    channel::MethodChannel served{messenger.runner(), QStringLiteral("velora/screen")};
    // Built once in the constructor and sent for each call, so composing the map stays out of the
    // timed loop.
    channel::EncodableValue reply;

    explicit CaptureRunner(const QImage &screen)
    {
        // Format_RGB32 holds four bytes a pixel, so rows have no padding and the buffer is exactly
        // width × height × 4 bytes: 8,294,400 at 1920 × 1080.
        const QImage bgra = screen.convertToFormat(QImage::Format_RGB32);
        // This QByteArray constructor copies the pixels, so the reply does not depend on bgra,
        // which ends with the constructor.
        QByteArray pixels(reinterpret_cast<const char *>(bgra.constBits()), bgra.sizeInBytes());
        reply = channel::EncodableMap{{QStringLiteral("width"), std::int32_t(bgra.width())},
                                      {QStringLiteral("height"), std::int32_t(bgra.height())},
                                      {QStringLiteral("pixels"), pixels}};
        // The handler keeps this, so the runner must stay where it was built. It ignores the
        // method's name and answers any call with the picture.
        served.setMethodCallHandler([this](const channel::MethodCall &, std::unique_ptr<channel::MethodResult> r) {
            r->success(reply);
        });
        app_channels::setMessenger(&messenger.app());
    }
    // The body of a destructor runs before the members are destroyed, so the global pointer is
    // cleared while the messenger still exists.
    ~CaptureRunner() { app_channels::setMessenger(nullptr); }
};

// The slide is sent only after the capture has finished, so one await of this task covers both in
// sequence. The client is held by pointer and must outlive the task.
QCoro::Task<qint64> captureAndSend(LinkClient *client)
{
    QCoro::Task<QByteArray> capturing = ScreenService::instance().capture(false);
    const QByteArray png = co_await std::move(capturing);
    QCoro::Task<void> sending = client->sendSlide(png);
    co_await std::move(sending);
    co_return qint64(png.size());
}

void BM_CaptureToSlideSent(benchmark::State &state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    // Drawing the slide, starting the tablet and making the client all happen before the loop and
    // are not timed.
    CaptureRunner runner(screenOf(width, height));
    FakeTablet tablet;
    LinkClient client(QStringLiteral("127.0.0.1"), tablet.port(), tablet.code);
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = bench_await::await(captureAndSend(&client));
    // The tablet is new in each run of this function, so its count of slides starts at zero and
    // must equal the iterations of this run.
    if (tablet.requestsTo("/slide").size() != int(state.iterations()))
        state.SkipWithError("a slide did not arrive");
    state.counters["png_bytes"] = double(bytes);
}
// Real time is reported because much of the wait passes outside this thread's own CPU time.
BENCHMARK(BM_CaptureToSlideSent)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PageMessageToItsFrame(benchmark::State &state)
{
    const Library library = semester::makeLibrary({.notebooks = 1, .pagesPerNotebook = 1,
                                                   .strokesPerPage = int(state.range(0)), .textBoxesPerPage = 0,
                                                   .pageTextChars = 0, .studySets = 0});
    NotePagePtr page = library.notebooks.front()->pages.front();
    // Without its PDF the page carries only the strokes, so the message size and the painting come
    // from them.
    page->pdfId.reset();
    page->pdfImage.reset();
    FakeTablet tablet;
    // Discovery is pointed at the fake tablet's own UDP port with no waiting time. It is set
    // before the screen exists and put back at the end, since the setting is shared by the whole
    // program.
    LinkClient::DiscoverOptions nowhere;
    nowhere.target = QStringLiteral("127.0.0.1");
    nowhere.port = tablet.udpPort();
    nowhere.waitMs = 0;
    LinkClient::setDiscoveryForTests(nowhere);
    channel::Messenger messenger;
    channel::MethodChannel served{messenger.runner(), QStringLiteral("velora/screen")};
    served.setMethodCallHandler([](const channel::MethodCall &, std::unique_ptr<channel::MethodResult> r) {
        r->success(true);
    });
    app_channels::setMessenger(&messenger.app());

    QWidget window;
    window.resize(1280, 900);
    auto *screen = new LinkScreen(&window);
    screen->resize(window.size());
    window.show();
    screen->_address->setText(QStringLiteral("127.0.0.1:%1").arg(tablet.port()));
    screen->_code->setText(tablet.code);
    bench_await::await(screen->_connect());
    // The await above may end before the live connection is up, so events are run until the tablet
    // reports it open and the screen holds its client.
    while (!tablet.liveOpen() || !screen->_client)
        QCoreApplication::processEvents();

    // Each message a page of its own, so that each gets a fresh canvas.
    const QByteArray messages[2] = {
        FakeTablet::pageMessage([&] { page->id = QStringLiteral("a"); return page->toJson(); }(), std::nullopt, false),
        FakeTablet::pageMessage([&] { page->id = QStringLiteral("b"); return page->toJson(); }(), std::nullopt, false)};
    int n = 0;
    qint64 received = 0, painted = 0;
    for (auto _ : state) {
        // Taken before n is advanced in sendText, so it names the message about to be sent: n = 0
        // gives "a" and messages[0], n = 1 gives "b" and messages[1].
        const QString id = n % 2 ? QStringLiteral("b") : QStringLiteral("a");
        // The tablet's own work (framing the text) is not the computer's.
        state.PauseTiming();
        tablet.sendText(QString::fromUtf8(messages[n++ % 2]));
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        // As the ids alternate, the page left from the round before can never end this wait.
        while (!screen->_livePage || screen->_livePage->id != id)
            QCoreApplication::processEvents();
        received += clock.nsecsElapsed();
        auto *canvas = screen->findChild<InkCanvas *>(QStringLiteral("live-") + id);
        if (!canvas) {
            state.SkipWithError("no canvas");
            // SkipWithError does not leave the loop by itself, so the break is needed; the cleanup
            // after the loop still runs.
            break;
        }
        clock.restart();
        // repaint() paints before it returns, unlike update(), so the clock covers the painting
        // itself.
        canvas->repaint();
        painted += clock.nsecsElapsed();
    }
    // Nanoseconds become a mean in milliseconds: 6,000,000 ns over 3 messages gives 2. The max
    // avoids dividing by zero when no message was sent.
    state.counters["received_ms"] = double(received) / 1e6 / double(std::max<qint64>(n, 1));
    state.counters["painted_ms"] = double(painted) / 1e6 / double(std::max<qint64>(n, 1));
    state.counters["message_bytes"] = double(messages[0].size());
    // The screen goes while the messenger and the tablet it used are still alive. Deleting a child
    // also takes it out of the window, so the window does not delete it again.
    delete screen;
    app_channels::setMessenger(nullptr);
    LinkClient::setDiscoveryForTests(std::nullopt);
}
BENCHMARK(BM_PageMessageToItsFrame)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
