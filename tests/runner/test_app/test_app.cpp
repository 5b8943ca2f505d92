// A stand-in application library for the program's tests. It records what the
// program hands it and what the channels answer, one JSON object per line, in
// the file named by VELORA_TEST_REPORT:
//   {"event":"start","arguments":[...],"visible":false}
//   {"event":"shown","title":"Velora"}                       once the window is visible
//   {"event":"pdfPageCount","kind":"success","value":2}      when VELORA_TEST_PDF names a PDF
//   {"event":"capture","kind":"success","width":W,"height":H,"bytes":N}
//   {"event":"registerHotkey","kind":"success","value":true}
//   {"event":"hotkey","count":N}                             for every "hotkey" call
// It closes the window once the file VELORA_TEST_QUIT exists, and its entry
// point returns VELORA_TEST_STATUS (0 when unset).
#include "channel/app_entry.h"
#include "channel/method_channel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWidget>

namespace {

// Each call opens the file afresh in append mode, and the QFile closes it on return, so a reader
// of the file finds whole lines while the program is still running. With VELORA_TEST_REPORT unset
// the name is empty, the open fails and the line is dropped.
void report(const QJsonObject &line)
{
    QFile file(qEnvironmentVariable("VELORA_TEST_REPORT"));
    if (file.open(QIODevice::Append))
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

// Turns any of the three possible answers to a call into one report line. The event name and fill
// are captured by value because the answer may come after the caller has returned. Only a success
// runs fill, which adds the fields particular to that call.
std::unique_ptr<channel::MethodResult> reportReply(const QString &event,
                                                   std::function<void(QJsonObject &, const channel::EncodableValue &)> fill = {})
{
    auto result = std::make_unique<channel::FunctionResult>();
    result->onSuccessFn = [event, fill](const channel::EncodableValue &v) {
        QJsonObject line{{"event", event}, {"kind", "success"}};
        if (fill)
            fill(line, v);
        report(line);
    };
    result->onErrorFn = [event](const QString &code, const QString &message, const channel::EncodableValue &) {
        report({{"event", event}, {"kind", "error"}, {"code", code}, {"message", message}});
    };
    result->onNotImplementedFn = [event] { report({{"event", event}, {"kind", "notImplemented"}}); };
    return result;
}

// A QObject child of the host view, which therefore deletes it. The lambdas that capture this rely
// on that lifetime.
class Probe : public QObject {
public:
    Probe(const channel::AppEntry &entry)
        : QObject(entry.hostView),
          _view(entry.hostView),
          _ink(*entry.messenger, "tessaro/ink"),
          _screen(*entry.messenger, "velora/screen")
    {
        // The handler is set before registerHotkey is invoked below, so a "hotkey" call finds it
        // in place.
        _screen.setMethodCallHandler([this](const channel::MethodCall &call, std::unique_ptr<channel::MethodResult> r) {
            if (call.method == "hotkey") {
                // The count is raised before it is written: the first call reports 1, the second
                // 2.
                report({{"event", "hotkey"}, {"count", ++_hotkeys}, {"nullArguments", call.arguments.isNull()}});
                r->success();
            } else {
                r->notImplemented();
            }
        });
        const QString pdf = qEnvironmentVariable("VELORA_TEST_PDF");
        if (!pdf.isEmpty())
            _ink.invokeMethod("pdfPageCount", channel::EncodableMap{{"path", pdf}},
                              reportReply("pdfPageCount", [](QJsonObject &line, const channel::EncodableValue &v) {
                                  // A success whose value is not a 32-bit integer is reported as
                                  // -1, which keeps a wrong type apart from a real page count.
                                  line["value"] = v.as<std::int32_t>() ? *v.as<std::int32_t>() : -1;
                              }));
        _screen.invokeMethod("capture", {}, reportReply("capture", [](QJsonObject &line, const channel::EncodableValue &v) {
            // Each field is looked up and type-checked on its own, so a missing height gives
            // "height":-1 and leaves width and bytes as they came.
            const auto *w = v.find("width"), *h = v.find("height"), *p = v.find("pixels");
            line["width"] = w && w->as<std::int32_t>() ? *w->as<std::int32_t>() : -1;
            line["height"] = h && h->as<std::int32_t>() ? *h->as<std::int32_t>() : -1;
            line["bytes"] = p && p->as<QByteArray>() ? int(p->as<QByteArray>()->size()) : -1;
        }));
        _screen.invokeMethod("registerHotkey", {},
                             reportReply("registerHotkey", [](QJsonObject &line, const channel::EncodableValue &v) {
                                 // A value that is not a bool becomes JSON null, so it can't be
                                 // mistaken for false.
                                 line["value"] = v.as<bool>() ? QJsonValue(*v.as<bool>()) : QJsonValue();
                             }));
        _poll.setInterval(20);
        QObject::connect(&_poll, &QTimer::timeout, this, [this] { poll(); });
        _poll.start();
    }

private:
    void poll()
    {
        // The flag keeps this to one line, however many ticks find the window visible.
        if (!_shown && _view->window()->isVisible()) {
            _shown = true;
            report({{"event", "shown"}, {"title", _view->window()->windowTitle()}});
        }
        const QString quit = qEnvironmentVariable("VELORA_TEST_QUIT");
        // The quit file counts only after "shown" has been reported. If it exists from the start,
        // the first tick that finds the window visible reports it and closes it, in that order.
        if (_shown && !quit.isEmpty() && QFile::exists(quit)) {
            // Stopped first, so no later tick closes the window a second time.
            _poll.stop();
            _view->window()->close();
        }
    }

    QWidget *_view;
    channel::MethodChannel _ink;
    channel::MethodChannel _screen;
    QTimer _poll;
    bool _shown = false;
    int _hotkeys = 0;
};

} // namespace

// C linkage keeps the name unmangled and default visibility keeps it exported, so it can be looked
// up by name in the built library.
extern "C" __attribute__((visibility("default"))) int velora_app_main(const channel::AppEntry *entry)
{
    QJsonArray arguments;
    for (const std::string &a : entry->arguments)
        arguments.append(QString::fromStdString(a));
    // Written before the Probe exists, which makes it the first line of a run.
    report({{"event", "start"}, {"arguments", arguments}, {"visible", entry->hostView->window()->isVisible()}});
    const int status = qEnvironmentVariableIntValue("VELORA_TEST_STATUS");
    // With a non-zero status no Probe is made: the report then ends at "start" and no channel is
    // called. An unset or non-numeric variable reads as 0.
    if (status == 0)
        new Probe(*entry);
    return status;
}
