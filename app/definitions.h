#pragma once

#include "core/errors.h"
#include "core/json.h"
#include "ui/kit_widget.h"

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class NotesController;
class QVBoxLayout;

// What a word or short phrase means: where it occurs in the user's notes and
// a short summary from the online encyclopedia, looked up straight from this
// computer in the UI language.

// The summary of an encyclopedia article.
struct Definition {
    QString title;
    QString extract; // trimmed, never empty
    QString pageUrl; // the article's desktop web address, or ""
    friend bool operator==(const Definition &, const Definition &) = default;
};

// A reply with a status other than 200 and 404.
class HttpError : public core::Error {
public:
    HttpError(int status, QString message) : Error(std::move(message)), _status(status) {}
    int status() const { return _status; }

private:
    int _status;
};

// The encyclopedia could not be reached or did not answer in time (technical message).
class LookupError : public core::Error {
public:
    using Error::Error;
};

// Looks terms up in the encyclopedia's REST interface. Holds no state between
// lookups; every request has a client of its own.
class DefinitionService {
public:
    static constexpr int connectLimitMs = 8000;
    static constexpr int responseLimitMs = 10000;
    static constexpr int bodyLimitMs = 10000;

    static DefinitionService &instance();

    // The page summary of the term, else the summary of the first title the
    // title search finds; none when there is no usable article. Fails when
    // the encyclopedia cannot be reached or answers wrongly.
    QCoro::Task<std::optional<Definition>> lookup(QString term, QString language);

    // The site asked for a language: the English one for "en", else Spanish.
    QString siteFor(const QString &language) const;

    // The definition a summary reply holds; none without a reply, for a
    // disambiguation page, or without a title and a non-blank extract.
    // Raises TypeError when "content_urls" is there but is no map.
    static std::optional<Definition> _summary(const std::optional<json::Object> &reply);
    // One GET: the JSON object of a 200 reply, none for 404 or a reply that
    // is not an object; HttpError for any other status.
    QCoro::Task<std::optional<json::Object>> _get(QUrl address);

    // The identification sent with every request.
    static QByteArray userAgent();

    // Test seams: other sites (a loopback server), the certificates they are
    // trusted with, shorter time limits. An empty function or list restores
    // the built-in ones.
    void setSitesForTests(std::function<QString(const QString &language)> sites) { _sites = std::move(sites); }
    void setCaCertificatesForTests(const QList<QSslCertificate> &certificates) { _caCertificates = certificates; }
    void setTimeLimitsForTests(int connectMs, int responseMs, int bodyMs)
    {
        _connectMs = connectMs;
        _responseMs = responseMs;
        _bodyMs = bodyMs;
    }

private:
    std::function<QString(const QString &)> _sites;
    QList<QSslCertificate> _caCertificates;
    int _connectMs = connectLimitMs;
    int _responseMs = responseLimitMs;
    int _bodyMs = bodyLimitMs;
};

namespace definitions {

// A selection made into a term: its first line, trimmed, without the quotes
// and question or exclamation marks around it and the punctuation after it,
// at most 80 code units; possibly empty.
QString cleanTerm(const QString &text);

// Opens the definition sheet for the cleaned text and completes when it
// closes; nothing opens (and it completes at once) when the term is empty.
QCoro::Task<void> showDefinition(QWidget *context, NotesController &controller, QString text);

} // namespace definitions

// The sheet of one term: the term, its first hits in the notes, and the
// encyclopedia's summary (looked up once, when the sheet is made).
class DefinitionSheet : public KitWidget {
    Q_OBJECT
public:
    enum class LookupState { running, failed, none, found };
    static constexpr int maxHits = 4;

    DefinitionSheet(NotesController &controller, const QString &term, QWidget *parent = nullptr);
    ~DefinitionSheet() override;

    const QString &term() const { return _term; }
    LookupState lookupState() const { return _state; }
    const std::optional<Definition> &definition() const { return _definition; }

private:
    struct Lookup;
    QCoro::Task<void> _runLookup(std::shared_ptr<Lookup> lookup);
    void _showHits();
    void _showWikipedia();

    NotesController &_controller;
    QString _term;
    LookupState _state = LookupState::running;
    std::optional<Definition> _definition;
    std::shared_ptr<Lookup> _wikipedia;
    QVBoxLayout *_hits;
    QVBoxLayout *_wiki;
};

// Wraps a view so that text selected in it can be defined: the context menu
// of its selectable texts (labels, text fields and editors) ends with
// "Definir" whenever the selection makes a term.
class DefinableArea : public KitWidget {
    Q_OBJECT
public:
    DefinableArea(NotesController &controller, QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return _child; }
    // The selected plain text of the view that asked for the menu last.
    const QString &selectedText() const { return _selected; }
    // The context menu for a selectable view inside, with "Definir" when the
    // selection makes a term; the caller owns it.
    class QMenu *_menuFor(QWidget *view, const QPoint &pos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    NotesController &_controller;
    QWidget *_child;
    QString _selected;
};
