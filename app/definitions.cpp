/*
 * Looks a term up in the user's notes and in Wikipedia and shows both in a sheet. DefinableArea
 * catches context menu requests and offers "Definir", which calls showDefinition() to clean the
 * selection and open a DefinitionSheet. The sheet lists the note hits at once and starts a single
 * lookup through DefinitionService, whose outcome it draws when it arrives. The sheet may be
 * closed before that, so the lookup reaches it only through a weak pointer.
 */
#include "definitions.h"

#include "account_service.h"
#include "app_language.h"
#include "app_version.h"
#include "controller.h"
#include "core/files.h"
#include "core/json_read.h"
#include "core/reply_closer.h"
#include "models.h"
#include "search.h"
#include "screens/home/shell_parts.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/inline_message.h"
#include "ui/components/section_header.h"
#include "ui/overlay_host.h"
#include "url_launcher.h"

#include <QTextDocumentFragment>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QSslConfiguration>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QCoroSignal>

namespace {

const QString kNoReply = QStringLiteral("Wikipedia no respondió.");

bool isLeadingMark(QChar c)
{
    static const QString marks = QStringLiteral("\"'«“(¿¡");
    return c.isSpace() || marks.contains(c);
}

bool isTrailingMark(QChar c)
{
    static const QString marks = QStringLiteral("\"'»”).,;:!?");
    return c.isSpace() || marks.contains(c);
}

// Clears the nested layout and deletes its widgets.
void clearLayout(QLayout *layout)
{
    // takeAt() only hands over the item, and deleting an item does not delete its widget, so the
    // widget is deleted separately.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        // A nested layout is its own item, so this also deletes the inner layout, which has just
        // been emptied.
        delete item;
    }
}

shell_parts::PlainText *plain(const QString &text, const TextStyle &style, ColorRole role = ColorRole::ink)
{
    return new shell_parts::PlainText(text, style, Qt::AlignLeft, role);
}

AppText *caption(const QString &spanish)
{
    auto *t = new AppText(spanish, AppType::labelMedium());
    t->setColorRole(ColorRole::inkFaint);
    return t;
}

} // namespace

// ---- the service ----------------------------------------------------------

DefinitionService &DefinitionService::instance()
{
    static DefinitionService service;
    return service;
}

QString DefinitionService::siteFor(const QString &language) const
{
    if (_sites)
        return _sites(language);
    return language == QLatin1String("en") ? QStringLiteral("https://en.wikipedia.org")
                                           : QStringLiteral("https://es.wikipedia.org");
}

QByteArray DefinitionService::userAgent()
{
    // Trailing slashes are cut because the paths added below begin with one. Without a site the
    // text ends in "(desktop)" alone.
    QString site = url_launcher::webSite();
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    QString agent = QStringLiteral("Velora/") + app_version::text() + QStringLiteral(" (desktop");
    if (!site.isEmpty())
        agent += QStringLiteral("; ") + site + QStringLiteral("/legal; ") + site + QStringLiteral("/contacto");
    agent += QLatin1Char(')');
    return agent.toUtf8();
}

// A reply that yields no definition here is not an error: lookup() takes it as the cue to try the
// title search.
std::optional<Definition> DefinitionService::_summary(const std::optional<json::Object> &reply)
{
    if (!reply)
        return std::nullopt;
    const json::Object &o = *reply;
    if (json_read::stringIfText(o, "type") == QLatin1String("disambiguation"))
        return std::nullopt;
    const json::Value *extract = json_read::find(o, "extract");
    const json::Value *title = json_read::find(o, "title");
    QString page;
    // The address is optional: without "content_urls" or its "desktop" map the page stays empty
    // and the definition still counts. This runs before the extract is checked, so a
    // "content_urls" of the wrong type raises even when there is no extract.
    if (const json::Value *urls = json_read::find(o, "content_urls")) {
        if (!urls->is_object())
            json_read::typeError("content_urls", "map");
        if (const json::Value *desktop = json_read::find(urls->get_object(), "desktop"); desktop && desktop->is_object())
            page = json_read::stringIfText(desktop->get_object(), "page");
    }
    if (!extract || !extract->is_string() || !title || !title->is_string())
        return std::nullopt;
    // Trimmed before the test, so an extract of blanks alone counts as no article.
    const QString text = json::qstr(extract->get_string()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return Definition{json::qstr(title->get_string()), text, page};
}

// The address is taken by value so that it lives in the coroutine's frame: lookup() passes a
// temporary and awaits the task in a later statement, when a reference would already dangle.
QCoro::Task<std::optional<json::Object>> DefinitionService::_get(QUrl address)
{
    QNetworkRequest req(address);
    req.setRawHeader("user-agent", userAgent());
    req.setRawHeader("accept", "application/json");
    if (!_caCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(_caCertificates);
        req.setSslConfiguration(tls);
    }

    // A client of its own, closed however the request ends.
    auto *client = new QNetworkAccessManager();
    QNetworkReply *reply = client->get(req);
    // Declared before the limit, so it is destroyed after it; the limit never outlives the cleanup
    // of the reply it was given.
    core::ReplyCloser closer{client, reply};

    // One limit at a time: connecting (until the request is sent), waiting
    // for the response (until its head arrives), then reading the body.
    core::ReplyTimeLimit limit(reply, _connectMs);
    limit.restartOn(&QNetworkReply::requestSent, _responseMs);
    limit.restartOn(&QNetworkReply::metaDataChanged, _bodyMs);

    // A reply that has already finished does not emit its finished signal again, so it is read
    // without waiting.
    if (!reply->isFinished())
        co_await core::replyFinished(reply);
    limit.stop();

    // Asked before the status, because a reply that ran out of time while its body was arriving
    // already has one and would pass for an answer.
    if (limit.timedOut())
        throw LookupError(QStringLiteral("time-out: ") + address.toString());
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP response arrived at all, for example when the connection was
    // refused or the host name was not found.
    if (!statusAttr.isValid())
        throw LookupError(reply->errorString());
    const int status = statusAttr.toInt();
    // The status is examined before reply->error(), since Qt reports a 404 as an error too. Tested
    // the other way round, a missing article would end the lookup instead of leading to the title
    // search.
    if (status == 404)
        co_return std::nullopt;
    if (status != 200)
        throw HttpError(status, kNoReply);
    // A reply with status 200 can still fail, for instance when the connection drops in the middle
    // of the body.
    if (reply->error() != QNetworkReply::NoError)
        throw LookupError(reply->errorString());
    const QByteArray bytes = reply->readAll();
    // Decoded only to check the encoding; the parser below gets the original bytes.
    QString text;
    if (!core::utf8::decode(bytes, text))
        throw FormatError(QStringLiteral("La respuesta no es UTF-8 válido."));
    json::Value value = json::parse(bytes);
    if (!value.is_object())
        co_return std::nullopt;
    co_return std::move(value.as_object());
}

// Makes up to three requests: the summary of the term itself, a title search, and the summary of
// the title found. The search follows when the first request gives no usable article, which covers
// a 404, a disambiguation page and a blank extract. An exception from a request is not caught
// here, so a time-out on the first one ends the lookup without a search.
QCoro::Task<std::optional<Definition>> DefinitionService::lookup(QString term, QString language)
{
    const QString site = siteFor(language);
    const auto summaryOf = [site](const QString &title) {
        // Percent-encoding keeps the title within one path segment: "a/b" becomes "a%2Fb". The
        // address is then read as already encoded, so the escapes are not encoded again.
        return QUrl::fromEncoded(site.toUtf8() + "/api/rest_v1/page/summary/" + QUrl::toPercentEncoding(title),
                                 QUrl::StrictMode);
    };

    auto first = _get(summaryOf(term));
    const std::optional<json::Object> summary = co_await std::move(first);
    if (std::optional<Definition> found = _summary(summary))
        co_return found;

    // Encoding the term keeps an "&" in it from starting another query parameter.
    const QUrl titles = QUrl::fromEncoded(site.toUtf8() + "/w/rest.php/v1/search/title?q="
                                              + QUrl::toPercentEncoding(term) + "&limit=1",
                                          QUrl::StrictMode);
    auto searching = _get(titles);
    const std::optional<json::Object> search = co_await std::move(searching);
    if (!search)
        co_return std::nullopt;
    const json::Value *pages = json_read::find(*search, "pages");
    // The tests run in this order so that element 0 is read only from an array that has one.
    if (!pages || !pages->is_array() || pages->get_array().empty() || !pages->get_array()[0].is_object())
        co_return std::nullopt;
    const json::Value *key = json_read::find(pages->get_array()[0].get_object(), "key");
    if (!key || !key->is_string())
        co_return std::nullopt;
    auto second = _get(summaryOf(json::qstr(key->get_string())));
    const std::optional<json::Object> page = co_await std::move(second);
    // There is no further search: if the title found is itself a disambiguation page, the result
    // is none.
    co_return _summary(page);
}

// ---- terms and the sheet ---------------------------------------------------

namespace definitions {

// Trims, keeps the first line, strips the marks at both ends, then limits the length. For example
// "«¿Qué es?», dijo" keeps its inner marks and becomes "Qué es?», dijo", while "«¿Qué es?»,"
// becomes "Qué es".
QString cleanTerm(const QString &text)
{
    // Trimming comes before the cut at the line break; otherwise a selection that starts with an
    // empty line would give an empty term.
    QString term = text.trimmed();
    if (const qsizetype end = term.indexOf(QLatin1Char('\n')); end >= 0)
        term = term.left(end);
    qsizetype from = 0, to = term.size();
    while (from < to && isLeadingMark(term.at(from)))
        ++from;
    // The bound on from stops the scan when nothing but marks is left, so "?!" gives an empty
    // term.
    while (to > from && isTrailingMark(term.at(to - 1)))
        --to;
    term = term.mid(from, to - from);
    // The length is in UTF-16 units. When the 80th is the first half of a surrogate pair, its
    // second half has been cut off, so it goes as well and 79 remain.
    if (term.size() > 80) {
        term.truncate(80);
        // Never half a letter.
        if (term.back().isHighSurrogate())
            term.chop(1);
    }
    return term;
}

// The controller must outlive the sheet, which keeps a reference to it. The text is taken by value
// because the coroutine may still be suspended after the caller's string is gone.
QCoro::Task<void> showDefinition(QWidget *context, NotesController &controller, QString text)
{
    const QString term = cleanTerm(text);
    if (term.isEmpty() || !context)
        co_return;
    NotesController *owner = &controller;
    // The callable holds the controller's address and its own copy of the term, so it does not
    // depend on this coroutine's frame.
    std::function<QWidget *(QWidget *)> build = [owner, term](QWidget *) -> QWidget * {
        return new DefinitionSheet(*owner, term);
    };
    auto sheet = core::showAppSheet<bool>(context, build);
    co_await std::move(sheet);
}

} // namespace definitions

// The link between a sheet and its running lookup. The coroutine shares ownership of it, so it can
// still ask whether the sheet exists after the sheet has been destroyed.
struct DefinitionSheet::Lookup {
    QPointer<DefinitionSheet> sheet;
};

DefinitionSheet::DefinitionSheet(NotesController &controller, const QString &term, QWidget *parent)
    : KitWidget(parent), _controller(controller), _term(term)
{
    setObjectName(QStringLiteral("definition-sheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(16);
    auto *title = plain(term, AppType::title());
    title->setObjectName(QStringLiteral("definition-term"));
    column->addWidget(title);
    column->addWidget(new SectionHeader(QStringLiteral("En tus apuntes")));
    _hits = new QVBoxLayout;
    _hits->setSpacing(8);
    column->addLayout(_hits);
    column->addWidget(new SectionHeader(QStringLiteral("Wikipedia")));
    _wiki = new QVBoxLayout;
    _wiki->setSpacing(0);
    column->addLayout(_wiki);
    column->addSpacing(12);
    column->addWidget(caption(QStringLiteral("La palabra se consulta directamente en Wikipedia desde tu dispositivo.")));
    column->addSpacing(16);

    // Both nested layouts must exist by now, since _showHits() and _showWikipedia() clear and fill
    // them.
    _showHits();
    // Only the hits follow changes in the notes; the article is not looked up again.
    connect(&controller, &NotesController::updated, this, &DefinitionSheet::_showHits);
    _showWikipedia();
    // Comes last because a QCoro task runs at once up to its first suspension and finishes by
    // redrawing the Wikipedia part. The task object is dropped, but the coroutine carries on by
    // itself.
    _wikipedia = std::make_shared<Lookup>(Lookup{this});
    (void)_runLookup(_wikipedia);
}

DefinitionSheet::~DefinitionSheet() = default;

// A member coroutine that can outlive its object: after the co_await, this may be dangling, so
// members are then reached only through lookup->sheet.
QCoro::Task<void> DefinitionSheet::_runLookup(std::shared_ptr<Lookup> lookup)
{
    // Copied before the first suspension, while the sheet certainly exists.
    const QString term = _term;
    const QString language = _controller.library().appLanguage;
    std::optional<Definition> found;
    bool failed = false;
    try {
        auto asking = DefinitionService::instance().lookup(term, language);
        found = co_await std::move(asking);
    } catch (...) {
        // Time-outs, bad statuses and malformed replies all end in the same state. They are caught
        // here because nobody awaits this task and an exception would go unnoticed.
        failed = true;
    }
    // The QPointer turns null when the sheet is destroyed, and the answer is then discarded.
    DefinitionSheet *sheet = lookup->sheet;
    if (!sheet)
        co_return;
    // The state and the definition are both set before the redraw, which reads _definition when
    // the state is found.
    sheet->_state = failed ? LookupState::failed : found ? LookupState::found : LookupState::none;
    sheet->_definition = found;
    sheet->_showWikipedia();
}

// Rebuilds the whole list, as it runs again each time the controller reports an update.
void DefinitionSheet::_showHits()
{
    clearLayout(_hits);
    const std::vector<SearchHit> hits = search::searchLibrary(_controller.library(), _term);
    if (hits.empty()) {
        _hits->addWidget(caption(QStringLiteral("No aparece en tus apuntes.")));
        return;
    }
    for (size_t i = 0; i < hits.size() && i < size_t(maxHits); ++i) {
        const SearchHit &hit = hits[i];
        QString heading;
        // A hit is headed by its notebook and page, or by the source and activity of a material.
        // One that is neither keeps an empty heading and still shows its excerpt.
        if (hit.page && hit.notebook) {
            heading = hit.notebook->title + QStringLiteral(" · ") + hit.page->shownTitle();
        } else if (hit.material) {
            // The book title is preferred; the group title stands in when it is empty.
            QString source = json_read::stringIfText(*hit.material, "bookTitle");
            if (source.isEmpty())
                source = json_read::stringIfText(*hit.material, "groupTitle");
            heading = source + QStringLiteral(" · ")
                      + translate(json_read::stringIfText(*hit.material, "activity"));
        }
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("definition-hit"));
        auto *lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        lines->addWidget(plain(heading, AppType::labelLarge()));
        lines->addWidget(plain(hit.excerpt, AppType::bodySmall(), ColorRole::inkSoft));
        _hits->addWidget(box);
    }
}

// Redraws the part from _state alone: first as running from the constructor, then once more when
// the lookup ends.
void DefinitionSheet::_showWikipedia()
{
    clearLayout(_wiki);
    switch (_state) {
    case LookupState::running: {
        auto *busy = new shell_parts::LoadingIndicator;
        busy->setObjectName(QStringLiteral("definition-busy"));
        busy->setFixedHeight(48 + 32);
        _wiki->addWidget(busy);
        break;
    }
    case LookupState::failed: {
        auto *message = new InlineMessage(QStringLiteral("No se pudo consultar Wikipedia. Revisa tu conexión."),
                                          MessageTone::warning);
        message->setObjectName(QStringLiteral("definition-failed"));
        _wiki->addWidget(message);
        break;
    }
    case LookupState::none: {
        auto *none = caption(QStringLiteral("Wikipedia no tiene un artículo sobre esto."));
        none->setObjectName(QStringLiteral("definition-none"));
        _wiki->addWidget(none);
        break;
    }
    case LookupState::found: {
        // Dereferencing is valid because _runLookup() sets this state only when it has a
        // definition to store.
        const Definition &d = *_definition;
        auto *title = plain(d.title, AppType::titleMedium());
        title->setObjectName(QStringLiteral("definition-title"));
        _wiki->addWidget(title);
        _wiki->addSpacing(4);
        TextStyle body = AppType::bodyMedium();
        body.lineHeight = 24; // 16 at 1.5
        auto *extract = plain(d.extract, body);
        extract->setObjectName(QStringLiteral("definition-extract"));
        _wiki->addWidget(extract);
        _wiki->addSpacing(8);
        _wiki->addWidget(caption(QStringLiteral("Fuente: Wikipedia. Texto disponible bajo la licencia CC BY-SA 4.0.")));
        // Only secure web pages are handed to the browser.
        if (d.pageUrl.startsWith(QLatin1String("https://"))) {
            // The article is shown either way; an address that lacks the prefix or does not parse
            // strictly only costs it the button.
            const QUrl page(d.pageUrl, QUrl::StrictMode);
            if (page.isValid()) {
                // The action captures the address by value, since page is gone by the time the
                // button is pressed.
                auto *open = new AppButton(AppButton::Fields{QStringLiteral("Abrir en Wikipedia"),
                                                             [page] { url_launcher::launch(page); },
                                                             QStringLiteral("open_in_new"), false,
                                                             AppButtonVariant::ghost});
                open->setObjectName(QStringLiteral("definition-open"));
                _wiki->addSpacing(8);
                _wiki->addWidget(open, 0, Qt::AlignLeft);
            }
        }
        break;
    }
    }
}

// ---- defining a selection --------------------------------------------------

namespace {

// The selected plain text of a selectable view, "" when nothing is selected
// or the view is not one that selects text.
QString selectionOf(QWidget *view)
{
    // A field that masks its input gives no selection, so a password is neither offered for
    // definition nor sent to Wikipedia.
    if (auto *line = qobject_cast<QLineEdit *>(view))
        return line->echoMode() == QLineEdit::Normal ? line->selectedText() : QString();
    // The fragment's plain text separates paragraphs with "\n", which cleanTerm() looks for; the
    // cursor's own selectedText() would use U+2029 instead.
    if (auto *edit = qobject_cast<QTextEdit *>(view))
        return edit->textCursor().selection().toPlainText();
    if (auto *edit = qobject_cast<QPlainTextEdit *>(view))
        return edit->textCursor().selection().toPlainText();
    if (auto *label = qobject_cast<QLabel *>(view))
        return label->selectedText();
    return QString();
}

// The view that takes text selection: the edit itself for the viewport of a
// text editor.
QWidget *selectable(QWidget *w)
{
    // Climbs from the widget that got the event, because an editor's events arrive at its
    // viewport. Labels count only when their text can be selected with the mouse. The climb may
    // leave the area, which eventFilter() checks afterwards.
    for (; w; w = w->parentWidget())
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)
            || (qobject_cast<QLabel *>(w)
                && (static_cast<QLabel *>(w)->textInteractionFlags() & Qt::TextSelectableByMouse)))
            return w;
    return nullptr;
}

} // namespace

// Adding the child to the layout makes this area its parent, so the child is destroyed with it.
DefinableArea::DefinableArea(NotesController &controller, QWidget *child, QWidget *parent)
    : KitWidget(parent), _controller(controller), _child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // Context menus of views added to the child later are seen too.
    qApp->installEventFilter(this);
}

// Starts from the view's standard menu where it has one and builds a menu with "Copiar" for a
// label. Each call also replaces _selected, which selectedText() reports.
QMenu *DefinableArea::_menuFor(QWidget *view, const QPoint &pos)
{
    _selected = selectionOf(view);
    QMenu *menu = nullptr;
    if (auto *line = qobject_cast<QLineEdit *>(view))
        menu = line->createStandardContextMenu();
    else if (auto *edit = qobject_cast<QTextEdit *>(view))
        menu = edit->createStandardContextMenu(pos);
    else if (auto *edit = qobject_cast<QPlainTextEdit *>(view))
        menu = edit->createStandardContextMenu(pos);
    else {
        menu = new QMenu;
        // The action keeps its own copy, because _selected changes when another menu is requested.
        const QString selected = _selected;
        QAction *copy = menu->addAction(app_language::tr(QStringLiteral("Copiar")),
                                        [selected] { QGuiApplication::clipboard()->setText(selected); });
        copy->setEnabled(!selected.isEmpty());
    }
    if (!definitions::cleanTerm(_selected).isEmpty()) {
        // The menu can outlive the area, so the action checks a weak pointer before it uses the
        // area as context and reads its controller.
        QPointer<DefinableArea> self(this);
        const QString selected = _selected;
        QAction *define = menu->addAction(app_language::tr(QStringLiteral("Definir")), [self, selected] {
            if (self)
                (void)definitions::showDefinition(self, self->_controller, selected);
        });
        define->setObjectName(QStringLiteral("define-selection"));
    }
    return menu;
}

// Installed on the application, this sees the events of every widget, so the cheap test of the
// event type comes first and everything outside the area is passed on untouched.
bool DefinableArea::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ContextMenu || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // isAncestorOf() holds only within one window, so a dialog opened from inside the area keeps
    // its own menus.
    if (!isAncestorOf(widget))
        return false;
    QWidget *view = selectable(widget);
    // Tested again for the view found, since selectable() may have climbed to an editor that
    // surrounds the area.
    if (!view || !isAncestorOf(view))
        return false;
    auto *e = static_cast<QContextMenuEvent *>(event);
    QMenu *menu = _menuFor(view, view->mapFromGlobal(e->globalPos()));
    // popup() returns at once while the menu stays open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
    // Returning true stops the event here; otherwise the view would open its own standard menu as
    // well.
    return true;
}
