/*
 * Builds the library screen: a greeting block, a search bar that stays pinned while scrolling, and
 * a body with the folder and notebook grid, an empty state or search hits. The constructor sets up
 * the frame once; from then on _refresh reads the controller, the account, the query and the open
 * folder and brings the sections up to date. Several sections keep a text key of what they last
 * showed and are rebuilt when it changes. Outside signals go through _scheduleRefresh, which folds
 * a burst into one pass. Typing filters titles on that pass, while hits come later from
 * _runSearch.
 */
#include "screens/library/library_screen.h"

#include "account_service.h"
#include "app_language.h"
#include "controller.h"
#include "core/json_read.h"
#include "core/timers.h"
#include "count_text.h"
#include "definitions.h"
#include "folders.h"
#include "import/importer.h"
#include "link/link_screen.h"
#include "page_preview.h"
#include "screens/editor/editor_screen.h"
#include "screens/library/library_cards.h"
#include "screens/library/library_hooks.h"
#include "screens/home/shell_parts.h"
#include "screens/study/study_material.h"
#include "text/text_analysis.h"
#include "screens/trash/trash_screen.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text_field.h"
#include "ui/components/elided_label.h"
#include "ui/components/empty_state.h"
#include "ui/components/eyebrow.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/linear_progress.h"
#include "ui/components/save_indicator.h"
#include "ui/components/section_header.h"
#include "ui/flow_layout.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace library_screen {

// Picks the largest unit that fits, with each division rounding down: 59 minutes is "Hace 59 min",
// 119 minutes is 119 / 60 = 1, "Hace 1 h", and 47 hours is "Hace 1 día". From seven days on it
// gives a short calendar date. A time ahead of the clock gives negative minutes and so falls into
// "Ahora".
QString relativeDate(QWidget *context, const core::DateTime &time)
{
    const qint64 micros = core::DateTime::now().micros() - time.micros();
    const qint64 minutes = micros / 60'000'000;
    // The templates are plain char literals with accented letters ("día"), so they have to be read
    // as UTF-8 before the number goes in.
    const auto filled = [context](const char *templ, qint64 n) {
        return app_language::tr(context, QString::fromUtf8(templ).replace(QStringLiteral("{0}"), QString::number(n)));
    };
    if (minutes < 1)
        return app_language::tr(context, QStringLiteral("Ahora"));
    if (minutes < 60)
        return filled("Hace {0} min", minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return filled("Hace {0} h", hours);
    const qint64 days = hours / 24;
    if (days < 7)
        return filled(days == 1 ? "Hace {0} día" : "Hace {0} días", days);
    // shortDate is not given the widget, unlike the tr calls above, so the context is registered
    // as a dependent of the language by hand. A null context skips this and still gets its date.
    if (context)
        app_language::appLanguage().addDependent(context);
    // Converted to local time first, so the day shown is the user's calendar day and not the day
    // in UTC.
    return app_language::shortDate(time.toLocal().date());
}

} // namespace library_screen

namespace {

constexpr int kThumbW = 56, kThumbH = 76;

// The pinned bar's background.
class HeaderBox : public KitWidget {
public:
    HeaderBox() { setObjectName(QStringLiteral("library-header")); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colors().background); }
};

// The number of trash entries on the trash button's corner.
class CountBadge : public KitWidget {
public:
    // The badge fixes its own size from the number: the text's width plus 8, but at least 18, so
    // one digit 7 wide stays at 18 and a text 20 wide gives 28. The count is set once; a new count
    // means a new badge, made with the location bar.
    CountBadge(int count, QWidget *parent) : KitWidget(parent), _text(QString::number(count))
    {
        // The badge covers a corner of the button it sits on; letting the mouse through keeps that
        // corner clickable.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const int w = std::max(18, int(QFontMetricsF(AppType::labelSmall().font).horizontalAdvance(_text)) + 8);
        setFixedSize(w, 18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        p.setPen(Qt::NoPen);
        p.setBrush(c.accent);
        // The radius is half the fixed height of 18, which makes a circle at the least width and a
        // pill at greater ones.
        p.drawRoundedRect(QRectF(rect()), 9, 9);
        p.setPen(c.onAccent);
        p.setFont(AppType::labelSmall().font);
        p.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    QString _text;
};

// A bare widget with a horizontal layout and no margins. Callers cast its layout() to QHBoxLayout
// with static_cast, so the layout type here must not change without them.
QWidget *hbox(QWidget *parent = nullptr)
{
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    return w;
}

// The first word of the name, trimmed; "" for a blank name.
QString firstWord(const QString &name)
{
    // Any run of white space separates words, tabs included: "  Ana  María " gives "Ana".
    const QStringList words = name.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.first();
}

} // namespace

// The content column holds greeting, placeholder and body, in that order; _refresh reaches the
// first and third by index, so a widget inserted between them would break the margins. The header
// is a child of the screen and not of the scrolled content, which is what lets it stay in view.
LibraryScreen::LibraryScreen(NotesController &controller, bool readError, QWidget *parent)
    : KitWidget(parent), _controller(controller), _readError(readError),
      _debounce(std::make_unique<core::timers::OneShot>())
{
    setObjectName(QStringLiteral("library"));
    _scroll = panel::transparentScrollArea();
    _scroll->setParent(this);
    _scroll->setObjectName(QStringLiteral("library-scroll"));
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("library-content"));
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_buildGreeting());
    _placeholder = new QWidget;
    // Keeps a gap of the header's height in the scrolled column. The header is laid over this gap,
    // so both heights must stay equal or the header would cover the start of the body.
    _placeholder->setFixedHeight(headerHeight);
    // Lets eventFilter see when the layout moves or resizes the gap, so that the header can
    // follow.
    _placeholder->installEventFilter(this);
    column->addWidget(_placeholder);

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("library-body"));
    _bodyLayout = new QVBoxLayout(body);
    _bodyLayout->setContentsMargins(0, 0, 0, 32);
    _bodyLayout->setSpacing(0);
    LibraryGrid::Actions actions;
    // Cards hand back an id, and the notebook is looked up at the moment of the click. One deleted
    // since the grid was filled gives null and nothing opens.
    actions.openNotebook = [this](const QString &id) {
        if (NotebookPtr n = _notebookById(id))
            _open(n);
    };
    actions.notebookMenu = [this](const QString &id) { (void)_bookMenu(id); };
    actions.openFolder = [this](const QString &id) { _setFolder(id); };
    actions.folderMenu = [this](const QString &id) { (void)_folderMenu(id, false); };
    _grid = new LibraryGrid(_scroll, actions);
    _grid->setVisible(false);
    _bodyLayout->addWidget(_grid);
    // The lambda reads _query when pressed, so the button serves whatever is in the search field
    // then and needs no rebuilding as the text changes.
    _defineRow = new AppButton(AppButton::Fields{QStringLiteral("Buscar definición"),
                                                 [this] { (void)definitions::showDefinition(this, _controller, _query); },
                                                 QStringLiteral("menu_book"), false, AppButtonVariant::ghost});
    _defineRow->setObjectName(QStringLiteral("define-button"));
    _defineRow->setVisible(false);
    _bodyLayout->addSpacing(0);
    _bodyLayout->addWidget(_defineRow, 0, Qt::AlignLeft);
    _searchResults = new SearchResults(_scroll, [this](const SearchHit &hit) { _openHit(hit); });
    _searchResults->setVisible(false);
    _bodyLayout->addWidget(_searchResults);
    _bodyLayout->addStretch(1);
    column->addWidget(body, 1);
    // The scroll area takes ownership of the content here, and with it of everything placed in the
    // column above.
    _scroll->setWidget(_content);

    // Created after the scroll area and given the same parent, so it stacks above it; _placeHeader
    // sets its geometry, since no layout manages it.
    _header = _buildHeader();
    _header->setParent(this);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &LibraryScreen::_placeHeader);

    // Both signals go to the queued refresh and not straight to _refresh, so a run of changes in
    // one turn of the event loop costs one pass.
    connect(&controller, &NotesController::updated, this, &LibraryScreen::_scheduleRefresh);
    connect(&AccountService::instance(), &AccountService::changed, this, &LibraryScreen::_scheduleRefresh);
    // Called directly, so the sections are filled before the screen is first shown. The widgets
    // and slots made above must all exist by now.
    _refresh();
}

// Defined here, where core::timers::OneShot is a complete type, as deleting it through the
// unique_ptr in _debounce requires.
LibraryScreen::~LibraryScreen() = default;

// ---- derived state ----------------------------------------------------------------

bool LibraryScreen::searching() const { return !_query.trimmed().isEmpty(); }

// A search looks through the titles of the whole library, whatever folder is open. Without one,
// the result is the notebooks directly in the open folder; at the top level _folderId is empty and
// matches the notebooks that have no folder. Library order is kept in both cases.
std::vector<NotebookPtr> LibraryScreen::visibleNotebooks() const
{
    std::vector<NotebookPtr> out;
    const Library &library = _controller.library();
    if (searching()) {
        // Query and titles go through the same fold, so they are compared in the same form; the
        // query is folded once, outside the loop.
        const QString folded = text_analysis::fold(_query.trimmed());
        for (const NotebookPtr &n : library.notebooks)
            if (text_analysis::fold(n->title).contains(folded))
                out.push_back(n);
        return out;
    }
    for (const NotebookPtr &n : library.notebooks)
        if (n->folderId == _folderId)
            out.push_back(n);
    return out;
}

// Folders drop out while a query is typed, so the grid then holds notebooks alone, drawn from all
// folders.
std::vector<NotebookFolder> LibraryScreen::visibleFolders() const
{
    if (searching())
        return {};
    return folders::childFolders(_controller.library(), _folderId);
}

// The later of the last change and the last reading. A notebook changed on Monday and read on
// Wednesday counts as Wednesday; one without a reading time counts by its change.
core::DateTime LibraryScreen::_activity(const Notebook &notebook)
{
    const core::DateTime updated = notebook.updatedAt();
    if (notebook.lastReadAt && *notebook.lastReadAt > updated)
        return *notebook.lastReadAt;
    return updated;
}

NotebookPtr LibraryScreen::latestNotebook() const { return latestNotebookOf(_controller.library()); }

// One pass that keeps the best so far. The test on latest lets the first notebook in whatever its
// date, since best has no real value yet; an empty library gives null.
NotebookPtr LibraryScreen::latestNotebookOf(const Library &library)
{
    NotebookPtr latest;
    core::DateTime best;
    for (const NotebookPtr &n : library.notebooks) {
        const core::DateTime a = _activity(*n);
        // The first of equals in library order, as a stable sort would keep it.
        if (!latest || a > best) {
            latest = n;
            best = a;
        }
    }
    return latest;
}

// Null when no notebook has the id. Click handlers keep ids and come here when they run, so they
// must handle null for a notebook deleted in the meantime.
NotebookPtr LibraryScreen::_notebookById(const QString &id) const
{
    for (const NotebookPtr &n : _controller.library().notebooks)
        if (n->id == id)
            return n;
    return nullptr;
}

// ---- building -----------------------------------------------------------------------

QWidget *LibraryScreen::_buildGreeting()
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("library-greeting"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 24, 0, 16);
    column->setSpacing(12);

    auto *top = hbox();
    auto *topRow = static_cast<QHBoxLayout *>(top->layout());
    _date = new Eyebrow(QString());
    _date->setObjectName(QStringLiteral("library-date"));
    topRow->addWidget(_date, 0, Qt::AlignVCenter);
    topRow->addStretch(1);
    // Left empty here; _refreshGreeting puts the save indicator in and swaps it when the width
    // class changes.
    _saveSlot = new QVBoxLayout;
    topRow->addLayout(_saveSlot);
    column->addWidget(top);

    // Starts empty and in the wide style. _refreshGreeting replaces the whole label, since the
    // style depends on the width, and carries the object name over to the new one.
    _greetingText = new shell_parts::PlainText(QString(), AppType::display());
    _greetingText->setObjectName(QStringLiteral("library-greeting-text"));
    column->addWidget(_greetingText);
    column->addSpacing(8);

    auto *buttons = new QWidget;
    auto *flow = new FlowLayout(12, 12, buttons);
    auto *newNotebook = new AppButton(AppButton::Fields{QStringLiteral("Nuevo cuaderno"), [this] { (void)_newNotebook(); },
                                                        QStringLiteral("add"), false, AppButtonVariant::primary});
    newNotebook->setObjectName(QStringLiteral("tour-new-notebook"));
    flow->addWidget(newNotebook);
    _importButton = new AppButton(AppButton::Fields{QStringLiteral("Importar"), [this] { (void)_import(); },
                                                    QStringLiteral("upload"), false, AppButtonVariant::tonal});
    _importButton->setObjectName(QStringLiteral("tour-import"));
    flow->addWidget(_importButton);
    _newFolderButton = new AppButton(AppButton::Fields{QStringLiteral("Nueva carpeta"), [this] { (void)_newFolder(); },
                                                       QStringLiteral("create_new_folder"), false,
                                                       AppButtonVariant::ghost});
    _newFolderButton->setObjectName(QStringLiteral("new-folder-button"));
    flow->addWidget(_newFolderButton);
    auto *linkButton = new AppButton(AppButton::Fields{QStringLiteral("Conectar con la tablet"),
                                                       [this] { (void)link_screen::openLink(this); },
                                                       QStringLiteral("devices"), false, AppButtonVariant::ghost});
    linkButton->setObjectName(QStringLiteral("connect-tablet-button"));
    flow->addWidget(linkButton);
    column->addWidget(buttons);

    // The two slots below are filled by _refreshImport and _refreshContinue. They stay empty
    // layouts while there is no import to report and no notebook to continue.
    _importSlot = new QVBoxLayout;
    _importSlot->setSpacing(12);
    column->addLayout(_importSlot);
    _continueSlot = new QVBoxLayout;
    _continueSlot->setSpacing(0);
    column->addLayout(_continueSlot);
    return block;
}

// The search field is made once and left alone by refreshes, so typing is not interrupted; just
// the location slot under it is rebuilt. The height is fixed to match the placeholder, so whatever
// is added here has to fit in headerHeight.
QWidget *LibraryScreen::_buildHeader()
{
    auto *header = new HeaderBox;
    header->setFixedHeight(headerHeight);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 12, 0, 8);
    column->setSpacing(8);
    AppTextField::Fields fields;
    fields.label = QStringLiteral("Buscar en tus apuntes");
    fields.icon = QStringLiteral("search");
    fields.onChanged = [this](const QString &text) { _onSearch(text); };
    _search = new AppTextField(fields);
    _search->setObjectName(QStringLiteral("tour-search"));
    column->addWidget(_search);
    _locationSlot = new QVBoxLayout;
    column->addLayout(_locationSlot);
    column->addStretch(1);
    return header;
}

// Makes a new bar for the current place. Inside a folder it has a back button, the path of the
// folders above if there are any, the title and the options. At the top level it has the library's
// title and, when the trash holds something, the trash button. _refreshLocation decides when a new
// bar is due.
QWidget *LibraryScreen::_locationBar()
{
    const Library &library = _controller.library();
    auto *bar = hbox();
    bar->setObjectName(QStringLiteral("location-bar"));
    auto *row = static_cast<QHBoxLayout *>(bar->layout());
    row->setSpacing(4);
    const std::optional<NotebookFolder> open = folders::folderById(library, _folderId);
    if (open) {
        auto *back = new IconButton(QStringLiteral("arrow_back"),
                                    open->parentId ? QStringLiteral("Volver a la carpeta de arriba")
                                                   : QStringLiteral("Volver a Mi biblioteca"),
                                    [this] {
                                        // The parent is read again on the click, as the folder may
                                        // have been moved since the bar was made. If the folder is
                                        // gone, the step back leads to the top level.
                                        const std::optional<NotebookFolder> f =
                                            folders::folderById(_controller.library(), _folderId);
                                        _setFolder(f ? f->parentId : std::nullopt);
                                    });
        back->setObjectName(QStringLiteral("location-back"));
        row->addWidget(back, 0, Qt::AlignVCenter);
    }
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    // The path is asked for the parent, because the open folder's own title has the line below. A
    // folder at the top level has no parent and gets no path line.
    if (open && open->parentId) {
        QStringList titles;
        for (const NotebookFolder &f : folders::folderPath(library, open->parentId))
            titles << f.title;
        auto *path = new ElidedLabel(titles.join(QStringLiteral(" › ")), AppType::labelMedium(), ColorRole::inkSoft);
        path->setObjectName(QStringLiteral("location-path"));
        names->addWidget(path);
    }
    auto *title = new ElidedLabel(open ? open->title : translate(QStringLiteral("Mi biblioteca")), AppType::title());
    title->setObjectName(QStringLiteral("location-title"));
    names->addWidget(title);
    row->addLayout(names, 1);
    if (!open && !library.trash.empty()) {
        const int count = int(library.trash.size());
        auto *trash = new IconButton(QStringLiteral("delete_outline"),
                                     QStringLiteral("Papelera ({0})").replace(QStringLiteral("{0}"), QString::number(count)),
                                     [this] { (void)trash_screen::openTrash(this, _controller); });
        trash->setObjectName(QStringLiteral("trash-button"));
        auto *badge = new CountBadge(count, trash);
        // Sets the badge's right edge 2 short of x = 48: a badge 18 wide goes to x = 28 and ends
        // at 46, and a wider one grows to the left.
        badge->move(48 - badge->width() - 2, 4);
        row->addWidget(trash, 0, Qt::AlignVCenter);
    }
    if (open) {
        // Copied for the lambda, since open is a local that ends with this method.
        const QString id = open->id;
        auto *options = new IconButton(QStringLiteral("more_horiz"), QStringLiteral("Opciones de carpeta"),
                                       [this, id] { (void)_folderMenu(id, true); });
        options->setObjectName(QStringLiteral("location-options"));
        row->addWidget(options, 0, Qt::AlignVCenter);
    }
    return bar;
}

// ---- refreshing ---------------------------------------------------------------------

void LibraryScreen::_scheduleRefresh()
{
    // One pending pass covers all requests that arrive before it runs.
    if (_refreshQueued)
        return;
    _refreshQueued = true;
    // With this as context, Qt drops the timer if the screen is destroyed first. The flag is
    // tested again because a direct _refresh, such as the one from _setFolder, clears it and has
    // already done the work.
    QTimer::singleShot(0, this, [this] {
        if (_refreshQueued)
            _refresh();
    });
}

// Brings every section in line with the current state. _narrow has to be set first, because the
// greeting and the grid read it; the header is placed last, after the sections above it may have
// changed height. Calling it when nothing changed is cheap for the keyed sections.
void LibraryScreen::_refresh()
{
    // Cleared before the work and not after it, so a change signalled during this pass can queue
    // another.
    _refreshQueued = false;
    _narrow = AppSpace::isCompact(this);
    const int margin = AppSpace::margin(this);
    // Items 0 and 2 of the column are the greeting and the body; item 1 is the placeholder, which
    // has no layout to adjust. Left and right are set together, so comparing the left margin is
    // enough, and equal margins are left alone to avoid a needless relayout.
    for (QWidget *w : {_content->layout()->itemAt(0)->widget(), _header, _content->layout()->itemAt(2)->widget()}) {
        QMargins m = w->layout()->contentsMargins();
        if (m.left() != margin) {
            m.setLeft(margin);
            m.setRight(margin);
            w->layout()->setContentsMargins(m);
        }
    }
    // A folder that vanished gives way to the top level after this frame.
    if (_folderId && !folders::folderById(_controller.library(), _folderId)) {
        // Put off to the event loop because _setFolder calls _refresh itself and would nest inside
        // this one. The folder is checked again when the timer fires, since another may have been
        // opened or the missing one brought back by then.
        QPointer<LibraryScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->_folderId && !folders::folderById(self->_controller.library(), self->_folderId))
                self->_setFolder(std::nullopt);
        });
    }
    _refreshGreeting();
    _refreshImport();
    _refreshContinue();
    _refreshLocation();
    _refreshBody();
    _placeHeader();
    emit refreshed();
}

void LibraryScreen::_refreshGreeting()
{
    const Library &library = _controller.library();
    const core::DateTime now = core::DateTime::now();
    _date->setText(app_language::fullDate(now.date()));
    app_language::appLanguage().addDependent(this);

    // The indicator gets its compact form in the constructor, so a change of width class needs a
    // new one. The property records which form the present one was built with.
    if (!_save || _save->property("compact").toBool() != _narrow) {
        delete _save;
        _save = new SaveIndicator(&_controller, _narrow);
        _save->setProperty("compact", _narrow);
        _save->setObjectName(QStringLiteral("save-indicator"));
        _saveSlot->addWidget(_save);
    }

    QString name;
    // The account's name comes first; without a user, or with an empty name, the library's display
    // name is used. If that is blank too, the greeting is the general sentence below.
    if (const std::optional<json::Object> &user = AccountService::instance().user())
        name = json_read::stringIfText(*user, "name");
    if (name.isEmpty())
        name = library.displayName;
    const QString word = firstWord(name);
    QString greeting;
    if (word.isEmpty()) {
        greeting = translate(QStringLiteral("Tus ideas, a tu ritmo."));
    } else {
        // Hours 0 to 11 give "Buenos días", 12 to 19 "Buenas tardes" and 20 to 23 "Buenas noches".
        // The hour is read on each refresh, so the greeting changes with the first refresh after
        // the boundary.
        const int hour = now.time().hour();
        const QString salutation = hour < 12 ? QStringLiteral("Buenos días")
                                   : hour < 20 ? QStringLiteral("Buenas tardes")
                                               : QStringLiteral("Buenas noches");
        greeting = translate(salutation) + QStringLiteral(", ") + word;
    }
    // The width class is part of the key because it selects the type style: the same words need a
    // new label when the window turns narrow.
    const QString key = greeting + QLatin1Char('|') + QString::number(_narrow);
    if (key != _greetingKey) {
        _greetingKey = key;
        auto *text = static_cast<shell_parts::PlainText *>(_greetingText);
        auto *fresh = new shell_parts::PlainText(greeting, _narrow ? AppType::displayPhone() : AppType::display());
        fresh->setObjectName(text->objectName());
        static_cast<QBoxLayout *>(text->parentWidget()->layout())->replaceWidget(text, fresh);
        delete text;
        _greetingText = fresh;
    }
    _newFolderButton->setLabel(_folderId ? QStringLiteral("Nueva subcarpeta") : QStringLiteral("Nueva carpeta"));
}

// Keeps three things in step with the importer: the import button, the progress bar, which exists
// while an import runs, and the message box. The box is rebuilt only on a new key, while the bar's
// value is set on each pass.
void LibraryScreen::_refreshImport()
{
    Importer &importer = Importer::of(_controller);
    const bool busy = importer.busy();
    _importButton->setEnabled(!busy);
    if (busy && !_progress) {
        _progress = new LinearProgress;
        _progress->setObjectName(QStringLiteral("import-progress"));
        // Index 0 keeps the bar above a message that may already be in the slot.
        _importSlot->insertWidget(0, _progress);
    } else if (!busy && _progress) {
        delete _progress;
        _progress = nullptr;
    }
    if (_progress) {
        const int total = importer.progressTotal();
        // A total of 0 means there is no fraction to show yet; passing no value also avoids
        // dividing by zero. With 3 of 12 done the bar gets 0.25.
        _progress->setValue(total != 0 ? std::optional<qreal>(qreal(importer.progressDone()) / total)
                                       : std::nullopt);
    }

    // The import message: warning when a page failed, success when the
    // notebook made is there and saved.
    std::optional<QString> message = importer.message();
    QString key;
    NotebookPtr imported;
    if (message) {
        if (importer.lastImportedId())
            imported = _notebookById(*importer.lastImportedId());
        // What the import said of its notebook ("review the text before
        // studying it") is done with once material is made of that notebook.
        if (imported && !_controller.importFailed() && !_controller.saveError() && !busy) {
            // Looks for a study set whose bookId is this notebook's id. Entries that are not
            // objects, or whose bookId is missing or not a string, do not match. A running import,
            // a failed one or a save error skips this test, so those messages stay.
            const QString id = imported->id;
            const json::Array &sets = _controller.library().studySets;
            if (std::any_of(sets.begin(), sets.end(), [&id](const json::Value &set) {
                    const json::Object *o = set.if_object();
                    const json::Value *book = o ? o->if_contains("bookId") : nullptr;
                    return book && book->is_string() && json::qstr(book->get_string()) == id;
                }))
                message.reset();
        }
    }
    if (message) {
        // The flags are in the key beside the text because they select the tone and the button:
        // the same words must give a new box when, say, a save error turns success into warning.
        key = *message + QLatin1Char('|') + QString::number(_controller.importFailed()) + QLatin1Char('|')
              + QString::number(bool(imported)) + QString::number(busy) + QString::number(bool(_controller.saveError()));
    }
    // Also the way out when there was no message and there still is none, as both keys are then
    // empty.
    if (key == _messageKey)
        return;
    _messageKey = key;
    delete _message;
    _message = nullptr;
    if (!message)
        return;
    // Order matters: a failed import offers the retry even when a notebook was made. The button to
    // open the notebook needs the notebook to be in the library and the import to be over.
    InlineMessage *box;
    if (_controller.importFailed()) {
        box = new InlineMessage(*message, MessageTone::warning, QStringLiteral("Reintentar"),
                                [this] { (void)Importer::of(_controller).resumePdfImports(true); });
    } else if (imported && !busy) {
        const QString id = imported->id;
        box = new InlineMessage(*message, _controller.saveError() ? MessageTone::warning : MessageTone::success,
                                QStringLiteral("Abrir cuaderno"), [this, id] {
                                    if (NotebookPtr n = _notebookById(id))
                                        _open(n);
                                });
    } else {
        // An import that made a notebook (since deleted, or still running)
        // leaves a notice; one that made none failed.
        box = new InlineMessage(*message, importer.lastImportedId() ? MessageTone::info : MessageTone::error);
    }
    box->setObjectName(QStringLiteral("import-message"));
    _message = box;
    _importSlot->addWidget(box);
}

// Shows the card of the most recently used notebook at the top level with an empty search field,
// and removes it otherwise.
void LibraryScreen::_refreshContinue()
{
    const Library &library = _controller.library();
    NotebookPtr latest;
    if (!library.notebooks.empty() && _query.isEmpty() && !_folderId)
        latest = latestNotebook();
    QString key;
    NotePagePtr page;
    if (latest) {
        page = latest->resumePage();
        // The position counts from 0, hence the + 1 below: a page at index 2 of 10 reads "Página 3
        // de 10". The date after it is the notebook's activity, so reading counts as well as
        // writing.
        const auto at = std::find(latest->pages.begin(), latest->pages.end(), page);
        const QString line = translate(QStringLiteral("Página {0} de {1}"))
                                 .replace(QStringLiteral("{0}"), QString::number(int(at - latest->pages.begin()) + 1))
                                 .replace(QStringLiteral("{1}"), QString::number(latest->pages.size()))
                             + QStringLiteral(" · ") + library_screen::relativeDate(this, _activity(*latest));
        key = latest->id + QLatin1Char('|') + (page ? page->id : QString()) + QLatin1Char('|') + latest->title
              + QLatin1Char('|') + line;
        // Nothing in the card's texts changed, so the card stays. The page is still handed to the
        // thumbnail, because its drawing may have changed without touching the key.
        if (key == _continueKey) {
            if (auto *thumb = findChild<PageThumbnail *>(QStringLiteral("continue-thumbnail")))
                thumb->setPage(page);
            return;
        }
        _continueKey = key;
        // Deleting a layout item does not delete the widget it holds, so both are deleted. takeAt
        // returns null once the slot is empty, which ends the loop.
        while (QLayoutItem *item = _continueSlot->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        _continueSlot->addWidget(new SectionHeader(QStringLiteral("Continuar")));
        auto *row = hbox();
        auto *layout = static_cast<QHBoxLayout *>(row->layout());
        layout->setSpacing(16);
        auto *thumb = new PageThumbnail(page, 112, true);
        thumb->setObjectName(QStringLiteral("continue-thumbnail"));
        thumb->setFixedSize(kThumbW, kThumbH);
        layout->addWidget(thumb);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addStretch(1);
        auto *title = new ElidedLabel(latest->title, AppType::title());
        title->setObjectName(QStringLiteral("continue-title"));
        texts->addWidget(title);
        auto *where = new ElidedLabel(line, AppType::bodySmall(), ColorRole::inkSoft);
        where->setObjectName(QStringLiteral("continue-line"));
        texts->addWidget(where);
        texts->addStretch(1);
        layout->addLayout(texts, 1);
        layout->addWidget(new shell_parts::IconView(QStringLiteral("arrow_forward"), 24, ColorRole::inkSoft));
        // The card keeps the id and not the notebook, so a click after a deletion finds nothing
        // and does nothing.
        const QString id = latest->id;
        auto *card = new AppCard(
            row,
            [this, id] {
                if (NotebookPtr n = _notebookById(id))
                    _open(n);
            },
            translate(QStringLiteral("Continuar")));
        card->setObjectName(QStringLiteral("continue-card"));
        _continueSlot->addWidget(card);
        return;
    }
    if (_continueKey.isEmpty())
        return;
    // Without this, coming back to the same notebook and page would match the old key and return
    // early, leaving the slot empty.
    _continueKey.clear();
    while (QLayoutItem *item = _continueSlot->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// Rebuilds the bar when something it shows may have changed: the open folder, the trash count on
// the badge, the language, or the title or parent of a folder on the path, so renaming a folder
// higher up is noticed too.
void LibraryScreen::_refreshLocation()
{
    const Library &library = _controller.library();
    QStringList parts{_folderId.value_or(QString()), QString::number(library.trash.size()),
                      app_language::appLanguage().value()};
    for (const NotebookFolder &f : folders::folderPath(library, _folderId))
        parts << f.title << f.parentId.value_or(QString());
    // A control character as separator keeps neighbouring titles apart: "a", "bc" and "ab", "c"
    // give different keys, which plain joining would not.
    const QString key = parts.join(QChar(0x1f));
    if (key == _locationKey)
        return;
    _locationKey = key;
    while (QLayoutItem *item = _locationSlot->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _locationSlot->addWidget(_locationBar());
}

// Works out what the body shows: the empty state, the grid, the definition button and the hits.
// The grid and the hits are independent, so a search that matches both titles and contents shows
// both.
void LibraryScreen::_refreshBody()
{
    const Library &library = _controller.library();
    const bool isSearching = searching();
    const std::vector<NotebookPtr> notebooks = visibleNotebooks();
    const std::vector<NotebookFolder> shownFolders = visibleFolders();
    const bool nothing = notebooks.empty() && shownFolders.empty();

    // The empty state, by the first case that applies.
    QString emptyKey;
    // Hits alone are enough to hold back the empty state, even when no title matches. _results
    // comes from the last search that ran, which can trail the typed query by the debounce delay.
    if (nothing && (!isSearching || _results.empty())) {
        if (library.notebooks.empty())
            emptyKey = QStringLiteral("first");
        else if (!_folderId || isSearching)
            emptyKey = QStringLiteral("nothing");
        else
            emptyKey = QStringLiteral("folder");
    }
    // The widget is rebuilt when the case changes; while it stays the same, the existing one is
    // kept.
    if (emptyKey != _emptyKey) {
        _emptyKey = emptyKey;
        delete _empty;
        _empty = nullptr;
        if (!emptyKey.isEmpty()) {
            EmptyState::Fields fields;
            if (emptyKey == QLatin1String("first")) {
                fields.title = QStringLiteral("Tu primer cuaderno te espera");
                fields.text = QStringLiteral("Escribe a mano o trae lo que ya tienes: PDF, diapositivas de PowerPoint, "
                                             "documentos de Word o fotos de tu cuaderno.");
            } else if (emptyKey == QLatin1String("nothing")) {
                fields.title = QStringLiteral("No encontramos nada con esa búsqueda");
                fields.text = QStringLiteral("Prueba con otra palabra.");
            } else {
                fields.title = QStringLiteral("Esta carpeta está vacía");
                fields.text = QStringLiteral("Crea un cuaderno aquí o importa uno.");
            }
            // A search without matches offers no buttons; the other two cases offer to create or
            // import.
            if (emptyKey != QLatin1String("nothing")) {
                fields.actionLabel = QStringLiteral("Crear cuaderno");
                fields.onAction = [this] { (void)_newNotebook(); };
                fields.secondActionLabel = QStringLiteral("Importar");
                fields.onSecondAction = [this] { (void)_import(); };
            }
            auto *empty = new EmptyState(fields);
            empty->setObjectName(QStringLiteral("empty-") + emptyKey);
            _empty = empty;
            // Goes in front of the grid, at the top of the body.
            _bodyLayout->insertWidget(0, _empty);
        }
    }
    // Done on each pass, as an import can start or end while the same empty state stays up. The
    // "nothing" case has no second button, which the test allows for.
    if (auto *empty = static_cast<EmptyState *>(_empty); empty && empty->secondActionButton())
        empty->secondActionButton()->setEnabled(!Importer::of(_controller).busy());

    // The grid: folders first, then notebooks, each in library order.
    std::vector<LibraryGrid::Item> items;
    items.reserve(shownFolders.size() + notebooks.size());
    for (const NotebookFolder &f : shownFolders) {
        LibraryGrid::Item item;
        item.folder = true;
        item.folderLook.id = f.id;
        item.folderLook.title = f.title;
        item.folderLook.notebookCount = int(folders::notebooksUnder(library, f.id).size());
        item.folderLook.folderCount = int(folders::childFolders(library, f.id).size());
        // Folders are mentioned when there are some: "3 cuadernos · 1 carpeta", but just "3
        // cuadernos" with none inside.
        QString caption = app_language::countText(item.folderLook.notebookCount, QStringLiteral("{0} cuaderno"),
                                                  QStringLiteral("{0} cuadernos"));
        if (item.folderLook.folderCount > 0)
            caption += QStringLiteral(" · ")
                       + app_language::countText(item.folderLook.folderCount, QStringLiteral("{0} carpeta"),
                                                 QStringLiteral("{0} carpetas"));
        item.folderLook.caption = caption;
        items.push_back(std::move(item));
    }
    for (const NotebookPtr &n : notebooks) {
        // folder keeps its default of false, which makes Item::id() answer with the notebook's id.
        LibraryGrid::Item item;
        item.notebook.id = n->id;
        item.notebook.title = n->title;
        item.notebook.color = n->color;
        item.notebook.inFolder = n->folderId.has_value();
        QString caption;
        // A mathematics notebook gets a prefix, for example "∑ Matemáticas · 12 páginas · Hace 2
        // h". The date is that of the last change; unlike the continue card, reading does not move
        // it.
        if (n->kind == NotebookKind::math)
            caption = QStringLiteral("∑ ") + translate(QStringLiteral("Matemáticas")) + QStringLiteral(" · ");
        caption += app_language::countText(qint64(n->pages.size()), QStringLiteral("{0} página"),
                                           QStringLiteral("{0} páginas"))
                   + QStringLiteral(" · ") + library_screen::relativeDate(this, n->updatedAt());
        item.notebook.caption = caption;
        items.push_back(std::move(item));
    }
    _grid->setNarrow(_narrow);
    _grid->setVisible(!nothing);
    // The full list is passed on every refresh. Cards are matched by id and updated in place, so
    // an unchanged notebook keeps its card.
    _grid->setItems(std::move(items));

    // Asks for two characters after trimming: " a " hides the button, "ab" shows it.
    _defineRow->setVisible(isSearching && _query.trimmed().size() >= 2);

    // The hits, taken again only after a search.
    if (_shownGeneration != _resultsGeneration) {
        // _runSearch raises the generation each time, so the hits are copied to the list once per
        // search and not on every refresh.
        _shownGeneration = _resultsGeneration;
        _searchResults->setHits(_results);
    }
    // Depends on the query as well as on the hits, since _results still holds the old ones for a
    // moment after the field is cleared.
    _searchResults->setVisible(isSearching && !_results.empty());
}

// Lays the header over the placeholder, but not above the top of the view. With the placeholder
// 300 down the content, a scroll of 120 puts the header at 180; a scroll of 400 would give -100,
// which becomes 0, and the header stays pinned.
void LibraryScreen::_placeHeader()
{
    QWidget *view = _scroll->viewport();
    const int y = std::max(0, _placeholder->mapTo(view, QPoint(0, 0)).y());
    const QPoint at = view->mapTo(this, QPoint(0, y));
    // Uses the viewport's width and not the screen's, so the header leaves a scroll bar beside the
    // viewport uncovered.
    _header->setGeometry(at.x(), at.y(), view->width(), headerHeight);
    _header->raise();
}

// ---- events -----------------------------------------------------------------------

void LibraryScreen::resizeEvent(QResizeEvent *e)
{
    KitWidget::resizeEvent(e);
    // No layout manages the scroll area, so it is sized by hand, and before _placeHeader measures
    // its viewport.
    _scroll->setGeometry(rect());
    // A full refresh is due when the resize crosses a width class or changes the margin. Otherwise
    // moving the header is enough, which keeps dragging the window edge light.
    if (AppSpace::isCompact(this) != _narrow || _header->layout()->contentsMargins().left() != AppSpace::margin(this))
        _refresh();
    else
        _placeHeader();
}

void LibraryScreen::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), colors().background);
    // The first paint shows that the screen is on view. The follow-up is queued so that it runs
    // outside painting, and the flag makes it happen once.
    if (!_firstFrame) {
        _firstFrame = true;
        QTimer::singleShot(0, this, &LibraryScreen::_afterFirstFrame);
    }
}

// Tells the user that an older copy was loaded, if the caller reported a read error. Waiting for
// the first frame puts the notice over a screen that is already drawn.
void LibraryScreen::_afterFirstFrame()
{
    if (_readError)
        core::showAppSnack(this,
                           QStringLiteral("Se recuperó la última copia legible. Es posible que falten los cambios "
                                          "más recientes."),
                           QString(), QString(), {}, readErrorSnackMs);
}

// Empties the keys of the sections that hold translated text, so the queued refresh builds them
// again even where their other data is unchanged.
void LibraryScreen::changeEvent(QEvent *e)
{
    KitWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        _greetingKey.clear();
        _continueKey.clear();
        _locationKey.clear();
        _scheduleRefresh();
    }
}

// Catches what the scroll bar's signal does not report: an import message or the continue card
// appearing above moves the placeholder without any scrolling. The event is passed on, so the
// placeholder still handles it.
bool LibraryScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _placeholder && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        _placeHeader();
    return KitWidget::eventFilter(watched, event);
}

// ---- searching and opening ------------------------------------------------------------

void LibraryScreen::_onSearch(const QString &text)
{
    // Set before the refresh is queued, because visibleNotebooks and searching() read it there.
    _query = text;
    _scheduleRefresh();
    QPointer<LibraryScreen> self(this);
    _debounce->start(searchDelayMs, [self, text] {
        if (self)
            self->_runSearch(text);
    });
}

// Replaces the hits and raises the generation, which is how _refreshBody knows to pass them to the
// list; without that step the old hits would stay on show.
void LibraryScreen::_runSearch(const QString &text)
{
    _results = search::searchLibrary(_controller.library(), text);
    ++_searchCount;
    ++_resultsGeneration;
    _refresh();
}

// Opens at the page the notebook would resume from. Null is accepted and ignored.
void LibraryScreen::_open(NotebookPtr notebook)
{
    if (!notebook)
        return;
    (void)_pushEditor(notebook, notebook->resumePage(), false);
}

// Hits come from an earlier search, so the library may have changed since. A page opens if its
// notebook is still in the library and the page still in the notebook, compared by pointer;
// otherwise the click does nothing.
void LibraryScreen::_openHit(const SearchHit &hit)
{
    if (hit.material) {
        // The hit holds a copy: the viewer opens the library's set of that id.
        (void)study_material::open(this, _controller, json_read::stringIfText(*hit.material, "id"));
        return;
    }
    if (!hit.page || !hit.notebook)
        return;
    const Library &library = _controller.library();
    const bool notebookThere = std::find(library.notebooks.begin(), library.notebooks.end(), hit.notebook)
                               != library.notebooks.end();
    if (!notebookThere
        || std::find(hit.notebook->pages.begin(), hit.notebook->pages.end(), hit.page) == hit.notebook->pages.end())
        return;
    (void)_pushEditor(hit.notebook, hit.page, false);
}

void LibraryScreen::_setFolder(std::optional<QString> folderId)
{
    // Choosing the folder that is already open returns early, without a refresh or a jump in the
    // scroll position.
    if (folderId == _folderId)
        return;
    _folderId = std::move(folderId);
    _refresh();
    // Caps the scroll at the point where the header becomes pinned, so the new folder is seen from
    // its start: with the placeholder at 260, a position of 900 becomes 260, while 100 stays as it
    // is.
    _scroll->verticalScrollBar()->setValue(std::min(_scroll->verticalScrollBar()->value(), _placeholder->y()));
}

// The single way into the editor, for whole notebooks and for hits. The notebook and page are
// taken by value so that the coroutine holds its own: a hit's pointers belong to a list that a
// later search replaces. Callers drop the task, which QCoro starts at once and runs on without
// being awaited.
QCoro::Task<void> LibraryScreen::_pushEditor(NotebookPtr notebook, NotePagePtr page, bool reading)
{
    // When the hook is set it takes the editor's place entirely; the co_return below keeps the
    // real editor from opening after it.
    if (library_hooks::openEditor) {
        auto watched = library_hooks::openEditor(this, _controller, std::move(notebook), std::move(page), reading);
        co_await std::move(watched);
        co_return;
    }
    auto editing = editor_screen::openEditor(this, _controller, std::move(notebook), std::move(page), reading);
    co_await std::move(editing);
}
