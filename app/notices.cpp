/*
 * Keeps the server's notices and update offer together with what the user has seen of them. A
 * refresh first loads the cache file, then fetches and parses the reply, replaces the list and the
 * offer together, writes the cache and emits changed(). The same parsers read both the server's
 * reply and the cache, so both obey the same rules. Failures of the fetch, the reading or the
 * writing are caught here and do not reach callers as exceptions.
 */
#include "notices.h"

#include "account_service.h"
#include "app_settings.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/json_read.h"
#include "app_version.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString kHttps = QStringLiteral("https://");

// A non-empty text under key, else none.
std::optional<QString> nonEmptyText(const json::Object &o, std::string_view key)
{
    const json::Value *v = json_read::find(o, key);
    if (!v || !v->is_string() || v->get_string().empty())
        return std::nullopt;
    return json::qstr(v->get_string());
}

json::Value optionalText(const std::optional<QString> &text) { return text ? json::val(*text) : json::Value(nullptr); }

} // namespace

std::optional<Notice> Notice::fromJson(const json::Value &value)
{
    if (!value.is_object())
        return std::nullopt;
    const json::Object &o = value.as_object();
    const json::Value *id = json_read::find(o, "id");
    const json::Value *title = json_read::find(o, "title");
    const json::Value *body = json_read::find(o, "body");
    if (!id || !id->is_string() || !title || !title->is_string() || !body || !body->is_string())
        return std::nullopt;
    Notice n;
    n.id = json::qstr(id->get_string());
    n.title = json::qstr(title->get_string());
    n.body = json::qstr(body->get_string());
    // The parser may deliver an integer as signed or unsigned, so both are taken when they fit
    // qint64. Anything else, such as a text or a fraction, leaves created at 0 and does not reject
    // the notice.
    if (const json::Value *created = json_read::find(o, "created")) {
        if (created->is_int64())
            n.created = created->get_int64();
        else if (created->is_uint64() && created->get_uint64() <= uint64_t(std::numeric_limits<qint64>::max()))
            n.created = qint64(created->get_uint64());
    }
    n.titleEn = nonEmptyText(o, "titleEn");
    n.bodyEn = nonEmptyText(o, "bodyEn");
    n.linkLabel = nonEmptyText(o, "linkLabel");
    n.linkUrl = nonEmptyText(o, "linkUrl");
    if (n.linkUrl && !n.linkUrl->startsWith(kHttps))
        n.linkUrl.reset();
    return n;
}

// An absent optional text is written as null, which fromJson() reads back as absent, so a notice
// survives the trip through the cache unchanged.
json::Object Notice::toJson() const
{
    json::Object o;
    o.emplace("id", json::val(id));
    o.emplace("created", created);
    o.emplace("title", json::val(title));
    o.emplace("body", json::val(body));
    o.emplace("titleEn", optionalText(titleEn));
    o.emplace("bodyEn", optionalText(bodyEn));
    o.emplace("linkUrl", optionalText(linkUrl));
    o.emplace("linkLabel", optionalText(linkLabel));
    return o;
}

// English is used only for exactly "en" and only when the notice brought it; any other case falls
// back to the main text.
QString Notice::localTitle(const QString &language) const
{
    return language == QLatin1String("en") && titleEn ? *titleEn : title;
}

QString Notice::localBody(const QString &language) const
{
    return language == QLatin1String("en") && bodyEn ? *bodyEn : body;
}

// Takes a pointer so that the result of a key search can be passed straight in: an absent key
// gives no offer. An empty version is accepted, an empty url is not.
std::optional<UpdateOffer> notices::_update(const json::Value *value)
{
    if (!value || !value->is_object())
        return std::nullopt;
    const json::Object &o = value->as_object();
    const json::Value *version = json_read::find(o, "version");
    const json::Value *url = json_read::find(o, "url");
    if (!version || !version->is_string() || !url || !url->is_string())
        return std::nullopt;
    UpdateOffer offer{json::qstr(version->get_string()), json::qstr(url->get_string())};
    if (!offer.url.startsWith(kHttps))
        return std::nullopt;
    return offer;
}

NoticeCenter::NoticeCenter(CacheFileProvider cacheFile, AccountService *account)
    : _cacheFile(std::move(cacheFile)), _account(account)
{
}

NoticeCenter &NoticeCenter::instance()
{
    // Held by a pointer that is not deleted, so the centre stays usable until the process ends,
    // whatever order other statics are destroyed in.
    static NoticeCenter *center = new NoticeCenter(
        []() -> QCoro::Task<std::optional<QString>> {
            co_return core::files::appSupportDir() + QStringLiteral("/notices.json");
        },
        &AccountService::instance());
    return *center;
}

QList<Notice> NoticeCenter::unseen() const
{
    QList<Notice> out;
    for (const Notice &n : _notices)
        if (!_seen.contains(n.id))
            out.append(n);
    return out;
}

QString NoticeCenter::_updateKey() const
{
    if (!_update)
        return QString();
    // An offer without a version is remembered under this fixed key.
    return _update->version.isEmpty() ? QStringLiteral("play-null") : _update->version;
}

// Remembering the key instead of a flag makes a newer offer count as unseen again: after "1.4" was
// seen, "1.5" differs and shows.
bool NoticeCenter::updateUnseen() const { return _update && _updateKey() != _seenUpdate; }

// Two unseen notices and an unseen offer give 3.
int NoticeCenter::badge() const { return int(unseen().size()) + (updateUnseen() ? 1 : 0); }

void NoticeCenter::setTimeLimitForTests(int ms) { _limitMs = ms; }

QCoro::Task<json::Object> NoticeCenter::_fetchServer()
{
    // Thrown before _requests is raised, so an unusable address does not count as a request.
    if (!_account || !app_settings::usableServerUrl(_account->baseUrl()))
        throw FormatError(QStringLiteral("Sin servidor"));
    // The account server's notices, over its client's kept connections.
    ++_requests;
    QCoro::Task<AccountService::PlainReply> fetching = _account->getOutsideSession(
        QStringLiteral("/notices?platform=windows&version=") + app_version::text(), _limitMs);
    const AccountService::PlainReply reply = co_await std::move(fetching);
    QString text;
    // The decoded text serves only to check the encoding; the parser works on the bytes
    // themselves.
    if (!core::utf8::decode(reply.body, text))
        throw FormatError(QStringLiteral("UTF-8"));
    if (reply.status != 200)
        throw FormatError(QString());
    json::Value value = json::parse(reply.body);
    if (!value.is_object())
        throw FormatError(QString());
    co_return std::move(value.as_object());
}

QCoro::Task<bool> NoticeCenter::refresh()
{
    // Loading comes first because _save() below writes the whole file: without it the seen marks
    // of earlier runs would be overwritten.
    co_await _load();
    bool ok = false;
    try {
        QCoro::Task<json::Object> fetching = _fetchServer();
        const json::Object reply = co_await std::move(fetching);
        QList<Notice> list;
        const json::Value *items = json_read::find(reply, "notices");
        // A missing or null list means no notices and empties the one kept, while a value of
        // another kind fails the refresh. One malformed notice is merely skipped.
        if (items && !items->is_null()) {
            if (!items->is_array())
                throw FormatError(QString());
            for (const json::Value &item : items->as_array())
                if (std::optional<Notice> n = Notice::fromJson(item))
                    list.append(*n);
        }
        // Assigned only once the whole list has been read, so a reply that fails earlier leaves
        // the old list and offer in place.
        _notices = std::move(list);
        _update = notices::_update(json_read::find(reply, "update"));
        _lastFetch = core::clock::nowMicros();
        ok = true;
    } catch (...) {
        // Notices are best effort: the list kept stays, and the false
        // returned is the caller's word that the server was not read.
    }
    // Outside the try block because co_await is not allowed in a catch handler. It runs after a
    // failed fetch too, so listeners hear changed() either way.
    co_await _save();
    emit changed();
    co_return ok;
}

QCoro::Task<void> NoticeCenter::refreshIfStale()
{
    // A clock set back gives a negative age, which counts as fresh.
    if (_lastFetch && core::clock::nowMicros() - *_lastFetch < staleMicros)
        co_return;
    QCoro::Task<bool> refreshing = refresh();
    co_await std::move(refreshing);
}

// The list is taken by value because a coroutine may outlive its caller's variables, and
// markAllSeen() passes _notices, which a refresh can replace meanwhile.
QCoro::Task<void> NoticeCenter::markSeen(QList<Notice> list, bool update)
{
    for (const Notice &n : list)
        if (!_seen.contains(n.id))
            _seen.append(n.id);
    if (update && _update)
        _seenUpdate = _updateKey();
    co_await _save();
    emit changed();
}

QCoro::Task<void> NoticeCenter::markAllSeen()
{
    QCoro::Task<void> marking = markSeen(_notices, true);
    co_await std::move(marking);
}

QCoro::Task<void> NoticeCenter::_load()
{
    if (_loaded || !_cacheFile)
        co_return;
    // Set before the first suspension, so a second call does not read the file again over newer
    // values. A failed reading is not tried again either.
    _loaded = true;
    try {
        QCoro::Task<std::optional<QString>> providing = _cacheFile();
        const std::optional<QString> path = co_await std::move(providing);
        if (!path || !QFileInfo::exists(*path))
            co_return;
        const json::Value value = json::parse(core::files::readAll(*path));
        if (!value.is_object())
            co_return;
        const json::Object &o = value.as_object();
        // A value of the wrong kind ends the reading there.
        const json::Value *seen = json_read::find(o, "seen");
        if (!json_read::isNullOrAbsent(seen)) {
            if (!seen->is_array())
                co_return;
            for (const json::Value &id : seen->as_array())
                if (id.is_string() && !_seen.contains(json::qstr(id.get_string())))
                    _seen.append(json::qstr(id.get_string()));
        }
        // What was read before a stop stays: a good "seen" followed by a numeric "seenUpdate"
        // keeps the seen ids.
        const json::Value *seenUpdate = json_read::find(o, "seenUpdate");
        if (!json_read::isNullOrAbsent(seenUpdate)) {
            if (!seenUpdate->is_string())
                co_return;
            _seenUpdate = json::qstr(seenUpdate->get_string());
        }
        const json::Value *items = json_read::find(o, "notices");
        if (!json_read::isNullOrAbsent(items)) {
            if (!items->is_array())
                co_return;
            QList<Notice> list;
            for (const json::Value &item : items->as_array())
                if (std::optional<Notice> n = Notice::fromJson(item))
                    list.append(*n);
            _notices = std::move(list);
        }
        _update = notices::_update(json_read::find(o, "update"));
    } catch (...) {
        // A cache that cannot be read is one the next fetch writes again.
    }
}

QCoro::Task<void> NoticeCenter::_save()
{
    if (!_cacheFile)
        co_return;
    try {
        QCoro::Task<std::optional<QString>> providing = _cacheFile();
        const std::optional<QString> path = co_await std::move(providing);
        if (!path)
            co_return;
        QDir().mkpath(QFileInfo(*path).absolutePath());
        json::Array seen;
        // Only ids still in the list are written, so the cache does not grow with notices the
        // server has withdrawn: seen a, b, c with notices b, d stores just b. The break keeps an
        // id single even when two notices share it.
        for (const QString &id : _seen)
            for (const Notice &n : _notices)
                if (n.id == id) {
                    seen.emplace_back(json::val(id));
                    break;
                }
        json::Array list;
        for (const Notice &n : _notices)
            list.emplace_back(n.toJson());
        json::Object o;
        o.emplace("seen", std::move(seen));
        o.emplace("seenUpdate", json::val(_seenUpdate));
        o.emplace("notices", std::move(list));
        if (_update) {
            json::Object u;
            u.emplace("version", json::val(_update->version));
            u.emplace("url", json::val(_update->url));
            o.emplace("update", std::move(u));
        } else {
            o.emplace("update", nullptr);
        }
        // Through the atomic writer: a crash mid-write keeps the last cache whole.
        core::files::writeAtomic(*path, json::writeBytes(o));
    } catch (...) {
        qWarning("notices: the cache could not be written");
    }
}
