// The desktop's settings on Windows: read from the registry and the system
// parameters, and again whenever a window of the application hears that one
// of them changed.
#include "core/desktop_settings.h"
#include "core/desktop_settings_win32.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

namespace desktop_settings {
namespace {

Values readNow() { return Values{win32::readDark(), win32::readReduceMotion()}; }

class SystemSource : public QObject, public QAbstractNativeEventFilter {
public:
    explicit SystemSource(Watcher *watcher) : _watcher(watcher)
    {
        _watcher->report(readNow());
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installNativeEventFilter(this);
    }
    ~SystemSource() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (win32::announcesChange(msg->message, msg->wParam, msg->lParam))
            _watcher->report(readNow());
        return false;
    }

private:
    Watcher *_watcher;
};

} // namespace

std::unique_ptr<QObject> watchPlatform(Watcher *watcher, const QString &)
{
    return std::make_unique<SystemSource>(watcher);
}

} // namespace desktop_settings
