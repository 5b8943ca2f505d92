/*
 * Shows the planned exams as cards sorted by date, and lets the user add, edit, rehearse, review
 * or trash them. An edit works on a draft shared by the sheet's widgets; the library changes only
 * once the sheet closes with true and the draft is written back in one controller change. The
 * controller's updated signal schedules a rebuild of the section, which makes new cards from the
 * daily review's index. A card may therefore go while a popup, sheet or dialog is open, so the
 * callbacks and coroutines that need it later hold guarded pointers and check them after waiting.
 */
#include "screens/study/exam_plans.h"

#include "app_language.h"
#include "controller.h"
#include "core/json_read.h"
#include "screens/library/notebook_tree_checklist.h"
#include "screens/screens.h"
#include "screens/home/shell_parts.h"
#include "screens/study/daily_review.h"
#include "study/spaced_review.h"
#include "screens/study/study_session.h"
#include "trash.h"
#include "screens/trash/trash_screen.h"
#include "ui/app_type.h"
#include "ui/components/anchored_popup.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/elided_label.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/linear_progress.h"
#include "ui/components/menu_row.h"
#include "ui/components/pressable.h"
#include "ui/components/section_header.h"
#include "ui/components/text_button.h"
#include "ui/components/tick_box.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <memory>

using core::DateTime;

namespace {

// The sheet's working values, shared by its views while it is open.
struct Draft {
    // The text as typed; it is trimmed when it is checked and again when it is stored, not here.
    QString name;
    QDate date;
    // Holds the same ids as notebookOrder once syncOrder has run; this one answers "is it ticked",
    // the list gives the order that gets stored.
    QSet<QString> notebooks; // the checklist's ticked set
    QStringList notebookOrder; // the same ids in the order they were chosen
    QStringList groups;
    QString error;
    // Taken once when the draft is made, so the calendar's range stays put if the sheet is open
    // past midnight.
    QDate today;
};

// Brings the chosen order in line with the ticked set: ids that left go,
// new ones follow in library order.
void syncOrder(Draft &draft, const Library &library)
{
    // Drops the unticked ids without disturbing the order of the rest. With the order [C, A], the
    // ticks {A, B, D} and a library listing A, B, C, D, this leaves [A] and the next loop makes it
    // [A, B, D].
    draft.notebookOrder.erase(std::remove_if(draft.notebookOrder.begin(), draft.notebookOrder.end(),
                                             [&](const QString &id) { return !draft.notebooks.contains(id); }),
                              draft.notebookOrder.end());
    for (const NotebookPtr &nb : library.notebooks)
        if (draft.notebooks.contains(nb->id) && !draft.notebookOrder.contains(nb->id))
            draft.notebookOrder << nb->id;
    // Ticked ids of notebooks the library no longer has keep their place.
    for (const QString &id : draft.notebooks)
        if (!draft.notebookOrder.contains(id))
            draft.notebookOrder << id;
}

QLocale uiLocale()
{
    // Any language value other than "en" gets the Spanish calendar.
    return app_language::appLanguage().value() == QLatin1String("en") ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                                      : QLocale(QLocale::Spanish, QLocale::Spain);
}

// A calendar in a dialog; none when cancelled.
QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate initial, QDate first, QDate last)
{
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("exam-date-calendar"));
    calendar->setLocale(uiLocale());
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setMinimumDate(first);
    calendar->setMaximumDate(last);
    calendar->setSelectedDate(initial);
    // The colours are read once here, so the calendar keeps them for as long as this dialog is
    // open.
    const AppColors c = AppColorContext::colors(context);
    calendar->setStyleSheet(QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }"
                                           "QCalendarWidget QToolButton { color: %2; font-weight: 600; }"
                                           "QCalendarWidget QAbstractItemView { background: %1; color: %2;"
                                           " selection-background-color: %3; selection-color: %4; }")
                                .arg(c.surface.name(), c.ink.name(), c.accent.name(), c.onAccent.name()));
    // The dialog takes its content's height: the calendar's whole month shows.
    auto *holder = new QWidget;
    auto *hl = panel::column(holder, 0);
    calendar->setMinimumSize(320, 300);
    hl->addWidget(calendar);
    auto *cancel = new TextButton(QStringLiteral("Cancelar"), {});
    cancel->setObjectName(QStringLiteral("exam-date-cancel"));
    // Closes without a value, so the awaiting code gets an empty optional and can tell a cancel
    // from a picked date.
    cancel->setOnPressed([cancel] { core::closeOverlay(cancel); });
    auto *ok = new AppButton(QStringLiteral("Aceptar"), {});
    ok->setObjectName(QStringLiteral("exam-date-ok"));
    QPointer<QCalendarWidget> cal(calendar);
    // The value handed over must be a QDate, the type showAppDialog is asked for below. The
    // calendar is a separate widget from the button, hence the guarded pointer.
    ok->setOnPressed([ok, cal] {
        if (cal)
            core::closeOverlay(ok, cal->selectedDate());
    });
    auto *dialog = new AppDialog(QStringLiteral("Fecha"), holder, {cancel, ok});
    dialog->setObjectName(QStringLiteral("exam-date-picker"));
    QCoro::Task<std::optional<QDate>> picking = core::showAppDialog<QDate>(context, dialog);
    co_return co_await std::move(picking);
}

} // namespace

namespace exam_plans {

QString _countdownText(int daysLeft)
{
    // Days are counted from today to the exam: -1 gives "Ya pasó", 0 "Es hoy", 1 "Es mañana", 14
    // "Faltan 14 días". The singular case is taken before the plural text, so "Faltan 1 días"
    // can't appear.
    if (daysLeft < 0)
        return QStringLiteral("Ya pasó");
    if (daysLeft == 0)
        return QStringLiteral("Es hoy");
    if (daysLeft == 1)
        return QStringLiteral("Es mañana");
    return QStringLiteral("Faltan %1 días").arg(daysLeft);
}

// The finished Spanish sentence, number included, is what goes to the translation, so a change of
// wording in _countdownText changes the text that has to be recognised there.
QString examCountdown(QObject *context, int daysLeft) { return app_language::tr(context, _countdownText(daysLeft)); }

// Today itself can be chosen, which matches the "Es hoy" case of the countdown.
QDate _firstPickable(QDate today) { return today; }
QDate _lastPickable(QDate today)
{
    // 29 February two years on does not exist: the range then runs to the day after 28 February.
    const QDate last = today.addYears(2);
    // addYears moves a missing 29 February back to the 28th, and the differing day number reveals
    // it: from 29 February 2024 it yields 28 February 2026, and the range ends on 1 March 2026. On
    // other dates the day numbers agree and the date stands.
    return last.day() == today.day() ? last : last.addDays(1);
}

namespace {

// The draft of a plan: its own values when one is edited, else an empty name
// and a date two weeks from today.
std::shared_ptr<Draft> draftOf(const std::optional<ExamPlan> &exam)
{
    // Shared ownership, because the sheet's callbacks, the date coroutine and editExam all hold
    // the draft and end at different times.
    auto draft = std::make_shared<Draft>();
    draft->today = DateTime::now().date();
    draft->name = exam ? exam->title : QString();
    // A plan being edited keeps its own date even when that has passed; a new one made on 1 March
    // starts at 15 March.
    draft->date = exam ? exam->date.date() : draft->today.addDays(14);
    if (exam) {
        // The set and the list are filled together, so they start with the same ids. An id stored
        // twice is taken once, at its first place.
        for (const QString &id : exam->notebookIds) {
            if (!draft->notebooks.contains(id)) {
                draft->notebooks.insert(id);
                draft->notebookOrder << id;
            }
        }
        for (const QString &id : exam->groupIds)
            if (!draft->groups.contains(id))
                draft->groups << id;
    }
    return draft;
}

// The date row: tapping it opens the calendar, and the date picked shows.
Pressable *dateRow(const std::shared_ptr<Draft> &draft)
{
    auto *dateFace = new QWidget;
    // Lets clicks on the icon and texts fall through to the Pressable around them, which is what
    // opens the calendar.
    dateFace->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *dr = panel::row(dateFace, 12);
    dr->setContentsMargins(12, 10, 12, 10);
    dr->addWidget(new shell_parts::IconView(QStringLiteral("calendar_today"), 24, ColorRole::accent));
    dr->addWidget(new AppText(QStringLiteral("Fecha"), AppType::labelLarge()));
    auto *dateText = new ElidedLabel(app_language::fullDate(draft->date), AppType::bodyMedium(), ColorRole::inkSoft);
    dateText->setObjectName(QStringLiteral("exam-date-text"));
    dr->addWidget(dateText, 1, Qt::AlignRight | Qt::AlignVCenter);
    auto *date = new Pressable(dateFace);
    date->setObjectName(QStringLiteral("exam-date"));
    date->setHoverTint(ColorRole::ink, 12);
    QPointer<Pressable> dateGuard(date);
    QPointer<ElidedLabel> dateLabel(dateText);
    date->setOnTap([draft, dateGuard, dateLabel] {
        if (!dateGuard)
            return;
        const QDate first = _firstPickable(draft->today);
        // A past exam date lies before the calendar's range, so the calendar opens on today
        // instead. With an exam on 3 May and today 10 May it opens on the 10th, while the draft
        // keeps the 3rd unless a date is accepted.
        const QDate initial = draft->date < first ? first : draft->date;
        // The lambda captures nothing and takes what it needs as parameters: those are copied into
        // the coroutine's frame, whereas captures would live in the lambda object, which is gone
        // once the tap handler returns while the calendar is still open.
        auto pick = [](QWidget *context, std::shared_ptr<Draft> d, QDate initial, QDate first,
                       QPointer<ElidedLabel> label) -> QCoro::Task<void> {
            QCoro::Task<std::optional<QDate>> picking = pickDate(context, initial, first, _lastPickable(first));
            const std::optional<QDate> picked = co_await std::move(picking);
            if (!picked)
                co_return;
            // The draft is written even if the label has gone meanwhile; the coroutine holds its
            // own share of it.
            d->date = *picked;
            if (label)
                label->setText(app_language::fullDate(*picked));
        };
        (void)pick(dateGuard, draft, initial, first, dateLabel);
    });
    return date;
}

// One study group's row, ticked as a whole like the notebooks of the checklist.
Pressable *groupRow(const std::shared_ptr<Draft> &draft, const StudyGroup &group)
{
    // Copied, since the callback below outlives this call and the group is a reference into the
    // library's list, which may change while the sheet is open.
    const QString id = group.id;
    auto *face = new QWidget;
    face->setFixedHeight(48);
    auto *gl = panel::row(face, 8);
    gl->setContentsMargins(12, 0, 0, 0);
    gl->addWidget(new shell_parts::IconView(QStringLiteral("groups"), 24, ColorRole::inkSoft));
    gl->addWidget(new ElidedLabel(group.title, AppType::bodyMedium()), 1);
    auto *tick = new TickBox(draft->groups.contains(id) ? TickState::ticked : TickState::clear, {});
    tick->setObjectName(QStringLiteral("exam-group-tick"));
    tick->setFocusPolicy(Qt::NoFocus); // the row takes the keyboard focus
    gl->addWidget(tick);
    auto *gRow = new Pressable(face);
    gRow->setObjectName(QStringLiteral("exam-group-") + id);
    gRow->setPressedScale(1);
    gRow->setSemanticLabel(group.title);
    QPointer<TickBox> tickGuard(tick);
    QPointer<Pressable> rowGuard(gRow);
    // One function serves both the tick box and the row, so a tap on either goes through the
    // draft. The draft is changed first and the widgets then follow it; removeAll also clears an
    // id that was present more than once.
    const std::function<void()> toggle = [draft, id, tickGuard, rowGuard] {
        if (draft->groups.contains(id))
            draft->groups.removeAll(id);
        else
            draft->groups << id;
        const bool ticked = draft->groups.contains(id);
        if (tickGuard)
            tickGuard->setState(ticked ? TickState::ticked : TickState::clear);
        if (rowGuard)
            rowGuard->setSemanticSelected(ticked);
    };
    tick->setOnTap(toggle);
    gRow->setOnTap(toggle);
    // Sets the state the row opens with; toggle updates it from then on.
    gRow->setSemanticSelected(draft->groups.contains(id));
    return gRow;
}

// The sheet's foot: the box where a refusal shows, then "Cancelar" and
// "Guardar examen", which closes the sheet only when the draft has a name and
// something to review.
void addSheetButtons(QVBoxLayout *l, const std::shared_ptr<Draft> &draft)
{
    auto *errorBox = new QWidget;
    errorBox->setObjectName(QStringLiteral("exam-error-box"));
    auto *el = panel::column(errorBox, 0);
    l->addWidget(errorBox);
    errorBox->hide();

    auto *buttons = new QWidget;
    auto *bl = panel::row(buttons, 12);
    auto *cancel = new AppButton(QStringLiteral("Cancelar"), {}, AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("exam-cancel"));
    // Closes with false. Leaving the sheet with no value at all has the same effect, because
    // editExam stores only on true.
    cancel->setOnPressed([cancel] { core::closeOverlay(cancel, false); });
    auto *save = new AppButton(QStringLiteral("Guardar examen"), {});
    save->setObjectName(QStringLiteral("exam-save"));
    QPointer<QWidget> errorGuard(errorBox);
    // The name is checked before the material, so one message shows at a time, and a name of
    // blanks counts as empty. A draft with groups but no notebooks passes.
    save->setOnPressed([save, draft, errorGuard, el] {
        QString error;
        if (draft->name.trimmed().isEmpty())
            error = QStringLiteral("Escribe un nombre para el examen.");
        else if (draft->notebooks.isEmpty() && draft->groups.isEmpty())
            error = QStringLiteral("Elige al menos un cuaderno o grupo.");
        if (error.isEmpty()) {
            // Only reports the decision; editExam writes the draft to the library after the sheet
            // has closed.
            core::closeOverlay(save, true);
            return;
        }
        draft->error = error;
        // This check also covers el, a plain pointer to the layout that belongs to the error box
        // and goes with it.
        if (!errorGuard)
            return;
        // Deleting a layout item leaves its widget alive, so both are deleted. Without this, a
        // second refused save would show its message below the first.
        while (QLayoutItem *item = el->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto *message = new InlineMessage(error, MessageTone::error);
        message->setObjectName(QStringLiteral("exam-error"));
        el->addWidget(message);
        errorGuard->show();
    });
    bl->addStretch(1);
    bl->addWidget(cancel);
    bl->addWidget(save);
    l->addWidget(buttons);
}

// The sheet: title, name, date, the notebooks and groups the exam covers, and
// its buttons.
QWidget *examSheet(const std::shared_ptr<Draft> &draft, bool editing, NotesController *ctl)
{
    const Library &lib = ctl->library();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("exam-sheet"));
    auto *l = panel::column(content, 16);
    auto *title = new AppText(editing ? QStringLiteral("Editar examen") : QStringLiteral("Nuevo examen"),
                              AppType::title());
    title->setObjectName(QStringLiteral("exam-sheet-title"));
    l->addWidget(title);

    AppTextField::Fields nameFields;
    nameFields.label = QStringLiteral("Nombre del examen");
    nameFields.hint = QStringLiteral("Ej. Parcial de Cálculo");
    nameFields.maxLength = 80;
    // Each change of the text goes straight to the draft, so saving need not read the field.
    nameFields.onChanged = [draft](const QString &text) { draft->name = text; };
    auto *name = new AppTextField(nameFields);
    name->setObjectName(QStringLiteral("exam-name"));
    name->setText(draft->name);
    l->addWidget(name);

    l->addWidget(dateRow(draft));

    auto *what = new AppText(QStringLiteral("¿Qué entra en el examen?"), AppType::labelLarge());
    l->addWidget(what);
    // The library is asked for again at each change of the ticks, so newly ticked notebooks are
    // placed by its order at that moment and not by the one the sheet opened with.
    auto *checklist = new NotebookTreeChecklist(lib, draft->notebooks, [draft, ctl] { syncOrder(*draft, ctl->library()); });
    checklist->setObjectName(QStringLiteral("exam-notebooks"));
    l->addWidget(checklist);
    for (const StudyGroup &group : lib.studyGroups)
        l->addWidget(groupRow(draft, group));

    addSheetButtons(l, draft);
    return content;
}

// Writes a saved draft into the library: into the plan edited (unless it has
// gone meanwhile), else into a new plan.
void storeExam(NotesController &controller, const Draft &draft, const std::optional<ExamPlan> &exam)
{
    const std::vector<ExamPlan> &plans = controller.library().examPlans;
    // Must come before the change: the find_if below dereferences its result without comparing it
    // to the end, so it relies on the plan being there. Returning here also avoids registering a
    // change that does nothing, and an edit does not bring back a plan deleted while the sheet was
    // open.
    const bool gone = exam && std::none_of(plans.begin(), plans.end(), [&](const ExamPlan &p) { return p.id == exam->id; });
    if (gone)
        return;
    controller.changeOutsidePages([&](Library &lib) {
        ExamPlan *plan = nullptr;
        if (exam) {
            plan = &*std::find_if(lib.examPlans.begin(), lib.examPlans.end(),
                                  [&](const ExamPlan &p) { return p.id == exam->id; });
        } else {
            ExamPlan fresh;
            fresh.date = DateTime::fromLocal(draft.date);
            lib.examPlans.push_back(fresh);
            // The pointer is taken after push_back, which may move the vector's elements, and
            // nothing is added after it.
            plan = &lib.examPlans.back();
        }
        // New and edited plans share these four assignments. Fields of an edited plan not named
        // here keep their values, since the plan is changed in place and not replaced.
        plan->title = draft.name.trimmed();
        plan->date = DateTime::fromLocal(draft.date);
        plan->notebookIds = draft.notebookOrder;
        plan->groupIds = draft.groups;
    });
}

} // namespace

// The plan is taken by value so that it lasts through the waits. The controller is held by
// reference and must outlive the whole task. Passing no plan means a new one.
QCoro::Task<void> editExam(QWidget *context, NotesController &controller, std::optional<ExamPlan> exam)
{
    const std::shared_ptr<Draft> draft = draftOf(exam);
    const bool editing = exam.has_value();
    NotesController *ctl = &controller;
    std::function<QWidget *(QWidget *)> build = [draft, editing, ctl](QWidget *) { return examSheet(draft, editing, ctl); };
    QCoro::Task<std::optional<bool>> sheet = core::showAppSheet<bool>(context, build);
    const std::optional<bool> saved = co_await std::move(sheet);
    // An empty result, from a sheet closed without a value, counts as not saved.
    if (saved.value_or(false))
        storeExam(controller, *draft, exam);
    // The sheet's text field is let go by then.
    QCoro::Task<> waiting = QCoro::sleepFor(std::chrono::milliseconds(300));
    // The task ends about 300 ms after the sheet's result arrives, saved or not, so its end is
    // later than the moment the library changed.
    co_await std::move(waiting);
}

} // namespace exam_plans

// ---- ExamPlansSection ---------------------------------------------------------------

ExamPlansSection::ExamPlansSection(NotesController &controller, QWidget *parent)
    : RebuiltSection(parent), _controller(controller)
{
    setObjectName(QStringLiteral("exam-plans"));
    // Having this object as the receiver ends the connection when the section is destroyed.
    connect(&_controller, &NotesController::updated, this, &ExamPlansSection::scheduleRefresh);
    refresh();
}

QWidget *ExamPlansSection::build()
{
    auto *content = new QWidget;
    auto *l = panel::column(content, 12);
    const Library &library = _controller.library();
    // A copy, so that sorting for display leaves the library's own order alone.
    std::vector<ExamPlan> plans = library.examPlans;
    // Compares days without the time, and being stable it keeps exams of the same day in library
    // order. The earliest date comes first, so exams already past stand above the coming ones.
    std::stable_sort(plans.begin(), plans.end(),
                     [](const ExamPlan &a, const ExamPlan &b) { return a.date.date() < b.date.date(); });
    QPointer<ExamPlansSection> self(this);
    auto *header = new SectionHeader(QStringLiteral("Próximos exámenes"), QString(), QStringLiteral("Nuevo examen"), [self] {
        if (self)
            (void)exam_plans::editExam(self, self->_controller);
    });
    header->setObjectName(QStringLiteral("exam-plans-header"));
    l->addWidget(header);
    if (plans.empty()) {
        auto *none = new AppText(
            QStringLiteral("Agrega la fecha de tu próximo examen y repartimos el repaso entre los días que faltan."),
            AppType::bodyMedium());
        none->setColorRole(ColorRole::inkSoft);
        none->setObjectName(QStringLiteral("exam-plans-empty"));
        l->addWidget(none);
    } else {
        // The reference holds until the next library change. The cards may take it because their
        // constructor reads it at once and doesn't keep it.
        const ReviewIndex &index = daily_review::reviewIndex(_controller);
        for (const ExamPlan &plan : plans)
            l->addWidget(new _ExamCard(_controller, plan, index));
    }
    return content;
}

// ---- _ExamCard ---------------------------------------------------------------------------

_ExamCard::_ExamCard(NotesController &controller, ExamPlan exam, const ReviewIndex &index, QWidget *parent)
    : KitWidget(parent), _controller(controller), _exam(std::move(exam))
{
    setObjectName(QStringLiteral("exam-card"));
    const Library &library = _controller.library();
    // One moment for both the days left and the due cards, so the two can't fall on different
    // sides of midnight.
    const DateTime now = DateTime::now();
    const int days = _exam.daysLeft(now);
    const ReviewIndex::Coverage coverage = index.coverage(_exam);
    _examCards = coverage.cards;
    _seen = coverage.seen;
    // A past exam has nothing due, which leaves "Repasar" without an action; on the exam day
    // itself, with 0 days left, cards still count.
    _due = days >= 0 ? int(spaced_review::dueForExam(index, _exam, now).size()) : 0;
    // The mock exam draws on the covered sets where they lie, copying only the questions drawn.
    study_session::ReviewOptions options;
    options.random = true;
    options.shuffleOptions = true;
    // A mock exam asks at most 20 questions, however much material the plan covers.
    options.limit = 20;
    options.takes = [this](const json::Object &set) { return _exam.covers(set); };
    // Has to live as long as the list returned by reviewedSets, which may be a reference to this
    // very array.
    json::Array storage;
    // Drawn once per card: pressing "Simulacro" again on the same card starts from the same
    // questions, and a rebuilt section draws anew.
    _questions = study_session::reviewQuestions(daily_review::reviewedSets(library, storage), options);

    auto *inner = new QWidget;
    auto *l = panel::column(inner, 12);
    auto *top = new QWidget;
    auto *tr = panel::row(top, 12);
    tr->addWidget(new shell_parts::IconView(QStringLiteral("event_note"), 28, ColorRole::accent), 0, Qt::AlignTop);
    auto *texts = new QWidget;
    auto *tl = panel::column(texts, 2);
    auto *title = new ElidedLabel(_exam.title, AppType::titleMedium());
    title->setObjectName(QStringLiteral("exam-card-title"));
    tl->addWidget(title);
    auto *when = new ElidedLabel(app_language::shortDate(_exam.date.date()) + QStringLiteral(" · ")
                                     + exam_plans::examCountdown(this, days),
                                 AppType::bodySmall(), days < 0 ? ColorRole::inkSoft : ColorRole::accent);
    when->setObjectName(QStringLiteral("exam-card-when"));
    tl->addWidget(when);
    tr->addWidget(texts, 1);
    QPointer<_ExamCard> self(this);
    auto *menu = new IconButton(QStringLiteral("more_vert"), QStringLiteral("Opciones del examen"), [self] {
        if (self)
            (void)self->_menu();
    });
    menu->setObjectName(QStringLiteral("exam-card-menu"));
    // Kept because _menu needs it later as the anchor of its popup.
    _menuButton = menu;
    tr->addWidget(menu, 0, Qt::AlignTop);
    l->addWidget(top);

    if (_examCards > 0) {
        // The branch rules out a division by zero, and the cast keeps the fraction: 5 seen of 20
        // gives 0.25, where whole numbers would give 0.
        auto *progress = new LinearProgress(double(_seen) / _examCards);
        progress->setObjectName(QStringLiteral("exam-card-progress"));
        l->addWidget(progress);
        auto *line = new AppText(QStringLiteral("%1 de %2 preguntas vistas · %3 para hoy").arg(_seen).arg(_examCards).arg(_due),
                                 AppType::bodySmall());
        line->setColorRole(ColorRole::inkSoft);
        line->setObjectName(QStringLiteral("exam-card-counts"));
        l->addWidget(line);
    } else {
        auto *none = new AppText(
            QStringLiteral("Todavía no hay cuestionarios ni fichas de este material. Prepáralos en Estudio."),
            AppType::bodySmall());
        none->setColorRole(ColorRole::inkSoft);
        none->setObjectName(QStringLiteral("exam-card-none"));
        l->addWidget(none);
    }

    auto *buttons = new QWidget;
    auto *bl = panel::row(buttons, 12);
    // With nothing due the button gets an empty function instead of an action. The count is the
    // one from when the card was built, not from the press.
    auto *review = new AppButton(QStringLiteral("Repasar"), _due > 0 ? std::function<void()>([self] {
        if (!self)
            return;
        // The widget may have no navigator above it, and then the press does nothing. The plan
        // given to the screen restricts its queue to this exam.
        if (core::Navigator *navigator = core::Navigator::of(self))
            navigator->pushRoute(new DailyReviewScreen(self->_controller, self->_exam));
    })
                                                                       : std::function<void()>());
    review->setObjectName(QStringLiteral("exam-card-review"));
    bl->addWidget(review);
    // Depends on the questions drawn and not on what is due, so a past exam can still be rehearsed
    // when its material has questions.
    auto *mock = new AppButton(QStringLiteral("Simulacro"), !_questions.empty() ? std::function<void()>([self] {
        if (!self)
            return;
        if (core::Navigator *navigator = core::Navigator::of(self))
            navigator->pushRoute(new StudySessionScreen(self->_controller, self->_questions));
    })
                                                                                : std::function<void()>(),
                               AppButtonVariant::tonal);
    mock->setObjectName(QStringLiteral("exam-card-mock"));
    bl->addWidget(mock);
    bl->addStretch(1);
    l->addWidget(buttons);

    auto *card = new AppCard(inner, {}, _exam.title);
    auto *outer = panel::column(this, 0);
    outer->addWidget(card);
}

QCoro::Task<void> _ExamCard::_menu()
{
    QPointer<_ExamCard> self(this);
    QCoro::Task<std::optional<QString>> choosing =
        AnchoredPopup::showAt<QString>(_menuButton, [](QWidget *popup) -> QWidget * {
            auto *content = new QWidget;
            content->setObjectName(QStringLiteral("exam-card-actions"));
            content->setMinimumWidth(220);
            auto *l = panel::column(content, 0);
            const std::pair<const char *, const char *> entries[] = {{"edit", "Editar"}, {"delete", "Eliminar examen"}};
            for (const auto &[key, label] : entries) {
                // The same key is the popup's result, the end of the row's object name and the
                // choice of icon and colour, so renaming one here also means changing the
                // comparisons after the popup closes.
                const QString value = QLatin1String(key);
                auto *item = new MenuRow(value == QLatin1String("edit") ? QStringLiteral("edit") : QStringLiteral("delete"),
                                         QString::fromUtf8(label), {},
                                         value == QLatin1String("delete") ? ColorRole::danger : ColorRole::ink);
                item->setObjectName(QStringLiteral("exam-card-") + value);
                QPointer<QWidget> popupGuard(popup);
                // The cast isn't checked at run time: it relies on the widget handed to this
                // builder being the popup itself.
                item->setOnTap([popupGuard, value] {
                    if (popupGuard)
                        static_cast<AnchoredPopup *>(popupGuard.data())->close(value);
                });
                l->addWidget(item);
            }
            return content;
        });
    const std::optional<QString> chosen = co_await std::move(choosing);
    // An empty choice means the popup was closed without picking a row. The card is checked as
    // well, since a refresh may have replaced it while the popup was open.
    if (!self || !chosen)
        co_return;
    if (*chosen == QLatin1String("edit")) {
        QCoro::Task<void> editing = exam_plans::editExam(self, self->_controller, self->_exam);
        // Storing the edit can lead to this card being replaced, so nothing after this wait may
        // touch its members.
        co_await std::move(editing);
    } else if (*chosen == QLatin1String("delete")) {
        QCoro::Task<void> deleting = self->_delete();
        co_await std::move(deleting);
    }
}

QCoro::Task<void> _ExamCard::_delete()
{
    QPointer<_ExamCard> self(this);
    NotesController &controller = _controller;
    // Copied to the frame because trashing the plan changes the library, and the card with its
    // _exam may go as a result.
    const ExamPlan plan = _exam;
    QCoro::Task<bool> asking = screens::confirmDelete(
        this, QStringLiteral("¿Eliminar «") + plan.title + QStringLiteral("»?"),
        QStringLiteral("Tus preguntas y su progreso se conservan. El examen irá a la papelera."));
    const bool confirmed = co_await std::move(asking);
    // A refusal leaves the plan as it is, and so does a card that vanished during the question,
    // even if the answer was yes.
    if (!confirmed || !self)
        co_return;
    // Fetched before trashing, while the card surely exists. The window outlasts a rebuild of the
    // section, so the notice afterwards has a widget to attach to.
    QWidget *context = self->window();
    const std::optional<json::Object> entry = Trash::trashExam(controller, plan);
    trash_screen::showTrashed(context, controller, entry);
}
