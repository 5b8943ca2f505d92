#pragma once

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <vector>

class EditorScreen;
class QWidget;

namespace tour {
struct TourStep;
}

// The editor's page menu "Opciones de página": its entries follow the
// editor's state at the moment the menu opens.
namespace page_menu {

struct Entry {
    QString key;   // the action key, also the row's object name "page-menu-<key>"
    QString icon;  // icon ligature
    QString label; // Spanish, translated when shown
    bool enabled = true;
};

// The entries for the editor's state now, in menu order (the divider before
// "help" is not an entry).
std::vector<Entry> entries(const EditorScreen &screen);

// Opens the menu under anchor; completes when the chosen action is done (at
// once when the menu is dismissed).
QCoro::Task<void> open(EditorScreen *screen, QWidget *anchor);

// Runs one page-menu action on the editor; unknown keys and disabled
// actions do nothing.
QCoro::Task<void> run(EditorScreen *screen, QString key);

// The sheet "tools-help": what each tool does, and "Ver el recorrido", which
// closes it and shows the editor tour again. Completes when the sheet closes.
QCoro::Task<void> toolsHelp(EditorScreen *screen);

// The five steps of the editor tour: tool bar, pages, reading, study, menu.
QList<tour::TourStep> editorTour();

// Shows the editor tour over the editor when "editor" is pending.
QCoro::Task<void> runEditorTour(EditorScreen *screen, int delayMs);

} // namespace page_menu
