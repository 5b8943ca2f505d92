#pragma once

#include "import/import_files.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

// One PDF page made ready: its text (trimmed), the path of its PNG, "ready"
// when the text is not empty else "empty", and whether the text was
// recognised (false: the page's own text layer).
struct PdfPageResult {
    QString text;
    QString image;
    QString status;
    bool ocr = true;
};

// How the import pipeline reaches PDFs: picking one into a new import folder,
// and making one of its pages ready.
class PdfService {
public:
    virtual ~PdfService() = default;
    // Lets the user pick a PDF and copies it into a new import folder; none
    // when the user cancels.
    virtual QCoro::Task<std::optional<PdfImportSource>> pick() const = 0;
    // Renders page `index` (from 0) of the import's PDF into its folder and
    // gives its text: the page's text layer, else the text recognised in
    // `languages` (ocr_languages::attempts).
    virtual QCoro::Task<PdfPageResult> page(QString importId, qint64 index, QStringList languages) const = 0;
    // Whether pages can be made ready on this device.
    virtual bool available() const = 0;
};

// The PDF service of this device: the runner's "tessaro/ink" channel renders
// and reads the pages.
class DevicePdfService final : public PdfService {
public:
    // Larger PDFs are refused.
    static constexpr qint64 maxPdfBytes = 104857600;
    static constexpr int maxTitleLength = 150;

    // Fails with FormatError "El PDF supera el límite de 100 MB." for a larger
    // file; when the page count fails the new folder goes again and the
    // channel's error is passed on.
    QCoro::Task<std::optional<PdfImportSource>> pick() const override;
    // Fails with FormatError "Página PDF inválida." for an id that is not
    // "<digits>-<digits>" or a negative index, before any channel call; a
    // render failure passes on the channel's error.
    QCoro::Task<PdfPageResult> page(QString importId, qint64 index, QStringList languages) const override;
    bool available() const override { return true; }

    // The import folders (ImportFiles::root()).
    static QString _imports();
};
