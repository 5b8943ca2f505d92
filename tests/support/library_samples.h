#pragma once

#include "models.h"

#include <QStringList>

#include <optional>

// Small libraries for tests.
namespace library_samples {

// A notebook with that many fresh pages (at least one).
inline NotebookPtr makeNotebook(const QString &title, int pages, std::optional<QString> folder = std::nullopt)
{
    NotebookPtr notebook = Notebook::fresh(title, 0xFF336699, folder);
    for (int i = 2; i <= pages; ++i)
        notebook->pages.push_back(NotePage::fresh(i));
    return notebook;
}

// The notebooks' titles in library order.
inline QStringList titles(const Library &library)
{
    QStringList out;
    for (const NotebookPtr &n : library.notebooks)
        out << n->title;
    return out;
}

} // namespace library_samples
