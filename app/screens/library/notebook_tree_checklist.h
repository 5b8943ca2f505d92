#pragma once

#include "ui/kit_widget.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

struct Library;
struct NotebookFolder;
class QVBoxLayout;

// The library's folder tree with tick boxes, for choosing notebooks. Folders
// open and close with their arrow buttons; a folder's three-state box ticks
// or clears every notebook anywhere below it. The ticked set belongs to the
// caller: the checklist changes it in place and calls onChanged after every
// change. Folders holding a ticked notebook start open.
class NotebookTreeChecklist : public KitWidget {
    Q_OBJECT
public:
    static constexpr int indentStep = 16;

    // library and selected must outlive the view.
    NotebookTreeChecklist(const Library &library, QSet<QString> &selected, std::function<void()> onChanged,
                          QWidget *parent = nullptr);

    // The ids of the open folders.
    const QSet<QString> &openFolders() const { return _open; }
    // Builds the rows again, after the library or the ticked set changed elsewhere.
    void rebuild();

    // The rows of one level: each child folder (followed by its own level when
    // it is open), then the notebooks directly in it. parentId none: the top level.
    QList<QWidget *> _level(const std::optional<QString> &parentId, int depth);
    // Ticks (or clears) every notebook anywhere below the folder.
    void _toggleFolder(const NotebookFolder &folder, bool tick);

private:
    QWidget *folderRow(const NotebookFolder &folder, int depth);
    QWidget *notebookRow(const QString &id, const QString &title, int depth);
    void toggleNotebook(const QString &id);
    void toggleOpen(const QString &folderId);
    void changed();

    const Library &_library;
    QSet<QString> &_selected;
    std::function<void()> _onChanged;
    QSet<QString> _open;
    QVBoxLayout *_column;
    QWidget *_rows = nullptr;
};
