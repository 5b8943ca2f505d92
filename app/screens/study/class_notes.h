#pragma once

#include "core/json.h"
#include "models.h"
#include "ui/kit_widget.h"

#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <vector>

class NotesController;
class QWidget;

// Class notes and the gaps of a page, both from a class recording of the
// page's notebook. Each makes a new text page after the page it started from
// and gives it back for the editor to show; the page itself never changes.
// Both give null when nothing was made.
namespace class_notes {

// Sends the recording's transcript in parts, one "notes" request each, one
// after another, under a progress dialog; the first failure ends the run
// with its sentence and no page. The label names the recording in the title.
QCoro::Task<NotePagePtr> makeClassNotes(QWidget *context, NotesController *controller, NotebookPtr notebook,
                                        NotePagePtr page, AudioRecording recording, QString label);

// Sends the page's text with the transcript spoken while it was written in
// one "gaps" request, lets the user choose among the gaps found and puts the
// chosen ones on a new page.
QCoro::Task<NotePagePtr> completeNotes(QWidget *context, NotesController *controller, NotebookPtr notebook,
                                       NotePagePtr page, AudioRecording recording);

// The text of a class-notes page from the "notes" replies, in order: the
// title, the sections with their points, then the key terms (each once by
// its lower-case term, the first definition winning), the points for the
// exam, the tasks and dates, and the closing sentence.
QString classNotesText(const std::vector<json::Object> &results, bool english, const QString &title);

// The transcript lines spoken from 5 minutes before the page's first stroke
// to 5 minutes after its last, as "[m:ss] text" lines; every line when the
// page has no stroke times or none falls near them; at most 18,000 units.
QString referenceText(const NotePage &page, const AudioRecording &recording);

// A new page with that title and recognised text, on the paper of the given
// page, right after it in the notebook (first when it is no longer there).
NotePagePtr _insertTextPage(NotesController &controller, Notebook &notebook, const NotePage &page,
                            const QString &title, const QString &text);

// The sentence shown for a failure: a format error's own, else
// "No se pudo completar la operación.".
QString _message(std::exception_ptr failure);

// The text, then " (<time>)" when the evidence opens with a time mark.
QString _withMinute(const QString &text, const QString &evidence);

// Shows the gaps sheet; completes with the chosen gaps in their order, or
// none when it is cancelled.
QCoro::Task<std::optional<json::Array>> chooseGaps(QWidget *context, json::Array gaps);

inline constexpr qint64 nearMs = 300'000;
inline constexpr qsizetype textLimit = 18'000;

} // namespace class_notes

// The sheet of gaps to add: one check row per gap, every one chosen at first;
// "Agregar en una página nueva" closes it with the chosen gaps in position
// order, "Cancelar" with nothing.
class GapsSheet : public KitWidget {
    Q_OBJECT
public:
    explicit GapsSheet(json::Array gaps, QWidget *parent = nullptr);

    const json::Array gaps;

    const QSet<int> &selected() const { return _selected; }
    void toggle(int position);
    // The chosen gap maps in ascending position order.
    json::Array chosen() const;

private:
    void _sync();

    QSet<int> _selected;
};
