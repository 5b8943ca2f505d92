#pragma once

#include "models.h"

#include <qcoro/qcorotask.h>

// The one place where ink and speech become text and plain text is saved.
// Callers use the one constant instance; the handwriting box views take a
// pointer to it, so that tests can hand them a recogniser of their own.
class DeviceRecognitionService {
public:
    virtual ~DeviceRecognitionService() = default;

    static const DeviceRecognitionService &instance();

    // The handwriting among all the page's strokes as text, trimmed; "" without
    // any rendering when no stroke is handwriting. Read in `language` (a
    // language code; "" for the application's), Spanish and English after it.
    // Failures of the rendering or the channel reach the caller.
    virtual QCoro::Task<QString> recognize(NotePagePtr page, QString language) const;
    // Always true: recognition needs no download here.
    virtual QCoro::Task<bool> isModelDownloaded(QString language) const;
    // Completes at once; nothing to download.
    QCoro::Task<void> downloadModel(QString language) const;
    // Asks where to save through the save dialog (one type group "Texto",
    // "txt"), suggesting the name with path separators and control characters
    // replaced by "-"; false when cancelled, else writes the text as UTF-8
    // over any file there and gives true. A failed write reaches the caller.
    QCoro::Task<bool> exportText(QString suggestedName, QString text) const;
};

namespace recognition_service {

// The notebook's title, then per page its title, a line break and its text
// (NotePage::allText, or "[Sin texto]" when empty), all joined by one empty
// line. The pages are taken as given, in their order.
QString notebookText(const Notebook &notebook, const std::vector<NotePagePtr> &pages);

// Whether any stroke of the page is handwriting.
bool hasRecognizableInk(const NotePage &page);

// One utterance from the microphone as one line of text, recognised in the
// language. Fails with PlatformError "dictate" (no recogniser for the
// language, microphone unusable) or ProcessError (no speech engine).
QCoro::Task<QString> dictate(QString language);

} // namespace recognition_service
