/*
 * Passes ink, speech and text saving on to the platform's helpers and joins a notebook's pages
 * into plain text. The service has no fields, so one constant instance serves its callers; each
 * call carries what it needs. Long work is awaited, and exceptions from it come out of the
 * returned task.
 */
#include "recognition_service.h"

#include "app_language.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/worker.h"
#include "file_dialogs.h"
#include "handwriting/ink_geometry.h"
#include "windows/ocr_languages.h"
#include "windows/windows_ocr.h"
#include "windows/windows_transcription.h"

#include <algorithm>

// Built on the first call; C++ makes that initialisation happen once even when threads race for
// it.
const DeviceRecognitionService &DeviceRecognitionService::instance()
{
    static const DeviceRecognitionService service;
    return service;
}

QCoro::Task<QString> DeviceRecognitionService::recognize(NotePagePtr page, QString language) const
{
    // A null page is treated as one without strokes.
    StrokeList strokes = page ? page->strokes : StrokeList();
    // The writing's own language, else the application's; Spanish and
    // English after it.
    const QString first = language.isEmpty() ? app_language::appLanguage().value() : language;
    QStringList languages = ocr_languages::attempts({first});
    QCoro::Task<QString> recognition = windows_ocr::recognizeInkOnWindows(std::move(strokes), std::move(languages));
    co_return co_await std::move(recognition);
}

QCoro::Task<bool> DeviceRecognitionService::isModelDownloaded(QString language) const
{
    (void)language;
    co_return true;
}

QCoro::Task<void> DeviceRecognitionService::downloadModel(QString language) const
{
    (void)language;
    co_return;
}

QCoro::Task<bool> DeviceRecognitionService::exportText(QString suggestedName, QString text) const
{
    const QString name = file_dialogs::safeFileName(suggestedName);
    std::vector<file_dialogs::TypeGroup> groups{{QStringLiteral("Texto"), {QStringLiteral("txt")}}};
    QCoro::Task<std::optional<QString>> dialog = file_dialogs::saveLocation(name, std::move(groups));
    const std::optional<QString> path = co_await std::move(dialog);
    if (!path)
        co_return false;
    // The text is encoded here and the lambda owns both path and bytes, so the worker depends on
    // nothing in this frame. Its true becomes the method's result; a failed write throws instead,
    // so false means only that the dialog was cancelled.
    auto write = [target = *path, bytes = text.toUtf8()] {
        core::files::writeAtomic(target, bytes);
        return true;
    };
    QCoro::Task<bool> writing = core::onWorker(std::move(write));
    co_return co_await std::move(writing);
}

namespace recognition_service {

// Page pointers must not be null. Starting the list with the title puts the separator only between
// parts: title "A" and an empty page "P" give "A", an empty line, "P" and the translated
// placeholder, while no pages give just "A".
QString notebookText(const Notebook &notebook, const std::vector<NotePagePtr> &pages)
{
    QStringList parts{notebook.title};
    for (const NotePagePtr &page : pages) {
        const QString text = page->allText();
        parts << page->shownTitle() + u'\n' + (text.isEmpty() ? app_language::tr(QStringLiteral("[Sin texto]")) : text);
    }
    return parts.join(QStringLiteral("\n\n"));
}

// Null strokes are skipped, and the search stops at the first stroke that counts as writing.
bool hasRecognizableInk(const NotePage &page)
{
    return std::any_of(page.strokes.begin(), page.strokes.end(),
                       [](const InkStrokePtr &s) { return s && ink_geometry::isWriting(*s); });
}

QCoro::Task<QString> dictate(QString language)
{
    return windows_transcription::dictateOnWindows(std::move(language));
}

} // namespace recognition_service
