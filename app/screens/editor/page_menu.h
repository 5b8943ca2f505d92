#pragma once

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class NotesController;
class QWidget;

namespace tour {
struct TourStep;
}

// The editor's page menu "Opciones de página": its entries follow the
// editor's state at the moment the menu opens; the editor runs the action
// chosen. Also the tools help sheet and the editor tour.
namespace page_menu {

struct Entry {
    QString key;   // the action key, also the row's object name "page-menu-<key>"
    QString icon;  // icon ligature
    QString label; // Spanish, translated when shown
    bool enabled = true;
};

// What the entries follow: the notebook and the page shown.
struct State {
    int pages = 1;              // the notebook's pages
    int bookmarks = 0;          // the notebook's bookmarks
    bool bookmarked = false;    // the page shown is bookmarked
    bool converted = false;     // the page has ink converted to text
    bool showOriginalInk = false;
    bool strokes = false;       // the page has ink
    bool math = false;          // a math notebook: its page's reading and explanation
};

// The entries for that state, in menu order (the divider before "help" is
// not an entry).
std::vector<Entry> entries(const State &state);

// Opens the menu of those entries under anchor; the key chosen, none when
// the menu is dismissed.
QCoro::Task<std::optional<QString>> choose(QWidget *anchor, std::vector<Entry> list);

// The sheet "tools-help" over screen: what each tool does, and "Ver el
// recorrido", which closes it and shows the editor tour again. Completes
// when the sheet closes.
QCoro::Task<void> toolsHelp(QWidget *screen, NotesController &controller);

// The five steps of the editor tour: tool bar, pages, reading, study, menu.
QList<tour::TourStep> editorTour();

// Shows the editor tour over the editor when "editor" is pending.
QCoro::Task<void> runEditorTour(QWidget *screen, NotesController &controller, int delayMs);

} // namespace page_menu
