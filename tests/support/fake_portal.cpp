// A stand-in for the desktop's settings portal on a private session bus. Its
// arguments are its initial settings: a lone number is the colour scheme
// ("org.freedesktop.appearance" "color-scheme"), and "group key value" sets
// any other key. Each line read on standard input, in the same forms, changes
// a setting and emits SettingChanged. Values: true/false, whole numbers
// (unsigned), other numbers (double).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMap>
#include <QSocketNotifier>
#include <QVariantMap>

#include <cstdio>
#include <unistd.h>

using Namespaces = QMap<QString, QVariantMap>;
// The alias keeps the comma of the map type out of the macro's argument. Declared here and
// registered in main(), the type lets ReadAll return the nested map over D-Bus.
Q_DECLARE_METATYPE(Namespaces)

class Settings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Group, then key, then value. Filled only through set().
    Namespaces values;

    // Applies one setting in the forms above; false when it is not one.
    bool set(const QString &line)
    {
        // Runs of white space count as one separator, so a value can't hold a space. An empty line
        // gives one empty part, which fails below as a value.
        const QStringList parts = line.simplified().split(QLatin1Char(' '));
        QString group = QStringLiteral("org.freedesktop.appearance"), key = QStringLiteral("color-scheme"), text;
        if (parts.size() == 1)
            text = parts[0];
        else if (parts.size() == 3)
            group = parts[0], key = parts[1], text = parts[2];
        else
            return false;
        QVariant value;
        bool ok = false;
        // The order decides the type sent on the bus: "1" becomes unsigned, while "1.5" and "-1"
        // fail toUInt and become double.
        if (text == QLatin1String("true") || text == QLatin1String("false"))
            value = text == QLatin1String("true");
        else if (const uint n = text.toUInt(&ok); ok)
            value = n;
        else if (const double d = text.toDouble(&ok); ok)
            value = d;
        else
            return false;
        values[group][key] = value;
        // Emitted even when the value is the same as before.
        emit SettingChanged(group, key, QDBusVariant(value));
        return true;
    }

public slots:
    QDBusVariant Read(const QString &group, const QString &key, const QDBusMessage &message)
    {
        if (!values.value(group).contains(key)) {
            // Without this QtDBus would also send the returned value as a reply, and the call
            // would be answered twice.
            message.setDelayedReply(true);
            QDBusConnection::sessionBus().send(
                message.createErrorReply("org.freedesktop.portal.Error.NotFound", "no such setting"));
            return {};
        }
        // Wrapped twice: the caller receives a variant that holds a variant that holds the value.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(values[group][key])));
    }

    // An empty list asks for every group. Names must match exactly; there are no patterns.
    Namespaces ReadAll(const QStringList &groups)
    {
        Namespaces out;
        for (auto it = values.begin(); it != values.end(); ++it)
            if (groups.isEmpty() || groups.contains(it.key()))
                out.insert(it.key(), it.value());
        return out;
    }

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Has to come before ReadAll is exported, or QtDBus could not marshal its result.
    qDBusRegisterMetaType<Namespaces>();
    Settings settings;
    // Applied before anything is registered, so the first caller already sees them. One bad
    // argument ends the program.
    for (int i = 1; i < argc; ++i)
        if (!settings.set(QString::fromLocal8Bit(argv[i]))) {
            std::fprintf(stderr, "fake portal: cannot read the setting %s\n", argv[i]);
            return 2;
        }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object goes first, so a client that sees the service name appear also finds the object
    // behind it.
    if (!bus.registerObject("/org/freedesktop/portal/desktop", &settings,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService("org.freedesktop.portal.Desktop")) {
        std::fprintf(stderr, "fake portal: cannot register on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    // A pipe is fully buffered, so without the flush the parent would wait for "ready" in vain.
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // End of input or an error: the program ends with whoever held the other end of the pipe.
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(chunk, n);
        // A chunk may carry several lines or part of one; the unfinished rest waits in pending.
        // Unlike a bad argument, a bad line is only reported.
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
            if (!settings.set(QString::fromUtf8(pending.left(end))))
                std::fprintf(stderr, "fake portal: cannot read the setting %s\n", pending.left(end).constData());
    });
    return app.exec();
}

#include "fake_portal.moc"
