// The desktop's settings from the settings portal on the session bus.
#include "core/desktop_settings.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QHash>
#include <QMap>
#include <QUuid>
#include <QVariantMap>

using PortalNamespaces = QMap<QString, QVariantMap>;
// The alias keeps the comma of the template arguments out of the macro, which would otherwise
// count two arguments.
Q_DECLARE_METATYPE(PortalNamespaces)

namespace desktop_settings {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");
const QString kKde = QStringLiteral("org.kde.kdeglobals.KDE");

const QString kColorScheme = QStringLiteral("color-scheme");                // uint: 1 dark, 0 or 2 light
const QString kReducedMotion = QStringLiteral("reduced-motion");            // uint: 1 reduce
const QString kEnableAnimations = QStringLiteral("enable-animations");      // bool
const QString kAnimationFactor = QStringLiteral("AnimationDurationFactor"); // number: 0 no animations

// One string for a group and its key, so that watched() and _raw can compare the pair in one step:
// "org.kde.kdeglobals.KDE", a newline, "AnimationDurationFactor".
QString slot(const QString &group, const QString &key) { return group + QLatin1Char('\n') + key; }

// Values arrive wrapped in one or two variants.
QVariant unwrap(QVariant v)
{
    // A loop, so a plain value passes through untouched and a nested one ends at the value itself.
    while (v.metaType() == QMetaType::fromType<QDBusVariant>())
        v = qvariant_cast<QDBusVariant>(v).variant();
    return v;
}

std::optional<double> number(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// Takes a real bool, or the words true and false in any case and with spaces around them. Other
// text and numbers such as 1 give none.
std::optional<bool> flag(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<bool>())
        return v.toBool();
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

// Keeps the last value received for each watched key in _raw and derives the whole Values from it
// again on each change, so a signal that names one key still leads to a complete report.
class PortalSource : public QObject {
    Q_OBJECT
public:
    PortalSource(Watcher *watcher, const QString &busAddress)
        : _watcher(watcher), _registered(registerTypes()),
          _privateName(busAddress.isEmpty() ? QString() : QUuid::createUuid().toString(QUuid::WithoutBraces)),
          _bus(busAddress.isEmpty() ? QDBusConnection::sessionBus()
                                    : QDBusConnection::connectToBus(busAddress, _privateName))
    {
        // Without a bus nothing is reported, and the watcher's values stay absent.
        if (!_bus.isConnected())
            return;
        // Connected before readAll(), so that a change made while the values are being read still
        // arrives afterwards as a signal.
        _bus.connect(QString(), kPath, kInterface, QStringLiteral("SettingChanged"), this,
                     SLOT(settingChanged(QString, QString, QDBusVariant)));
        readAll();
    }

    ~PortalSource() override
    {
        // Only the connection opened under the private name is closed; the session bus is shared
        // by the whole process.
        if (!_privateName.isEmpty())
            QDBusConnection::disconnectFromBus(_privateName);
    }

private slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
    {
        // The signal comes for other settings too; those are dropped before they cost a report.
        const QString s = slot(group, key);
        if (!watched().contains(s))
            return;
        _raw.insert(s, unwrap(value.variant()));
        _watcher->report(derive());
    }

private:
    static const QList<QString> &watched()
    {
        // A key that derive() reads must be listed here, and its namespace in readAll(), or its
        // values do not get into _raw.
        static const QList<QString> keys = {slot(kAppearance, kColorScheme), slot(kAppearance, kReducedMotion),
                                             slot(kGnome, kEnableAnimations), slot(kKde, kAnimationFactor)};
        return keys;
    }

    // One call for every namespace; a desktop without a portal answers with an error.
    void readAll()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ReadAll"));
        call << QStringList{kAppearance, kGnome, kKde};
        // Blocks the constructing thread for at most 1000 ms. After an error or a timeout nothing
        // is reported, and the values stay absent until a signal brings one.
        const QDBusMessage reply = _bus.call(call, QDBus::Block, 1000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const PortalNamespaces all = qdbus_cast<PortalNamespaces>(reply.arguments().constFirst());
        for (auto group = all.begin(); group != all.end(); ++group)
            for (auto key = group->begin(); key != group->end(); ++key) {
                const QString s = slot(group.key(), key.key());
                if (watched().contains(s))
                    _raw.insert(s, unwrap(key.value()));
            }
        // One report once all keys are in, so the watcher goes from nothing to the full state in
        // one step.
        _watcher->report(derive());
    }

    std::optional<QVariant> raw(const QString &group, const QString &key) const
    {
        auto it = _raw.constFind(slot(group, key));
        return it == _raw.constEnd() ? std::nullopt : std::optional<QVariant>(*it);
    }

    // The first motion key that is present decides: with reduced-motion 0 and enable-animations
    // false, reduceMotion is false, because the second key is not looked at.
    Values derive() const
    {
        Values v;
        if (auto scheme = raw(kAppearance, kColorScheme))
            if (auto n = number(*scheme))
                v.dark = *n == 1;
        // The portal's own key first, then the desktops' settings.
        if (auto reduce = raw(kAppearance, kReducedMotion)) {
            if (auto n = number(*reduce))
                v.reduceMotion = *n == 1;
        } else if (auto enable = raw(kGnome, kEnableAnimations)) {
            // Negated, as this key says that animations are on.
            if (auto on = flag(*enable))
                v.reduceMotion = !*on;
        } else if (auto factor = raw(kKde, kAnimationFactor)) {
            // A factor such as 0.5 only shortens animations, so it does not count as reducing
            // motion.
            if (auto n = number(*factor))
                v.reduceMotion = *n <= 0;
        }
        return v;
    }

    // The slot's argument types must be known by name before connecting to
    // the signal, or the connection is refused.
    static bool registerTypes()
    {
        // The static is initialised once, however many sources are made.
        static const bool done = [] {
            qRegisterMetaType<QDBusVariant>();
            qDBusRegisterMetaType<PortalNamespaces>();
            return true;
        }();
        return done;
    }

    Watcher *_watcher;
    // Holds no needed value: its initialiser makes registerTypes() run before the connection is
    // opened. Members are initialised in the order declared here, so this one and _privateName
    // must stay above _bus.
    bool _registered;
    QString _privateName;
    QDBusConnection _bus;
    QHash<QString, QVariant> _raw;
};

} // namespace

// The first report happens inside this call, while the Watcher is still being constructed and
// nothing can be connected to its signals. Its users therefore read values() first and connect for
// later changes.
std::unique_ptr<QObject> watchPlatform(Watcher *watcher, const QString &busAddress)
{
    return std::make_unique<PortalSource>(watcher, busAddress);
}

} // namespace desktop_settings

#include "desktop_settings_portal.moc"
