#include "linux/title_bar_theme.h"

#include "linux/x11_window.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QWidget>

namespace title_bar_theme {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

QVariant unwrap(QVariant v)
{
    while (v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>())
        v = qvariant_cast<QDBusVariant>(v).variant();
    return v;
}

} // namespace

std::optional<bool> ReadSystemDarkMode()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = unwrap(reply.arguments().constFirst());
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return scheme == 1; // 1 prefers dark; 0 (no preference) and 2 are light
}

void ApplyTitleBarTheme(QWidget *window)
{
    const std::optional<bool> dark = ReadSystemDarkMode();
    if (!dark)
        return;
    x11_window::setTextProperty(window, "_GTK_THEME_VARIANT", *dark ? "dark" : "light");
}

Watcher::Watcher(QWidget *window) : _window(window)
{
    QDBusConnection::sessionBus().connect(QString(), kPath, kInterface, QStringLiteral("SettingChanged"), this,
                                          SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void Watcher::settingChanged(const QString &group, const QString &key, const QDBusVariant &)
{
    if (group == kGroup && key == kKey)
        ApplyTitleBarTheme(_window);
}

} // namespace title_bar_theme
