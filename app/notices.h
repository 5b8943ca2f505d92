#pragma once

#include "core/json.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AccountService;
class QWidget;

// One notice of the account server, as it came (immutable).
struct Notice {
    QString id;
    qint64 created = 0; // milliseconds since the epoch; 0 when absent
    QString title;
    QString body;
    std::optional<QString> titleEn;
    std::optional<QString> bodyEn;
    std::optional<QString> linkUrl; // always an "https://" address
    std::optional<QString> linkLabel;

    // None unless value is a map with text "id", "title" and "body".
    static std::optional<Notice> fromJson(const json::Value &value);
    json::Object toJson() const;
    QString localTitle(const QString &language) const;
    QString localBody(const QString &language) const;
    bool operator==(const Notice &) const = default;
};

// An offer to update the application.
struct UpdateOffer {
    QString version; // may be empty
    QString url;     // always an "https://" address
    bool operator==(const UpdateOffer &) const = default;
};

namespace notices {
// An offer from a JSON value: a map whose "version" and "url" are texts and
// whose "url" is an "https://" address; else none.
std::optional<UpdateOffer> _update(const json::Value *value);
} // namespace notices

// The server's notices and update offer with what the user has seen of them,
// cached in "notices.json" so they show without a network. One instance per
// process; tests make their own.
class NoticeCenter : public QObject {
    Q_OBJECT
public:
    using CacheFileProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    static constexpr qint64 staleMicros = 3LL * 3600 * 1'000'000;

    // account gives the server's address (and, in tests, its certificate).
    NoticeCenter(CacheFileProvider cacheFile, AccountService *account);
    static NoticeCenter &instance();

    const QList<Notice> &notices() const { return _notices; }
    const std::optional<UpdateOffer> &update() const { return _update; }
    const QStringList &seen() const { return _seen; }
    const QString &seenUpdate() const { return _seenUpdate; }

    QList<Notice> unseen() const;
    bool updateUnseen() const;
    int badge() const;
    // The key an offer is remembered under ("" without an offer).
    QString _updateKey() const;

    // Fetches now; false when the fetch or its reply failed (nothing changes then).
    QCoro::Task<bool> refresh();
    // Fetches unless the last successful fetch of this run is under 3 hours old.
    QCoro::Task<void> refreshIfStale();
    QCoro::Task<void> markSeen(QList<Notice> notices = {}, bool update = false);
    QCoro::Task<void> markAllSeen();

    // Test seam: the time limit of the whole request.
    void setTimeLimitForTests(int ms);
    // Requests sent so far (for checking that a fresh list makes none).
    int requestCount() const { return _requests; }

signals:
    void changed();

private:
    QCoro::Task<json::Object> _fetchServer();
    QCoro::Task<void> _load();
    QCoro::Task<void> _save();

    CacheFileProvider _cacheFile;
    AccountService *_account;
    QList<Notice> _notices;
    std::optional<UpdateOffer> _update;
    QStringList _seen; // insertion-ordered set
    QString _seenUpdate;
    bool _loaded = false;
    std::optional<qint64> _lastFetch; // micros, this run only
    // The whole fetch, from the connection to the end of the body: as long as
    // its steps were allowed one by one before (8 s to connect, 10 s for the
    // response head, 10 s for the body).
    int _limitMs = 28'000;
    int _requests = 0;
};

namespace notices {

// After start-up and on every return to the foreground: fetches when stale,
// then shows the unseen update offer and the unseen notices (one dialog each
// for up to three, the notices screen for more). Stops once context is gone.
QCoro::Task<void> checkNotices(QWidget *context);
// The same against another centre (tests).
QCoro::Task<void> checkNoticesOn(QWidget *context, NoticeCenter &center);
// Pushes the notices screen; completes when it is closed.
QCoro::Task<void> showNotices(QWidget *context, NoticeCenter *center = nullptr);
// "Velora {0} ya está disponible." or "Hay una nueva versión de Velora.", translated.
QString _updateTitle(const UpdateOffer &offer);
// Opens an https link in the default browser; anything else does nothing.
void _open(const QString &link);
void _install(const UpdateOffer &offer);

} // namespace notices
