/*
 * Runs the dialogs that create, rename, edit and delete study groups. Each flow is a coroutine
 * that waits for a sheet or question, stops if the user backs out, and then hands the change to
 * the controller or the trash. The screen can be destroyed during a wait, so the flows hold a
 * QPointer to it and test that pointer before touching members again. When a change concerns the
 * group now shown as the source, the source is chosen again or cleared.
 */
#include "screens/study/study_screen.h"

#include "screens/account/account_parts.h"
#include "app_language.h"
#include "controller.h"
#include "screens/library/notebook_tree_checklist.h"
#include "screens/screens.h"
#include "screens/study/study_screen_parts.h"
#include "trash.h"
#include "screens/trash/trash_screen.h"
#include "ui/components/app_button.h"
#include "ui/components/section_header.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"

#include <QPointer>
#include <QVBoxLayout>

// ---- groups ----

QCoro::Task<void> StudyScreen::_newStudyGroup()
{
    QPointer<StudyScreen> self(this);
    QCoro::Task<std::optional<QString>> asking =
        screens::editTitle(this, QStringLiteral("Nuevo grupo de estudio"), QString());
    const std::optional<QString> name = co_await std::move(asking);
    if (!name || !self)
        co_return;
    // An empty choice ends the flow as a cancel does, so a new group starts with at least one
    // notebook.
    QCoro::Task<std::optional<QSet<QString>>> picking = _pickNotebooks(QStringLiteral("Elige los cuadernos"), {});
    const std::optional<QSet<QString>> ids = co_await std::move(picking);
    if (!ids || ids->isEmpty() || !self)
        co_return;
    // A QSet has no stable order, so the ids are read back in library order.
    QStringList ordered;
    for (const NotebookPtr &n : _controller.library().notebooks)
        if (ids->contains(n->id))
            ordered.append(n->id);
    const StudyGroup group = _controller.addStudyGroup(*name, ordered);
    _choose(_sourceOfGroup(group.id));
}

// Gives the saved set, or nullopt when the sheet closes without Guardar. After the wait it touches
// no member, so it needs no guard of its own; its callers test whether the screen still lives.
QCoro::Task<std::optional<QSet<QString>>> StudyScreen::_pickNotebooks(QString title, QSet<QString> initial)
{
    // The sheet's builder and this coroutine share one set, which therefore outlives the sheet and
    // can be read after it closes.
    auto edited = std::make_shared<QSet<QString>>(initial);
    const Library *library = &_controller.library();
    std::function<QWidget *(QWidget *)> build = [title, edited, library](QWidget *) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("study-pick-notebooks"));
        auto *column = panel::column(content, 12);
        column->addWidget(new SectionHeader(title));
        auto *list = new NotebookTreeChecklist(*library, *edited, [] {});
        list->setObjectName(QStringLiteral("study-pick-list"));
        column->addWidget(list);
        auto *save = new AppButton(QStringLiteral("Guardar"), {});
        save->setObjectName(QStringLiteral("study-pick-save"));
        // Set after construction because the handler needs the button's own pointer to find the
        // overlay to close.
        save->setOnPressed([save] { core::closeOverlay(save, true); });
        column->addWidget(save, 0, Qt::AlignRight);
        return content;
    };
    QCoro::Task<std::optional<bool>> sheet = core::showAppSheet<bool>(this, build);
    const std::optional<bool> saved = co_await std::move(sheet);
    if (!saved.value_or(false))
        co_return std::nullopt;
    co_return *edited;
}

// The group is taken by value: a coroutine keeps its own copy across suspensions, while a
// reference could dangle by the time the sheet closes.
QCoro::Task<void> StudyScreen::_groupMenu(StudyGroup group)
{
    std::function<QWidget *(QWidget *)> build = [](QWidget *) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("study-group-menu"));
        auto *column = panel::column(content, 4);
        const std::pair<const char *, const char *> entries[] = {
            {"rename", "Renombrar grupo"}, {"edit", "Editar cuadernos"}, {"delete", "Eliminar grupo"}};
        // Matched to entries by position through i, so both arrays must keep the same order and
        // length.
        const char *iconsOf[] = {"edit", "library_books", "delete"};
        int i = 0;
        for (const auto &[key, label] : entries) {
            auto *row = new account_parts::EntryRow(
                account_parts::EntryRow::Fields{QString::fromLatin1(iconsOf[i++]), QString::fromUtf8(label), {}, false,
                                                key == std::string_view("delete") ? ColorRole::danger : ColorRole::ink},
                {});
            const QString k = QString::fromLatin1(key);
            // The key becomes the sheet's result, and _groupAction compares it with the same three
            // words.
            row->setOnPressed([row, k] { core::closeOverlay(row, k); });
            row->setObjectName(QStringLiteral("study-group-") + k);
            column->addWidget(row);
        }
        return content;
    };
    QPointer<StudyScreen> self(this);
    QCoro::Task<std::optional<QString>> sheet = core::showAppSheet<QString>(this, build);
    const std::optional<QString> action = co_await std::move(sheet);
    if (!action || !self)
        co_return;
    QCoro::Task<void> acting = _groupAction(group, *action);
    co_await std::move(acting);
}

QCoro::Task<void> StudyScreen::_groupAction(StudyGroup group, QString action)
{
    QPointer<StudyScreen> self(this);
    if (action == QLatin1String("rename")) {
        QCoro::Task<std::optional<QString>> asking =
            screens::editTitle(this, QStringLiteral("Renombrar grupo"), group.title);
        const std::optional<QString> title = co_await std::move(asking);
        if (title && self)
            _controller.renameStudyGroup(group, *title);
    } else if (action == QLatin1String("edit")) {
        QCoro::Task<void> editing = _editStudyGroupMembers(group);
        co_await std::move(editing);
    } else if (action == QLatin1String("delete")) {
        const QString question = study_screen::filled(QStringLiteral("¿Eliminar «{0}»?"), {group.title});
        QCoro::Task<bool> asking = screens::confirmDelete(
            this, question, QStringLiteral("Los cuadernos y su material se conservan; solo el grupo va a la papelera."));
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !self)
            co_return;
        // Let go of the group before it is trashed, so that the screen does not keep a source
        // whose group is gone.
        if (_source && _source->groupId == group.id)
            _choose(std::nullopt);
        trash_screen::showTrashed(this, _controller, Trash::trashGroup(_controller, group));
    }
}

QCoro::Task<void> StudyScreen::_editStudyGroupMembers(StudyGroup group)
{
    QPointer<StudyScreen> self(this);
    const QSet<QString> initial(group.notebookIds.begin(), group.notebookIds.end());
    const QString title = app_language::tr(QStringLiteral("Cuadernos de ")) + QLatin1Char('"') + group.title
                          + QLatin1Char('"');
    QCoro::Task<std::optional<QSet<QString>>> picking = _pickNotebooks(title, initial);
    const std::optional<QSet<QString>> ids = co_await std::move(picking);
    if (!ids || !self)
        co_return;
    // Members keep their order; new ones follow in library order.
    QStringList ordered;
    // With members c, a, a library of a, b, c, d and a choice of a, c, d, this loop gives c, a and
    // the next one adds d. An empty choice is accepted here and leaves the group without members.
    for (const QString &id : group.notebookIds)
        if (ids->contains(id))
            ordered.append(id);
    for (const NotebookPtr &n : _controller.library().notebooks)
        if (ids->contains(n->id) && !ordered.contains(n->id))
            ordered.append(n->id);
    _controller.updateStudyGroupMembers(group, ordered);
    // Built again from the id after the update, since _source still holds the pages of the old
    // member list.
    if (_source && _source->groupId == group.id)
        _choose(_sourceOfGroup(group.id));
}
