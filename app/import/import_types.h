#pragma once

#include "import/import_files.h"
#include "models.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// What an import shows the user before it goes on: the proposed title, the
// page count (0 for a Word document, whose pages are known only once laid
// out), up to two preview images and the material's aspect (width / height).
struct ImportPreview {
    ImportKind kind = ImportKind::pdf;
    QString title;
    int pages = 0;
    QStringList images;
    std::optional<double> aspect;
};

// What the user answers: where the material sits on each page, the paper,
// and the pages to take (counted from 1; none for every page).
struct ImportOptions {
    PageLayout layout = PageLayout::full;
    PaperStyle paper = PaperStyle::lines;
    std::optional<int> first;
    std::optional<int> last;
};

// Asks the user for the options of an import; none when the user cancels.
using AskImportOptions = std::function<QCoro::Task<std::optional<ImportOptions>>(ImportPreview)>;
