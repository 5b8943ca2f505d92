// What the library screen does when the user acts on it: the notebook and
// folder menus, the folder chooser, new folders and notebooks.
#include "screens/library/library_screen.h"

#include "app_language.h"
#include "screens/study/concept_network.h"
#include "controller.h"
#include "ui/navigator.h"
#include "core/route_result.h"
#include "folders.h"
#include "screens/editor/ink_controls.h"
#include "ui/components/section_header.h"
#include "ui/components/eyebrow.h"
#include "ui/components/app_card.h"
#include "import/import_options.h"
#include "screens/editor/note_export.h"
#include "recognition_service.h"
#include "screens/editor/text_screen.h"
#include "page_preview.h"
#include "import/import_files.h"
#include "screens/screens.h"
#include "screens/share/share_flow.h"
#include "screens/study/study_screen.h"
#include "screens/home/shell_parts.h"
#include "trash.h"
#include "screens/trash/trash_screen.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/elided_label.h"
#include "ui/components/menu_row.h"
#include "ui/components/notebook_colors.h"
#include "ui/components/pressable.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/text_button.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/overlay_host.h"
#include "import/importer.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using library_screen::FolderDestination;

namespace {

using Entry = std::pair<QString, QString>; // key, Spanish label

// A sheet with one row per entry; tapping a row closes it with the key.
QCoro::Task<std::optional<QString>> menuSheet(QWidget *context, const QString &name, std::vector<Entry> entries,
                                              bool trailingIcons)
{
    // The builder holds copies of its inputs, so it does not depend on this coroutine's own
    // variables when the sheet calls it.
    std::function<QWidget *(QWidget *)> build = [name, entries, trailingIcons](QWidget *) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(name);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (const auto &[key, label] : entries) {
            // The key "delete" alone decides the danger colour and the bin icon, so a removing
            // entry in any menu has to use that key.
            const bool remove = key == QLatin1String("delete");
            auto *row = new MenuRow(QString(), label, {}, remove ? ColorRole::danger : ColorRole::ink);
            // Sheet name and key together name the row, as in "book-menu-rename".
            row->setObjectName(name + QLatin1Char('-') + key);
            if (trailingIcons)
                row->setTrailingIcon(remove ? QStringLiteral("delete_outline") : QStringLiteral("chevron_right"));
            // A plain copy for the handler: key is a structured binding into entries, and the row
            // needs the text after this loop has ended.
            const QString chosen = key;
            row->setOnTap([row, chosen] { core::closeOverlay(row, chosen); });
            column->addWidget(row);
        }
        return content;
    };
    auto sheet = core::showAppSheet<QString>(context, build);
    co_return co_await std::move(sheet);
}

// One option of the folder chooser: indented icon, name and a check mark
// on the current folder.
Pressable *choiceRow(const QString &icon, QWidget *label, int indent, bool current, std::function<void()> onTap)
{
    // The face lets mouse events through, so a tap on the icon or the name lands on the Pressable
    // around it.
    auto *face = new QWidget;
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->setMinimumHeight(48);
    auto *row = new QHBoxLayout(face);
    // The indent adds to the usual 12: a folder two levels down comes with 32 and starts at 44.
    row->setContentsMargins(12 + indent, 0, 12, 0);
    row->setSpacing(12);
    row->addWidget(new shell_parts::IconView(icon, 24, ColorRole::inkSoft), 0, Qt::AlignVCenter);
    row->addWidget(label, 1, Qt::AlignVCenter);
    if (current)
        row->addWidget(new shell_parts::IconView(QStringLiteral("check"), 24, ColorRole::accent), 0, Qt::AlignVCenter);
    auto *press = new Pressable(face);
    press->setOnTap(std::move(onTap));
    press->setSemanticSelected(current);
    return press;
}

// A round colour swatch of the new-notebook dialog.
class Swatch : public Pressable {
public:
    static constexpr int radius = 17;

    // Setting the fixed size makes the swatch a square of 34, in which the face paints its circle.
    // The face gets the owner's pointer because colour and choice are kept here.
    Swatch(quint32 color, std::function<void()> onTap) : _color(color)
    {
        setFixedSize(2 * radius, 2 * radius);
        auto *face = new Face(this);
        setChild(face);
        setOnTap(std::move(onTap));
    }
    // Marks this swatch alone; clearing the others is up to the caller. The face reads _chosen
    // while painting, so it has to be told to repaint.
    void setChosen(bool chosen)
    {
        _chosen = chosen;
        setSemanticSelected(chosen);
        child()->update();
    }
    bool chosen() const { return _chosen; }

private:
    class Face : public QWidget {
    public:
        explicit Face(Swatch *owner) : _owner(owner) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            // fromRgba honours the alpha byte, so a colour value with a zero top byte would paint
            // an invisible circle.
            p.setBrush(QColor::fromRgba(_owner->_color));
            p.drawEllipse(QRectF(rect()));
            if (_owner->_chosen)
                icons::paint(p, QRectF(rect()), QStringLiteral("check"), 20, Qt::white);
        }

    private:
        Swatch *_owner;
    };

    quint32 _color;
    bool _chosen = false;
};

// What the new-notebook dialog keeps while it is open.
struct NewNotebookState {
    QString name;
    // Must agree with the swatch that _newNotebook marks at the start, the first one; otherwise an
    // untouched dialog would create a notebook in another colour than it shows.
    quint32 color = notebookColors[0];
    NotebookKind kind = NotebookKind::notes;
};

} // namespace

// Each key here has its branch in _bookAction, and a key without one would close the menu and do
// nothing. The label of "kind" names the kind the notebook would change to, not the one it has.
std::vector<std::pair<QString, QString>> LibraryScreen::_bookMenuEntries(const Notebook &notebook)
{
    return {
        {QStringLiteral("rename"), QStringLiteral("Renombrar")},
        {QStringLiteral("move"), QStringLiteral("Mover a carpeta")},
        {QStringLiteral("network"), QStringLiteral("Red de conceptos")},
        {QStringLiteral("color"), QStringLiteral("Color de portada")},
        {QStringLiteral("text"), QStringLiteral("Convertir a texto")},
        {QStringLiteral("kind"), notebook.kind == NotebookKind::math ? QStringLiteral("Convertir en cuaderno de apuntes")
                                                                     : QStringLiteral("Convertir en cuaderno de matemáticas")},
        {QStringLiteral("share"), QStringLiteral("Guardar como archivo Velora")},
        {QStringLiteral("export"), QStringLiteral("Exportar PDF o imagen")},
        {QStringLiteral("delete"), QStringLiteral("Eliminar cuaderno")},
    };
}

// Takes an id and looks the notebook up at once; an unknown id ends quietly before a menu is
// shown. The chosen key goes on to _bookAction.
QCoro::Task<void> LibraryScreen::_bookMenu(QString notebookId)
{
    NotebookPtr notebook = _notebookById(notebookId);
    if (!notebook)
        co_return;
    auto asked = menuSheet(this, QStringLiteral("book-menu"), _bookMenuEntries(*notebook), true);
    auto [alive, key] = co_await core::awaitFor(this, std::move(asked));
    // alive comes first because the screen may have gone while the sheet was open. An empty key
    // means the sheet was closed without a choice.
    if (!alive || !key)
        co_return;
    co_await _bookAction(notebook, *key);
}

QCoro::Task<void> LibraryScreen::_folderMenu(QString folderId, bool fromLocationBar)
{
    // A copy of the folder, taken now. _folderAction uses it for titles and the starting parent,
    // and looks the folder up again by id before changing anything.
    const std::optional<NotebookFolder> folder = folders::folderById(_controller.library(), folderId);
    if (!folder)
        co_return;
    // Opened from the location bar, the menu leaves out the icons at the row ends.
    auto asked = menuSheet(this, QStringLiteral("folder-menu"),
                           {{QStringLiteral("rename"), QStringLiteral("Renombrar carpeta")},
                            {QStringLiteral("move"), QStringLiteral("Mover carpeta")},
                            {QStringLiteral("delete"), QStringLiteral("Eliminar carpeta")}},
                           !fromLocationBar);
    auto [alive, key] = co_await core::awaitFor(this, std::move(asked));
    if (!alive || !key)
        co_return;
    co_await _folderAction(*folder, *key);
}

// Carries out one menu key. Notebook and key are taken by value, so they stay valid across the
// awaits. The branches that change the notebook first ask something, then check present(), because
// the library can change while a dialog is open.
QCoro::Task<void> LibraryScreen::_bookAction(NotebookPtr notebook, QString key)
{
    NotesController &controller = _controller;
    QPointer<LibraryScreen> self(this);
    // Whether the notebook is still one of the library's.
    const auto present = [&controller, notebook] {
        // Compared by pointer, not by title or id: a notebook removed from the list in the
        // meantime is not found, and the change is dropped.
        const auto &all = controller.library().notebooks;
        return std::find(all.begin(), all.end(), notebook) != all.end();
    };

    if (key == QLatin1String("share")) {
        auto sharing = share_flow::shareNotebook(this, controller, notebook);
        co_await std::move(sharing);
    } else if (key == QLatin1String("text")) {
        auto opening = text_screen::openText(this, controller, notebook, nullptr, DeviceRecognitionService::instance());
        co_await std::move(opening);
    } else if (key == QLatin1String("network")) {
        // The push is not awaited, so this action ends as soon as the network screen is on its
        // way; without a navigator nothing happens.
        if (core::Navigator *navigator = core::Navigator::of(this))
            (void)navigator->push(new ConceptNetworkScreen(controller, notebook->title, notebook->pages));
    } else if (key == QLatin1String("export")) {
        auto opening = note_export::openExport(this, notebook);
        co_await std::move(opening);
    } else if (key == QLatin1String("kind")) {
        // Decided once, before the dialog, so the question, the button's effect and the message
        // afterwards all speak of the same direction.
        const bool toMath = notebook->kind != NotebookKind::math;
        auto *text = new AppText(toMath ? QStringLiteral("Sus páginas podrán leerse en LaTeX y estudiarse en Matemáticas. "
                                                         "No se pierde nada.")
                                        : QStringLiteral("Vuelve a ser un cuaderno normal. Lo leído y explicado se "
                                                         "conserva por si lo conviertes otra vez."),
                                 AppType::bodyMedium());
        text->setColorRole(ColorRole::inkSoft);
        auto *no = new AppButton(QStringLiteral("Cancelar"), {}, AppButtonVariant::ghost);
        no->setObjectName(QStringLiteral("kind-cancel"));
        // Set after construction because the handler needs the button's own pointer to find the
        // overlay it closes.
        no->setOnPressed([no] { core::closeOverlay(no, false); });
        auto *yes = new AppButton(QStringLiteral("Convertir"), {}, AppButtonVariant::primary);
        yes->setObjectName(QStringLiteral("kind-convert"));
        yes->setOnPressed([yes] { core::closeOverlay(yes, true); });
        auto *dialog = new AppDialog(toMath ? QStringLiteral("Convertir en cuaderno de matemáticas")
                                            : QStringLiteral("Convertir en cuaderno de apuntes"),
                                     text, {no, yes});
        dialog->setObjectName(QStringLiteral("kind-dialog"));
        auto shown = core::showAppDialog<bool>(this, dialog);
        auto [alive, answer] = co_await core::awaitFor(this, std::move(shown));
        // Closing the dialog without pressing a button gives no answer, which counts as a no.
        if (!alive || !answer.value_or(false) || !present())
            co_return;
        controller.setNotebookKind(*notebook, toMath ? NotebookKind::math : NotebookKind::notes);
        core::showAppSnack(this, toMath ? QStringLiteral("Ahora es de matemáticas") : QStringLiteral("Ahora es de apuntes"));
    } else if (key == QLatin1String("move")) {
        co_await _moveNotebook(notebook);
    } else if (key == QLatin1String("color")) {
        auto picking = ink_controls::showInkColorPicker(this, notebook->color, controller.library().recentColors);
        auto [alive, color] = co_await core::awaitFor(this, std::move(picking));
        // The colour is missing when the picker was closed without a choice; the cover then stays
        // as it is.
        if (!alive || !color || !present())
            co_return;
        controller.setNotebookColor(*notebook, *color);
    } else if (key == QLatin1String("rename")) {
        auto naming = screens::editTitle(this, QStringLiteral("Renombrar cuaderno"), notebook->title);
        // Nothing after this await touches the screen: the check and the renaming go through the
        // controller, which was taken as a local reference above.
        const std::optional<QString> title = co_await std::move(naming);
        if (!title || !present())
            co_return;
        controller.renameNotebook(*notebook, *title);
    } else if (key == QLatin1String("delete")) {
        auto asking = screens::confirmDelete(this, QStringLiteral("¿Eliminar «") + notebook->title + QStringLiteral("»?"),
                                             QStringLiteral("Irá a la papelera con todas sus páginas y grabaciones. "
                                                            "Podrás recuperarlo durante 30 días."));
        auto [alive, yes] = co_await core::awaitFor(this, std::move(asking));
        if (!alive || !yes || !present())
            co_return;
        // The entry that comes back is what showTrashed needs to tell the user about this removal,
        // so it is passed straight on.
        const std::optional<json::Object> entry = Trash::trashNotebook(controller, *notebook);
        trash_screen::showTrashed(this, controller, entry);
    }
}

// Carries out one key of the folder menu. The folder passed in is a snapshot from when the menu
// opened; the changes are made to what current() finds afterwards, and nothing happens if the
// folder has gone.
QCoro::Task<void> LibraryScreen::_folderAction(NotebookFolder folder, QString key)
{
    NotesController &controller = _controller;
    // Looks the folder up afresh on each call and holds just its id, so the result reflects
    // changes made while a dialog was open.
    const auto current = [&controller, id = folder.id] { return folders::folderById(controller.library(), id); };

    if (key == QLatin1String("rename")) {
        auto naming = screens::editTitle(this, QStringLiteral("Renombrar carpeta"), folder.title);
        auto [alive, title] = co_await core::awaitFor(this, std::move(naming));
        if (!alive || !title || !current())
            co_return;
        controller.renameFolder(*current(), *title);
    } else if (key == QLatin1String("move")) {
        // The folder's own id is passed as the one to exclude, so neither it nor a folder inside
        // it is offered as its new parent.
        auto choosing = _chooseFolder(QStringLiteral("Mover carpeta"), folder.parentId, folder.id);
        auto [alive, target] = co_await core::awaitFor(this, std::move(choosing));
        if (!alive || !target || !current())
            co_return;
        // The chooser has three outcomes: no value means dismissed and was handled above, an empty
        // text means the top level, anything else is a folder id.
        const std::optional<QString> parent = target->isEmpty() ? std::nullopt : std::optional<QString>(*target);
        // Tested again against the library as it is now, since the folders may have been
        // rearranged while the chooser was open and the move could have become impossible.
        if (folders::canMoveFolder(controller.library(), *current(), parent))
            controller.moveFolder(*current(), parent);
    } else if (key == QLatin1String("delete")) {
        auto asking = screens::confirmDelete(this, QStringLiteral("¿Eliminar «") + folder.title + QStringLiteral("»?"),
                                             QStringLiteral("Sus cuadernos y carpetas se conservarán y pasarán a la "
                                                            "carpeta de arriba. La carpeta irá a la papelera."));
        auto [alive, yes] = co_await core::awaitFor(this, std::move(asking));
        const std::optional<NotebookFolder> now = current();
        if (!alive || !yes || !now)
            co_return;
        // If the folder being removed is the one on display, the screen steps up to its parent
        // first, so _folderId does not go on naming a folder that is leaving the library. With
        // another folder on display it stays put.
        if (_folderId == now->id)
            _folderId = now->parentId;
        const std::optional<json::Object> entry = Trash::trashFolder(controller, *now);
        trash_screen::showTrashed(this, controller, entry);
        // Needed because _folderId may have changed just above, which the screen has to show.
        _refresh();
    }
}

// Lets the user pick a folder, then checks both ends again before moving: the notebook must still
// be in the library and the chosen folder must still exist. If either has gone, nothing is moved.
QCoro::Task<void> LibraryScreen::_moveNotebook(NotebookPtr notebook)
{
    auto choosing = _chooseFolder(QStringLiteral("Mover cuaderno"), notebook->folderId, std::nullopt);
    auto [alive, target] = co_await core::awaitFor(this, std::move(choosing));
    if (!alive || !target)
        co_return;
    const auto &all = _controller.library().notebooks;
    if (std::find(all.begin(), all.end(), notebook) == all.end())
        co_return;
    const std::optional<QString> folder = target->isEmpty() ? std::nullopt : std::optional<QString>(*target);
    // No folder is a valid target and needs no lookup; it takes the notebook out to the top level.
    if (!folder || folders::folderById(_controller.library(), folder))
        _controller.moveNotebook(*notebook, folder);
}

// Lists the folders depth first, each parent right before its children, with its depth for the
// indent. With A holding B, and C beside A, the result is A 0, B 1, C 0.
std::vector<FolderDestination> LibraryScreen::_destinations(const std::optional<QString> &excludeId) const
{
    const Library &library = _controller.library();
    const QSet<QString> excluded = excludeId ? folders::folderSubtree(library, excludeId) : QSet<QString>();
    std::vector<FolderDestination> out;
    // Held in a std::function so that the lambda can call itself through the captured reference.
    const std::function<void(const std::optional<QString> &, int)> visit = [&](const std::optional<QString> &parent,
                                                                                int depth) {
        for (const NotebookFolder &f : folders::childFolders(library, parent)) {
            // Skipping a folder also skips the visit to its children, so a whole excluded branch
            // drops out here.
            if (excluded.contains(f.id))
                continue;
            // The parent is added before its children are visited, which is what gives the list
            // its reading order.
            out.push_back({f, depth});
            visit(f.id, depth + 1);
        }
    };
    visit(std::nullopt, 0);
    return out;
}

// Shows the destinations as rows and returns the tapped one. No value means the dialog was
// dismissed; an empty text means "Sin carpeta". Callers have to keep the two apart, or dismissing
// would move things to the top level.
QCoro::Task<std::optional<QString>> LibraryScreen::_chooseFolder(QString title, std::optional<QString> current,
                                                                 std::optional<QString> excludeId)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("folder-chooser"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Carries the check mark when there is no current folder. The tap handler is set on the next
    // line because it needs the row's own pointer.
    Pressable *noneRow = choiceRow(QStringLiteral("folder_off"),
                                   new AppText(QStringLiteral("Sin carpeta"), AppType::bodyLarge()), 0, !current, {});
    noneRow->setOnTap([noneRow] { core::closeOverlay(noneRow, QString()); });
    noneRow->setObjectName(QStringLiteral("folder-choice-none"));
    column->addWidget(noneRow);
    for (const FolderDestination &d : _destinations(excludeId)) {
        // A copy of its own for the handler, as the list being walked is a temporary that ends
        // with the loop.
        const QString id = d.folder.id;
        // An empty current equals no id, so at most the row of the present folder is checked. The
        // indent is 16 per level, 48 for a folder at depth 3.
        Pressable *row = choiceRow(QStringLiteral("folder"), new ElidedLabel(d.folder.title, AppType::bodyLarge()),
                                   16 * d.depth, current == id, {});
        row->setOnTap([row, id] { core::closeOverlay(row, id); });
        row->setObjectName(QStringLiteral("folder-choice-") + id);
        column->addWidget(row);
    }
    // Asks about the library, not about the rows shown: when the folder being moved is the only
    // one, the list is just "Sin carpeta" and no hint appears.
    if (_controller.library().folders.empty()) {
        auto *hint = new AppText(QStringLiteral("Crea una carpeta desde la biblioteca para organizar tus cuadernos."),
                                 AppType::bodySmall());
        hint->setColorRole(ColorRole::inkSoft);
        hint->setObjectName(QStringLiteral("folder-chooser-hint"));
        column->addSpacing(8);
        column->addWidget(hint);
    }
    auto *dialog = new AppDialog(title, content, {});
    dialog->setObjectName(QStringLiteral("folder-chooser-dialog"));
    auto shown = core::showAppDialog<QString>(this, dialog);
    co_return co_await std::move(shown);
}

// Asks for a title and opens the new folder straight away. The wording says subfolder when a
// folder is open.
QCoro::Task<void> LibraryScreen::_newFolder()
{
    auto naming = screens::editTitle(this, _folderId ? QStringLiteral("Nueva subcarpeta") : QStringLiteral("Nueva carpeta"),
                                     QString());
    auto [alive, title] = co_await core::awaitFor(this, std::move(naming));
    if (!alive || !title)
        co_return;
    // The open folder is looked up again after the dialog, since it may have gone meanwhile; the
    // new folder then goes to the top level instead of under a missing parent.
    const std::optional<QString> parent =
        folders::folderById(_controller.library(), _folderId) ? _folderId : std::nullopt;
    const NotebookFolder folder = _controller.addFolder(*title, parent);
    _setFolder(folder.id);
}

// Builds the form, waits for the dialog and creates the notebook from what the form wrote into the
// shared state. The widgets belong to the dialog, so after the await the code reads the state and
// not the fields.
QCoro::Task<void> LibraryScreen::_newNotebook()
{
    // Shared between the handlers of the form and this coroutine, so the values are still there
    // once the dialog has closed.
    auto state = std::make_shared<NewNotebookState>();

    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("new-notebook-form"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    AppTextField::Fields fields;
    fields.label = QStringLiteral("Nombre");
    fields.hint = QStringLiteral("Ej. Biología, Ideas, Matemáticas");
    fields.maxLength = screens::maxTitleLetters;
    fields.onChanged = [state](const QString &text) { state->name = text; };
    auto *name = new AppTextField(fields);
    name->setObjectName(QStringLiteral("notebook-name"));
    column->addWidget(name);

    auto *kindLabel = new AppText(QStringLiteral("Tipo"), AppType::labelLarge());
    column->addWidget(kindLabel);
    auto *mathNote = new AppText(QStringLiteral("Para cálculo, física, química e ingeniería: tus fórmulas se leen en "
                                                "LaTeX y la IA explica los procedimientos."),
                                 AppType::labelMedium());
    mathNote->setColorRole(ColorRole::inkSoft);
    mathNote->setObjectName(QStringLiteral("notebook-math-note"));
    // The pills show the kind that will be made: they follow each choice.
    auto pills = std::make_shared<QPointer<SegmentedPills<NotebookKind>>>();
    // The handler has to reach the control being constructed, so it goes through the shared
    // QPointer, which is filled right after. Before that it is null and the test inside skips the
    // call.
    auto *kind = new SegmentedPills<NotebookKind>(
        {{NotebookKind::notes, QStringLiteral("Apuntes")}, {NotebookKind::math, QStringLiteral("Matemáticas")}},
        NotebookKind::notes, [state, mathNote, pills](const NotebookKind &k) {
            state->kind = k;
            if (*pills)
                (*pills)->setValue(k);
            mathNote->setVisible(k == NotebookKind::math);
        });
    *pills = kind;
    kind->setObjectName(QStringLiteral("notebook-kind"));
    column->addWidget(kind);
    // Matches the starting kind, notes; from here on the pills' handler shows or hides the note.
    mathNote->setVisible(false);
    column->addWidget(mathNote);

    column->addWidget(new AppText(QStringLiteral("Color de la portada"), AppType::labelLarge()));
    auto *swatches = new QWidget;
    auto *flow = new FlowLayout(4, 4, swatches);
    // Holds all the swatches, in index order, not just the chosen one. The handlers share the
    // list, so each sees the complete set although it was made while the list was still growing.
    auto chosen = std::make_shared<std::vector<Swatch *>>();
    for (size_t i = 0; i < notebookColors.size(); ++i) {
        const quint32 color = notebookColors[i];
        // Tapping number 2 stores its colour and then goes through the list, marking index 2 and
        // clearing the rest, so one swatch is marked at a time.
        auto *swatch = new Swatch(color, [state, chosen, i, color] {
            state->color = color;
            for (size_t j = 0; j < chosen->size(); ++j)
                (*chosen)[j]->setChosen(j == i);
        });
        swatch->setObjectName(QStringLiteral("notebook-color-%1").arg(i));
        swatch->setToolTip(app_language::tr(swatch, QStringLiteral("Color %1").arg(i + 1)));
        // Index 0 is the colour that the state starts with.
        swatch->setChosen(i == 0);
        chosen->push_back(swatch);
        flow->addWidget(swatch);
    }
    column->addWidget(swatches);

    auto *cancel = new TextButton(QStringLiteral("Cancelar"), {});
    cancel->setObjectName(QStringLiteral("notebook-cancel"));
    // Closes without a result, which the check after the await reads as a no.
    cancel->setOnPressed([cancel] { core::closeOverlay(cancel); });
    auto *create = new AppButton(QStringLiteral("Crear cuaderno"), {});
    create->setObjectName(QStringLiteral("notebook-create"));
    // Serves both the button and the Return key. A name of blanks alone leaves the dialog open
    // with an error; otherwise it closes with true, the one result that leads to a notebook.
    const auto submit = [name] {
        if (name->text().trimmed().isEmpty()) {
            name->setErrorText(QStringLiteral("Escribe un nombre para tu cuaderno"));
            return;
        }
        core::closeOverlay(name, true);
    };
    create->setOnPressed(submit);
    auto *line = qobject_cast<QLineEdit *>(name->editor());
    QObject::connect(line, &QLineEdit::returnPressed, name, submit);
    // textEdited fires for the user's typing but not for text set by code. The first edit after an
    // error clears it, and the test avoids setting an already empty text on each key.
    QObject::connect(line, &QLineEdit::textEdited, name, [name] {
        if (!name->fields().errorText.isEmpty())
            name->setErrorText(QString());
    });
    auto *dialog = new AppDialog(QStringLiteral("Un nuevo cuaderno"), form, {cancel, create});
    dialog->setObjectName(QStringLiteral("new-notebook-dialog"));

    auto shown = core::showAppDialog<bool>(this, dialog);
    QPointer<AppTextField> focus(name);
    // Focus waits for the next turn of the event loop, after the dialog has been put up. With name
    // as the context object the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, name, [focus] {
        if (focus)
            focus->editor()->setFocus(Qt::OtherFocusReason);
    });
    auto [alive, yes] = co_await core::awaitFor(this, std::move(shown));
    if (!alive || !yes.value_or(false))
        co_return;
    // Looked up after the dialog for the same reason as in _newFolder: a folder that has gone
    // meanwhile gives a notebook at the top level.
    const std::optional<QString> folder =
        folders::folderById(_controller.library(), _folderId) ? _folderId : std::nullopt;
    // Trimmed here as well, since the state holds the text as typed: " Ideas " becomes "Ideas".
    NotebookPtr notebook = _controller.addNotebook(state->name.trimmed(), state->color, folder, state->kind);
    _open(notebook);
}

// ---- import and what next ---------------------------------------------------------

namespace {

// One row of the two tables below. Titles and subtitles carry accents and are read as UTF-8, while
// keys and icon names must stay plain Latin-1, as they are converted that way.
struct Choice {
    const char *key;
    const char *icon;
    const char *title;
    const char *subtitle;
};

// The order here is the order in the sheet. A new key also needs a case in importKind, or its own
// branch in _import as "velora" has; without either, tapping it closes the sheet and nothing more.
constexpr Choice importChoices[] = {
    {"pdf", "picture_as_pdf", "PDF", "Lecturas, guías o diapositivas guardadas en PDF"},
    {"slides", "slideshow", "Diapositivas de PowerPoint", "Archivos .pptx de tus clases"},
    {"document", "description", "Documento de Word", "Archivos .docx: guías, resúmenes, trabajos"},
    {"images", "photo_library", "Fotos", "Tu cuaderno de papel, la pizarra o capturas"},
    {"velora", "file_open", "Archivo Velora", "Un cuaderno o material que te enviaron"},
};

// _whatNext tests for "study" and "read" by name; "write" is what remains, so a further key would
// open the editor for writing until it gets a test of its own.
constexpr Choice nextChoices[] = {
    {"read", "chrome_reader_mode", "Leer y estudiar",
     "Pasa las páginas cómodamente y mira el resumen y las preguntas de cada una."},
    {"write", "edit", "Escribir encima", "Subraya, haz anotaciones y toma apuntes junto al material."},
    {"study", "auto_awesome", "Preparar material de estudio",
     "Resumen, cuestionario, fichas y mapa mental de las páginas que elijas, con IA."},
};

// Gives no value for an unknown key, and for "velora" too, which _import deals with before it
// calls this.
std::optional<ImportKind> importKind(const QString &key)
{
    if (key == QLatin1String("pdf"))
        return ImportKind::pdf;
    if (key == QLatin1String("slides"))
        return ImportKind::slides;
    if (key == QLatin1String("document"))
        return ImportKind::document;
    if (key == QLatin1String("images"))
        return ImportKind::images;
    return std::nullopt;
}

// An icon in the accent colour on a 44 wide accent-soft circle.
class IconCircle : public KitWidget {
public:
    explicit IconCircle(QString icon) : _icon(std::move(icon)) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colors().accentSoft);
        p.drawEllipse(QRectF(rect()));
        icons::paint(p, QRectF(rect()), _icon, 24, colors().accent);
    }

private:
    QString _icon;
};

// The title over its subtitle in muted caption type.
QWidget *titleAndSubtitle(const char *title, const char *subtitle)
{
    auto *texts = new QWidget;
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new AppText(QString::fromUtf8(title), AppType::titleMedium()));
    auto *sub = new AppText(QString::fromUtf8(subtitle), AppType::labelMedium());
    sub->setColorRole(ColorRole::inkSoft);
    column->addWidget(sub);
    return texts;
}

} // namespace

// Lets the user pick a kind of file, runs the import into the open folder and, if a notebook came
// out of it, goes on to _whatNext. Velora files take a separate path through share_flow and end
// there, without the follow-up sheet.
QCoro::Task<void> LibraryScreen::_import()
{
    std::function<QWidget *(QWidget *)> build = [](QWidget *) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("import-sheet"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(new SectionHeader(QStringLiteral("Importar")));
        for (const Choice &c : importChoices) {
            const QString key = QString::fromLatin1(c.key);
            auto *face = new QWidget;
            // As in choiceRow, the content lets taps through to the Pressable that wraps it.
            face->setAttribute(Qt::WA_TransparentForMouseEvents);
            face->setMinimumHeight(64);
            auto *row = new QHBoxLayout(face);
            row->setContentsMargins(12, 8, 12, 8);
            row->setSpacing(16);
            row->addWidget(new shell_parts::IconView(QString::fromLatin1(c.icon), 24, ColorRole::accent), 0,
                           Qt::AlignVCenter);
            row->addWidget(titleAndSubtitle(c.title, c.subtitle), 1, Qt::AlignVCenter);
            auto *press = new Pressable(face);
            press->setObjectName(QStringLiteral("import-") + key);
            press->setSemanticLabel(QString::fromUtf8(c.title));
            // The key travels back as the result of the sheet and is what the code after the await
            // acts on.
            press->setOnTap([press, key] { core::closeOverlay(press, key); });
            column->addWidget(press);
        }
        return content;
    };
    auto sheet = core::showAppSheet<QString>(this, build);
    auto [alive, key] = co_await core::awaitFor(this, std::move(sheet));
    if (!alive || !key)
        co_return;
    NotesController &controller = _controller;
    if (*key == QLatin1String("velora")) {
        auto opening = share_flow::openPackageFile(this, controller);
        co_await std::move(opening);
        co_return;
    }
    const std::optional<ImportKind> kind = importKind(*key);
    if (!kind)
        co_return;
    // An import that made no notebook (cancelled, failed) leaves the last
    // import's id as it was: only a new id is this import's notebook.
    const Importer &importer = Importer::of(controller);
    const std::optional<QString> before = importer.lastImportedId();
    QPointer<LibraryScreen> self(this);
    auto importing = import_options::importFile(this, controller, *kind, _folderId);
    co_await std::move(importing);
    // self is tested first because _notebookById below needs the screen. The ids are compared
    // next: the same id before and after, or none at all, ends here; a different one goes on.
    if (!self || !importer.lastImportedId() || importer.lastImportedId() == before)
        co_return;
    NotebookPtr made = _notebookById(*importer.lastImportedId());
    // The sheet is held back when the import or the saving reported a failure, even though a
    // notebook may have been made, so it does not announce the pages as ready.
    if (made && !controller.importFailed() && !controller.saveError())
        co_await _whatNext(made);
}

// Offers the next step for a freshly imported notebook: the study screen, or the editor in reading
// or writing mode. Closing the sheet or tapping "Más tarde" leaves the user in the library.
QCoro::Task<void> LibraryScreen::_whatNext(NotebookPtr notebook)
{
    // Reading opens the editor in its reading mode, writing the editor and
    // preparing study material the study screen.
    std::function<QWidget *(QWidget *)> build = [notebook](QWidget *) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("what-next"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        auto *top = new QWidget;
        auto *topRow = new QHBoxLayout(top);
        topRow->setContentsMargins(0, 0, 0, 0);
        topRow->setSpacing(16);
        // front() must not be called on an empty list, so a notebook without pages hands the
        // thumbnail a null page.
        auto *thumb = new PageThumbnail(notebook->pages.empty() ? NotePagePtr() : notebook->pages.front(), 112, true);
        thumb->setFixedSize(56, 76);
        topRow->addWidget(thumb);
        auto *names = new QVBoxLayout;
        names->setSpacing(4);
        names->addStretch(1);
        // The number goes in after translation, so the text looked up still has {0} in it; 12
        // pages give "12 páginas listas" in Spanish.
        names->addWidget(new Eyebrow(
            app_language::tr(QStringLiteral("{0} páginas listas"))
                .replace(QStringLiteral("{0}"), QString::number(notebook->pages.size()))));
        auto *title = new AppText(notebook->title, AppType::title());
        title->setObjectName(QStringLiteral("what-next-title"));
        names->addWidget(title);
        names->addStretch(1);
        topRow->addLayout(names, 1);
        column->addWidget(top);
        column->addWidget(new AppText(QStringLiteral("¿Qué quieres hacer ahora?"), AppType::title()));
        for (const Choice &c : nextChoices) {
            const QString key = QString::fromLatin1(c.key);
            auto *row = new QWidget;
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(16);
            layout->addWidget(new IconCircle(QString::fromLatin1(c.icon)), 0, Qt::AlignVCenter);
            layout->addWidget(titleAndSubtitle(c.title, c.subtitle), 1, Qt::AlignVCenter);
            layout->addWidget(new shell_parts::IconView(QStringLiteral("chevron_right"), 24, ColorRole::inkSoft), 0,
                              Qt::AlignVCenter);
            // The row sits inside the card and so inside the sheet, which makes it a fitting
            // handle for closing the overlay with the key.
            auto *card = new AppCard(row, [row, key] { core::closeOverlay(row, key); }, QString::fromUtf8(c.title));
            card->setObjectName(QStringLiteral("next-") + key);
            column->addWidget(card);
        }
        auto *later = new TextButton(QStringLiteral("Más tarde"), {});
        later->setObjectName(QStringLiteral("next-later"));
        later->setOnPressed([later] { core::closeOverlay(later); });
        column->addWidget(later, 0, Qt::AlignHCenter);
        return content;
    };
    auto sheet = core::showAppSheet<QString>(this, build);
    auto [alive, key] = co_await core::awaitFor(this, std::move(sheet));
    if (!alive || !key)
        co_return;
    // Handled before the test for pages, since it is given the notebook as a whole and not a first
    // page.
    if (*key == QLatin1String("study")) {
        QCoro::Task<void> studying =
            study_screen::openStudyScreen(this, _controller, QStringLiteral("Resumen"), notebook);
        co_await std::move(studying);
        co_return;
    }
    // The editor opens on the first page, so a notebook without pages stops here.
    if (notebook->pages.empty())
        co_return;
    // The last argument turns the reading mode on: true for "read", false for "write".
    co_await _pushEditor(notebook, notebook->pages.front(), *key == QLatin1String("read"));
}
