/*
 * Turns a class recording into a new text page of the same notebook, through two flows that share
 * one insertion step. One sends the transcript part by part and formats the replies; the other
 * sends the page's own text beside the transcript, reduces the reply to gap maps and waits while
 * the user ticks them in a sheet. Both are coroutines that hold the context widget and the
 * controller through QPointer, because either may be destroyed during a wait. Failures are kept as
 * an exception_ptr and shown once the handler has ended. The sheet answers by closing its overlay
 * with an array, which the waiting flow receives.
 */
#include "screens/study/class_notes.h"

#include "audio_service.h"
#include "controller.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "screens/share/share_flow.h"
#include "screens/home/shell_parts.h"
#include "study_tools.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/pressable.h"
#include "ui/components/section_header.h"
#include "ui/components/tick_box.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using json::Array;
using json::Object;
using json::Value;

namespace {

// Fallback of _message, used for a null failure as well as for exceptions other than FormatError.
const QString kFailed = QStringLiteral("No se pudo completar la operación.");

QString textOf(const Object &o, std::string_view key) { return json_read::stringIfText(o, key); }

// The maps of a reply's list; other entries are skipped.
std::vector<const Object *> mapsOf(const Object &o, std::string_view key)
{
    // The pointers lead into the given object, so it must stay alive and unchanged while the
    // result is in use.
    std::vector<const Object *> out;
    const Value *list = json_read::find(o, key);
    // A missing key or a value that is not an array gives an empty result, so callers can loop
    // over it without a check.
    if (!list || !list->is_array())
        return out;
    for (const Value &v : list->get_array())
        if (const Object *m = v.if_object())
            out.push_back(m);
    return out;
}

// A block of the page: a line break, its heading, a line break, its lines and a line break.
void appendBlock(QString &out, const QString &heading, const QStringList &lines)
{
    // Without lines the heading is left out too, so a recording with no tasks shows no empty tasks
    // block.
    if (lines.isEmpty())
        return;
    out += QLatin1Char('\n') + heading + QLatin1Char('\n') + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The key differs by caller: "text" for section points, exam flags and tasks, "point" for gaps.
// The time is taken from the entry's "evidence" in both cases.
QString bullet(const Object &entry, std::string_view key)
{
    return QStringLiteral("• ") + class_notes::_withMinute(textOf(entry, key), textOf(entry, "evidence"));
}

// Builds one source map of a request: the transcript parts, the page's own text and the class
// reference share this shape.
Object source(const QString &id, const QString &title, const QString &text)
{
    Object s;
    s["id"] = json::val(id);
    s["title"] = json::val(title);
    s["text"] = json::val(text);
    return s;
}

} // namespace

namespace class_notes {

QString _withMinute(const QString &text, const QString &evidence)
{
    // If quotedMinute finds 12:30 in the evidence, "Leer el tema" becomes "Leer el tema (12:30)";
    // without a time the text is returned as it came.
    const std::optional<QString> minute = study_tools::quotedMinute(evidence);
    return minute ? text + QStringLiteral(" (") + *minute + QLatin1Char(')') : text;
}

QString _message(std::exception_ptr failure)
{
    // An exception_ptr reveals its type only by being thrown again. Rethrowing a null one is
    // undefined, hence the test; a null failure then drops through to the fallback.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const FormatError &e) {
        return e.message();
    } catch (...) {
        // Any other failure is told in the general sentence below.
    }
    return kFailed;
}

QString classNotesText(const std::vector<Object> &results, bool english, const QString &title)
{
    // Sections go straight into the output as the replies are read, while terms, exam points and
    // tasks are collected across all replies and appended after the loop. A transcript sent in
    // three parts therefore gives three runs of sections but one list of key terms.
    QString out = title + QLatin1Char('\n');
    QStringList terms;
    QSet<QString> seen;
    QStringList exam;
    QStringList tasks;
    for (const Object &result : results) {
        for (const Object *section : mapsOf(result, "sections")) {
            out += QLatin1Char('\n') + textOf(*section, "heading").toUpper() + QLatin1Char('\n');
            for (const Object *point : mapsOf(*section, "points"))
                out += bullet(*point, "text") + QLatin1Char('\n');
        }
        for (const Object *term : mapsOf(result, "keyTerms")) {
            const QString name = textOf(*term, "term");
            // The lower-case form is used just for comparing: if "Mitosis" comes first and
            // "mitosis" later, the page keeps the first spelling and its definition.
            if (seen.contains(name.toLower()))
                continue;
            seen.insert(name.toLower());
            terms << QStringLiteral("• ") + name + QStringLiteral(": ") + textOf(*term, "definition");
        }
        for (const Object *flag : mapsOf(result, "examFlags"))
            exam << bullet(*flag, "text");
        for (const Object *task : mapsOf(result, "tasks"))
            tasks << bullet(*task, "text");
    }
    // These three blocks must stay after the loop, since their lists are complete only once the
    // last reply has been read.
    appendBlock(out, english ? QStringLiteral("KEY TERMS") : QStringLiteral("TÉRMINOS CLAVE"), terms);
    appendBlock(out, english ? QStringLiteral("IMPORTANT FOR THE EXAM") : QStringLiteral("IMPORTANTE PARA EL EXAMEN"),
                exam);
    appendBlock(out, english ? QStringLiteral("TASKS AND DATES") : QStringLiteral("TAREAS Y FECHAS"), tasks);
    out += QLatin1Char('\n');
    out += english ? QStringLiteral("Made with AI from the transcript. Check it against the recording.")
                   : QStringLiteral("Hecho con IA a partir de la transcripción. Revísalo con la grabación.");
    return out;
}

QString referenceText(const NotePage &page, const AudioRecording &recording)
{
    // A stroke's times never decrease: its first and last bound it.
    std::optional<qint64> first;
    // Set together with the first time in the loop below, so testing one of the two is enough
    // before reading both.
    std::optional<qint64> last;
    for (const InkStrokePtr &stroke : page.strokes) {
        // Skipped because front() and back() need at least one time.
        if (stroke->times.empty())
            continue;
        // For the first stroke with times, value_or supplies that stroke's own time, so the bounds
        // start from real data and not from zero.
        first = std::min(first.value_or(stroke->times.front()), stroke->times.front());
        last = std::max(last.value_or(stroke->times.back()), stroke->times.back());
    }
    const std::vector<TranscriptLine> &lines = recording.transcript;
    std::vector<const TranscriptLine *> kept;
    if (first) {
        // A line's startMs counts from the start of the recording, while stroke times are
        // absolute; adding the start puts both on one clock. With a recording begun at 1,000,000
        // and strokes from 1,400,000 to 1,500,000, the window is 1,100,000 to 1,800,000: a line at
        // 90,000 falls outside and one at 120,000 is kept.
        const qint64 start = recording.startedAt.millis();
        for (const TranscriptLine &line : lines) {
            const qint64 moment = start + line.startMs;
            if (moment >= *first - nearMs && moment <= *last + nearMs)
                kept.push_back(&line);
        }
    }
    // Covers both a page without stroke times and a window that caught no line, for example when
    // the page was written on another day.
    if (kept.empty())
        for (const TranscriptLine &line : lines)
            kept.push_back(&line);
    QString out;
    for (const TranscriptLine *line : kept) {
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += QLatin1Char('[') + audio_service::formatAudioTime(line->startMs) + QStringLiteral("] ") + line->text;
        // The check follows the append, so the last line may overshoot: 17,990 units plus a line
        // break and a 40-unit line make 18,031. The cut after the loop brings that back to 18,000,
        // possibly in the middle of the line.
        if (out.size() >= textLimit)
            break;
    }
    out.truncate(textLimit);
    return out;
}

NotePagePtr _insertTextPage(NotesController &controller, Notebook &notebook, const NotePage &page,
                            const QString &title, const QString &text)
{
    // The size is read before the insertion, so in a notebook of three pages fresh receives 4.
    NotePagePtr made = NotePage::fresh(int(notebook.pages.size()) + 1);
    made->title = title;
    made->recognizedText = text;
    made->textUpdatedAt = core::DateTime::now();
    made->paper = page.paper;
    made->paperColor = page.paperColor;
    made->guideColor = page.guideColor;
    made->gridSpacing = page.gridSpacing;
    // Either match is enough: the id still finds the page if the notebook now holds another object
    // for it.
    const auto at = std::find_if(notebook.pages.begin(), notebook.pages.end(),
                                 [&](const NotePagePtr &p) { return p.get() == &page || p->id == page.id; });
    // With the page at index 2 the new one lands at index 3. The end iterator has to be ruled out
    // first, since adding 1 to it is undefined.
    notebook.pages.insert(at == notebook.pages.end() ? notebook.pages.begin() : at + 1, made);
    // Called last, so the controller hears of a page that is already filled in and part of the
    // notebook.
    controller.changed(*made);
    return made;
}

QCoro::Task<NotePagePtr> makeClassNotes(QWidget *context, NotesController *controller, NotebookPtr notebook,
                                        NotePagePtr page, AudioRecording recording, QString label)
{
    QPointer<QWidget> guard(context);
    QPointer<NotesController> owner(controller);
    const QStringList parts = study_tools::transcriptParts(recording.transcript);
    // A recording without transcript ends here silently, before a dialog is opened or a request is
    // sent.
    if (parts.isEmpty() || !guard || !owner)
        co_return NotePagePtr();
    const QString language = controller->library().appLanguage;
    const QString recordingId = recording.id;
    // This lambda is itself a coroutine, and its captures live in the closure rather than in the
    // coroutine's frame, so the closure must outlive the run. It captures copies and no widget.
    std::function<QCoro::Task<std::vector<Object>>()> work = [parts, recordingId, label,
                                                              language]() -> QCoro::Task<std::vector<Object>> {
        std::vector<Object> replies;
        // Waiting for each reply before the next request keeps the replies in transcript order,
        // which classNotesText relies on for the order of sections and for which definition of a
        // term wins. An exception leaves the loop and drops the replies gathered so far.
        for (qsizetype i = 0; i < parts.size(); ++i) {
            Object body;
            // The index makes the ids of the parts distinct: recording "r" gives "r-0", "r-1" and
            // so on.
            body["sources"] = Array{source(recordingId + u'-' + QString::number(i), label, parts[i])};
            body["language"] = json::val(language);
            QCoro::Task<Object> calling = StudyTools::instance()._call(QStringLiteral("notes"), std::move(body));
            replies.push_back(co_await std::move(calling));
        }
        co_return replies;
    };
    std::vector<Object> replies;
    std::exception_ptr failure;
    // (No co_return inside a handler: g++ 12 then destroys the try block's
    // locals a second time as the coroutine ends.)
    try {
        QCoro::Task<std::vector<Object>> running =
            share_flow::withProgress<std::vector<Object>>(context, QStringLiteral("Preparando apuntes…"), work);
        replies = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (guard)
            core::showAppSnack(guard, _message(failure));
        co_return NotePagePtr();
    }
    // The requests may outlast the editor. Without this test the lines below would reach through a
    // destroyed controller.
    if (!guard || !owner)
        co_return NotePagePtr();
    // Read again after the wait, so the title and headings follow the language set now; the one
    // sent with the requests was read before them.
    const bool english = owner->library().appLanguage == QLatin1String("en");
    const QString title = (english ? QStringLiteral("Class notes") : QStringLiteral("Apuntes de clase")) +
                          QStringLiteral(" · ") + label;
    co_return _insertTextPage(*owner, *notebook, *page, title, classNotesText(replies, english, title));
}

QCoro::Task<NotePagePtr> completeNotes(QWidget *context, NotesController *controller, NotebookPtr notebook,
                                       NotePagePtr page, AudioRecording recording)
{
    QPointer<QWidget> guard(context);
    QPointer<NotesController> owner(controller);
    // Text of blanks alone counts as none and is refused before any request.
    const QString text = page->allText().trimmed();
    if (text.isEmpty()) {
        if (guard)
            core::showAppSnack(guard, QStringLiteral("Esta página no tiene texto. Convierte primero tu escritura a "
                                                     "texto desde las opciones de la página."));
        co_return NotePagePtr();
    }
    const QString language = controller->library().appLanguage;
    // Cut to the same limit as the reference, which referenceText has already applied to its own
    // result. The id prefixes tell the two sources apart.
    Object notes = source(QStringLiteral("notes-") + page->id, page->shownTitle(), text.left(textLimit));
    Object reference = source(QStringLiteral("class-") + recording.id, QStringLiteral("Clase"),
                              referenceText(*page, recording));
    // Returns the task of gaps directly, so unlike the work in makeClassNotes this lambda is not a
    // coroutine.
    std::function<QCoro::Task<Object>()> work = [language, notes, reference]() {
        return StudyTools::instance().gaps(language, notes, reference);
    };
    Object reply;
    std::exception_ptr failure;
    try {
        QCoro::Task<Object> running =
            share_flow::withProgress<Object>(context, QStringLiteral("Comparando con la clase…"), work);
        reply = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (guard)
            core::showAppSnack(guard, _message(failure));
        co_return NotePagePtr();
    }
    // Copies of the gaps that name a point; other entries are skipped.
    Array gaps;
    // Rebuilding each gap with these three text keys guarantees that the array holds objects
    // alone. GapsSheet and the loop over the chosen gaps depend on that when they call get_object
    // without a check.
    for (const Object *gap : mapsOf(reply, "gaps")) {
        if (textOf(*gap, "point").isEmpty())
            continue;
        Object copy;
        for (const char *key : {"point", "why", "evidence"})
            copy[key] = json::val(textOf(*gap, key));
        gaps.push_back(std::move(copy));
    }
    if (!guard || !owner)
        co_return NotePagePtr();
    // No gaps is a normal outcome and not a failure: the reply's own notice is shown if it has
    // one, otherwise the general sentence.
    if (gaps.empty()) {
        const QString notice = textOf(reply, "notice");
        core::showAppSnack(guard, notice.isEmpty() ? QStringLiteral("Tus apuntes ya cubren lo importante de la clase.")
                                                   : notice);
        co_return NotePagePtr();
    }
    QCoro::Task<std::optional<Array>> choosing = chooseGaps(guard, std::move(gaps));
    const std::optional<Array> chosen = co_await std::move(choosing);
    // Cancelling, an empty choice and a widget or controller destroyed while the sheet was open
    // all end alike, with no page and no message.
    if (!chosen || chosen->empty() || !guard || !owner)
        co_return NotePagePtr();
    const bool english = owner->library().appLanguage == QLatin1String("en");
    const QString title = (english ? QStringLiteral("What was missing") : QStringLiteral("Lo que faltó")) +
                          QStringLiteral(" · ") + page->shownTitle();
    QStringList lines{title, QString()};
    // The page receives the point and its time; the "why" is shown in the sheet but not written
    // here.
    for (const Value &v : *chosen)
        lines << bullet(v.get_object(), "point");
    lines << QString()
          << (english ? QStringLiteral("Compared with AI against the class recording. Your original notes are unchanged.")
                      : QStringLiteral("Comparado con IA contra la grabación de la clase. Tus apuntes originales no "
                                       "cambian."));
    co_return _insertTextPage(*owner, *notebook, *page, title, lines.join(QLatin1Char('\n')));
}

QCoro::Task<std::optional<Array>> chooseGaps(QWidget *context, Array gaps)
{
    // The builder owns a copy of the gaps. The Array type given to showAppSheet has to match the
    // value GapsSheet passes to closeOverlay.
    std::function<QWidget *(QWidget *)> builder = [gaps](QWidget *) -> QWidget * { return new GapsSheet(gaps); };
    QCoro::Task<std::optional<Array>> sheet = core::showAppSheet<Array>(context, std::move(builder));
    co_return co_await std::move(sheet);
}

} // namespace class_notes

// ---- the gaps sheet -------------------------------------------------------------------

namespace {

// A gap's row: its point over its reason and time, with a tick box.
class GapRow : public KitWidget {
public:
    // The tick box is handed in because GapsSheet connects it to its own toggle and later finds it
    // by name; the row just places it at the right.
    GapRow(const Object &gap, TickBox *tick)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 4, 8);
        row->setSpacing(8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new shell_parts::PlainText(textOf(gap, "point"), AppType::bodyMedium()));
        QString detail = textOf(gap, "why");
        if (const std::optional<QString> minute = study_tools::quotedMinute(textOf(gap, "evidence")))
            detail += QStringLiteral(" · ") + *minute;
        if (!detail.isEmpty()) {
            auto *sub = new shell_parts::PlainText(detail, AppType::bodySmall(), Qt::AlignLeft, ColorRole::inkSoft);
            sub->setObjectName(QStringLiteral("gap-detail"));
            texts->addWidget(sub);
        }
        row->addLayout(texts, 1);
        row->addWidget(tick, 0, Qt::AlignVCenter);
    }
};

} // namespace

// Positions in gaps identify a gap everywhere: in _selected, in the object names and in toggle.
// They stay valid because gaps is const after construction. Entries must be objects, as the rows
// read them with get_object.
GapsSheet::GapsSheet(Array found, QWidget *parent) : KitWidget(parent), gaps(std::move(found))
{
    setObjectName(QStringLiteral("gaps-sheet"));
    for (int i = 0; i < int(gaps.size()); ++i)
        _selected.insert(i);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 12);
    column->setSpacing(0);
    auto *header = new SectionHeader(QStringLiteral("Lo que faltó en tus apuntes"));
    header->setContentsMargins(12, 0, 12, 0);
    column->addWidget(header);
    auto *note = new AppText(QStringLiteral("Elige qué agregar. Se crea una página nueva; tus apuntes no cambian."),
                             AppType::bodySmall());
    note->setColorRole(ColorRole::inkSoft);
    auto *noteRow = new QHBoxLayout;
    noteRow->setContentsMargins(12, 4, 12, 8);
    noteRow->addWidget(note);
    column->addLayout(noteRow);

    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (int i = 0; i < int(gaps.size()); ++i) {
        const Object &gap = gaps[size_t(i)].get_object();
        // The box and the row around it both lead to toggle, so the state changes in one place
        // whichever is pressed.
        auto *tick = new TickBox(TickState::ticked, [this, i] { toggle(i); });
        tick->setObjectName(QStringLiteral("gap-tick-%1").arg(i));
        tick->setFocusPolicy(Qt::NoFocus); // the row takes the keyboard focus
        auto *row = new Pressable(new GapRow(gap, tick));
        row->setObjectName(QStringLiteral("gap-row-%1").arg(i));
        row->setPressedScale(1);
        row->setHoverTint(ColorRole::ink, 12);
        row->setSemanticLabel(textOf(gap, "point"));
        row->setOnTap([this, i] { toggle(i); });
        rows->addWidget(row);
    }
    rows->addStretch();
    column->addWidget(panel::listScrollArea(list, 360), 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 12, 12, 0);
    buttons->setSpacing(12);
    auto *cancel = new AppButton(QStringLiteral("Cancelar"), [this] { core::closeOverlay(this); },
                                 AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("gaps-cancel"));
    buttons->addWidget(cancel);
    buttons->addStretch();
    // Created without an action; _sync supplies it according to the selection.
    auto *add = new AppButton(AppButton::Fields{QStringLiteral("Agregar en una página nueva"), {}, QStringLiteral("add")});
    add->setObjectName(QStringLiteral("gaps-add"));
    buttons->addWidget(add);
    column->addLayout(buttons);
    // Has to come after the rows and buttons exist, since _sync looks them up by object name.
    _sync();
}

void GapsSheet::toggle(int position)
{
    if (_selected.contains(position))
        _selected.remove(position);
    else
        _selected.insert(position);
    _sync();
}

Array GapsSheet::chosen() const
{
    Array out;
    // Walks the gaps and not the set, because a QSet has no order. With three gaps and position 1
    // unticked, the result is gaps 0 and 2.
    for (int i = 0; i < int(gaps.size()); ++i)
        if (_selected.contains(i))
            out.push_back(gaps[size_t(i)]);
    return out;
}

// Brings ticks, spoken selection state and the add button in line with _selected; it runs after
// construction and after each toggle.
void GapsSheet::_sync()
{
    for (int i = 0; i < int(gaps.size()); ++i) {
        const bool on = _selected.contains(i);
        if (auto *tick = findChild<TickBox *>(QStringLiteral("gap-tick-%1").arg(i)))
            tick->setState(on ? TickState::ticked : TickState::clear);
        if (auto *row = findChild<Pressable *>(QStringLiteral("gap-row-%1").arg(i)))
            row->setSemanticSelected(on);
    }
    // With nothing selected the button gets an empty callback, so the sheet cannot be closed
    // through it with an empty list. Otherwise chosen() is evaluated at the press, not when the
    // callback is set.
    if (auto *add = findChild<AppButton *>(QStringLiteral("gaps-add")))
        add->setOnPressed(_selected.isEmpty() ? std::function<void()>()
                                              : std::function<void()>([this] { core::closeOverlay(this, chosen()); }));
}
