#pragma once

#include "core/json.h"
#include "ui/kit_widget.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class AppText;
class AppTextField;
class AppTopBar;
class NotesController;
class QScrollArea;
class QVBoxLayout;
enum class TrashKind;

namespace core {
class SnackHandle;
}

namespace trash_screen {

// Pushes the trash screen for the controller on context's navigator;
// completes when the screen is closed (at once when there is no navigator).
QCoro::Task<void> openTrash(QWidget *context, NotesController &controller);

// After a move to the trash: the message "Movido a la papelera" with the
// action "Deshacer", which stays until it is used or dismissed. "Deshacer"
// puts the entry back while that entry is still in the trash, and otherwise
// does nothing. Nothing is shown for none (a refused delete); returns the
// message's handle, or null.
std::shared_ptr<core::SnackHandle> showTrashed(QWidget *context, NotesController &controller,
                                               const std::optional<json::Object> &entry);

} // namespace trash_screen

// The trash: what was deleted, by kind, by age and by text, to restore it or
// to delete it for ever, one entry, several selected ones, or all. Entries
// that have run out of time are deleted once the screen has been drawn.
// Every action goes through the Trash operations on the controller; the
// screen follows the controller and shows the current trash at every change.
class TrashScreen : public KitWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 680;
    // The search field shows when the trash holds more entries than this.
    static constexpr int searchAbove = 8;
    // Subtitles turn to the warning colour with this many days left or fewer.
    static constexpr int warningDays = 3;

    explicit TrashScreen(NotesController &controller, QWidget *parent = nullptr);
    ~TrashScreen() override;

    NotesController &controller() const { return _controller; }
    const std::optional<TrashKind> &kindFilter() const { return _kindFilter; }
    const QString &query() const { return _query; }
    // Ids of the selected entries; selection mode is on while it is not empty.
    const QSet<QString> &selection() const { return _selection; }
    bool selecting() const { return !_selection.isEmpty(); }

    // The entries shown: those of the chosen kind whose title and detail
    // contain the query (folded), in trash order; they stay the library's
    // until its trash changes.
    std::vector<const json::Object *> _visible() const;
    // The section of an entry by calendar days since its deletion: "Hoy",
    // "Ayer", "Esta semana" (2 to 6 days) or "Antes" (Spanish source texts).
    static QString _section(const json::Object &entry);
    // What the entry is and when it goes, translated, e.g. "Página de «Física»
    // · se borra en 12 días".
    static QString _subtitle(const json::Object &entry);

    // Restores the entries in order and tells the outcome in a message; an
    // entry the trash refuses stays and its reason is told.
    void _restore(const json::Array &entries);
    // Asks for confirmation, then deletes the entries for ever.
    QCoro::Task<void> _deleteForever(json::Array entries);
    // The sheet of one entry: restore it or delete it for ever.
    QCoro::Task<void> _menu(json::Object entry);

    // What an entry's tile shows; a tile is built again only when this
    // changes (selection changes it in place).
    struct TileLook {
        QString id, icon, title, subtitle;
        bool warning = false;
        bool operator==(const TileLook &) const = default;
    };

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void scheduleRefresh();
    void refresh();
    AppTopBar *buildBar();
    QWidget *buildHead();
    // The chips' content: counts per kind and the filter.
    QString headKey() const;
    // Shows the visible entries' tiles in their sections, building only the
    // tiles that are new or changed; tiles filtered out wait hidden.
    void syncBody();
    void toggleSelection(const QString &id);
    void setKindFilter(std::optional<TrashKind> kind);
    void setQuery(const QString &query);
    void goBack();
    json::Array selectedEntries() const;
    void updateMargins();

    struct CachedTile {
        QPointer<QWidget> tile;
        TileLook look;
        QString section;
    };
    // A section's header and card; tiles go in its list.
    struct SectionBlock {
        QWidget *block;
        QVBoxLayout *list;
    };
    static TileLook lookOf(const json::Object &entry);
    // The entry's tile: the one already built while its look is the same.
    QWidget *_tile(const TileLook &look);
    SectionBlock &sectionBlock(const QString &section);
    void dropTile(CachedTile &cached);

    NotesController &_controller;
    std::optional<TrashKind> _kindFilter;
    QString _query;
    QSet<QString> _selection;

    bool _refreshQueued = false;
    bool _expiryScheduled = false;
    bool _syncingSearch = false;
    QVBoxLayout *_root;
    QScrollArea *_scroll;
    QWidget *_columnBox;
    QVBoxLayout *_column;
    AppTopBar *_bar = nullptr;
    QString _barKey;
    AppText *_note;
    QWidget *_head = nullptr;
    QString _headKey;
    AppTextField *_search;
    AppText *_noMatch;
    QVBoxLayout *_sectionsLayout;
    QHash<QString, SectionBlock> _blocks;  // by section
    QHash<QString, CachedTile> _tiles;      // by entry id
};
