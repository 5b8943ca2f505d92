/*
 * Turns a snapshot of the editor's state into menu rows, shows them in a popup and gives back the
 * key of the row pressed, without running the action itself. The list from entries() goes to
 * choose(), whose rows close the popup with their key as the result. The help sheet works alike
 * with a bool: its button closes the sheet with true, and toolsHelp() then marks the editor tour
 * as pending and starts it. Popup, sheet and tour are awaited, so code after an await can't assume
 * that the screen still exists.
 */
#include "screens/editor/page_menu.h"

#include "app_language.h"
#include "controller.h"
#include "screens/home/shell_parts.h"
#include "tour/tours.h"
#include "ui/components/anchored_popup.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/menu_row.h"
#include "ui/components/section_header.h"
#include "ui/overlay_host.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace page_menu {

namespace {

// The line between the page's actions and the help entry.
class MenuDivider : public KitWidget {
public:
    MenuDivider()
    {
        setObjectName(QStringLiteral("page-menu-divider"));
        setFixedHeight(1);
    }

protected:
    // The colour is looked up at each paint, so a changed palette needs only a repaint.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colors().line); }
};

} // namespace

// Rows that don't apply are left out, while "clear" and "delete" keep their place and are only
// disabled. A default State gives twelve rows with those two disabled; a math notebook with
// several pages, bookmarks and converted ink gives sixteen. The keys are what choose() returns, so
// renaming one also means changing whoever acts on it.
std::vector<Entry> entries(const State &state)
{
    // The only page of a notebook can't be deleted from the menu, and there is no other page to go
    // to: this flag disables "delete" and hides "goto".
    const bool several = state.pages > 1;
    std::vector<Entry> out;
    if (state.math)
        out.push_back({QStringLiteral("math"), QStringLiteral("functions"), QStringLiteral("Matemáticas de esta página")});
    out.push_back({QStringLiteral("study"), QStringLiteral("school"), QStringLiteral("Estudiar este cuaderno")});
    out.push_back({QStringLiteral("read"), QStringLiteral("chrome_reader_mode"), QStringLiteral("Modo lectura y estudio")});
    out.push_back({QStringLiteral("focus"), QStringLiteral("fullscreen"), QStringLiteral("Modo enfoque")});
    out.push_back({QStringLiteral("settings"), QStringLiteral("tune"), QStringLiteral("Ajustes de escritura")});
    // The key is the same for adding and removing; only icon and label differ, so the caller
    // decides the direction from the page.
    out.push_back({QStringLiteral("bookmark"),
                   state.bookmarked ? QStringLiteral("bookmark_remove") : QStringLiteral("bookmark_add"),
                   state.bookmarked ? QStringLiteral("Quitar marcador") : QStringLiteral("Marcar página")});
    if (several)
        out.push_back({QStringLiteral("goto"), QStringLiteral("find_in_page"), QStringLiteral("Ir a página…")});
    // The number is already in the label when the row gets it: three bookmarks give "Marcadores
    // (3)", and a translation has to cope with that whole text.
    if (state.bookmarks > 0)
        out.push_back({QStringLiteral("bookmarks"), QStringLiteral("bookmarks"),
                       QStringLiteral("Marcadores (%1)").arg(state.bookmarks)});
    out.push_back({QStringLiteral("export"), QStringLiteral("picture_as_pdf"), QStringLiteral("Exportar PDF o imagen")});
    out.push_back({QStringLiteral("text"), QStringLiteral("text_fields"), QStringLiteral("Convertir a texto")});
    if (state.converted)
        out.push_back({QStringLiteral("original"),
                       state.showOriginalInk ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                       state.showOriginalInk ? QStringLiteral("Ocultar manuscrito convertido")
                                            : QStringLiteral("Mostrar manuscrito original")});
    out.push_back({QStringLiteral("paper"), QStringLiteral("grid_on"), QStringLiteral("Papel y cuadrícula")});
    out.push_back({QStringLiteral("rename"), QStringLiteral("drive_file_rename_outline"),
                   QStringLiteral("Renombrar página")});
    out.push_back({QStringLiteral("clear"), QStringLiteral("layers_clear"), QStringLiteral("Vaciar página"),
                   state.strokes});
    out.push_back({QStringLiteral("delete"), QStringLiteral("delete_outline"), QStringLiteral("Eliminar página"),
                   several});
    // Stays last: choose() looks for this key and puts the divider just before it.
    out.push_back({QStringLiteral("help"), QStringLiteral("help_outline"), QStringLiteral("¿Qué hace cada herramienta?")});
    return out;
}

// The list comes by value because a coroutine keeps its parameters in its frame, whereas a
// reference could dangle once the caller goes on.
QCoro::Task<std::optional<QString>> choose(QWidget *anchor, std::vector<Entry> list)
{
    // Holds its own copy of the list, so the builder does not depend on this coroutine's
    // variables.
    const auto build = [list](QWidget *popup) -> QWidget * {
        auto *menu = new KitWidget;
        menu->setObjectName(QStringLiteral("page-menu"));
        auto *column = new QVBoxLayout(menu);
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(0);
        for (const Entry &entry : list) {
            if (entry.key == QLatin1String("help")) {
                auto *divider = new MenuDivider;
                column->addSpacing(4);
                column->addWidget(divider);
                column->addSpacing(4);
            }
            // The handler copies the key, since entry refers to the builder's list and the press
            // comes after the loop has ended. The cast relies on the builder receiving the
            // AnchoredPopup itself, and the key must be a QString to match showAt<QString> below.
            auto *row = new MenuRow(entry.icon, entry.label,
                                    [popup, key = entry.key] { static_cast<AnchoredPopup *>(popup)->close(key); });
            // The help row is the exception to the "page-menu-<key>" names: it is found as
            // "menu-help".
            row->setObjectName(entry.key == QLatin1String("help") ? QStringLiteral("menu-help")
                                                                  : QStringLiteral("page-menu-") + entry.key);
            row->setMinimumWidth(280);
            row->setEnabled(entry.enabled);
            column->addWidget(row);
        }
        return menu;
    };
    QCoro::Task<std::optional<QString>> asking = AnchoredPopup::showAt<QString>(anchor, build);
    co_return co_await std::move(asking);
}

namespace {

// One row of the tools help: the tool's icon in a badge, its title and what it does.
QWidget *helpRow(const QString &icon, const QString &title, const QString &body)
{
    auto *widget = new QWidget;
    auto *row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(14);
    // Aligned to the top so that the icon stays level with the title when the texts are taller
    // than the badge.
    row->addWidget(new shell_parts::IconBadge(icon, 40), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new AppText(title, AppType::labelLarge()));
    auto *text = new AppText(body, AppType::bodySmall());
    text->setColorRole(ColorRole::inkSoft);
    texts->addWidget(text);
    // The stretch gives the texts the width that the badge leaves.
    row->addLayout(texts, 1);
    return widget;
}

// Plain pointers to literals, so the table needs no construction at startup; they become QStrings
// when the sheet is built.
struct HelpEntry {
    const char *icon;
    const char *title;
    const char *body;
};

// The sheet shows the rows in this order. Icon names are plain ASCII and read as Latin-1, but
// titles and bodies hold accents and must be read as UTF-8, or "Línea" would come out garbled.
const HelpEntry kHelp[] = {
    {"edit", "Esfero", "Escribe a mano. Mantén pulsado para elegir esfero, estilográfica o lápiz de grafito."},
    {"straighten", "Línea recta", "Arrastra de un punto a otro para trazar una línea perfecta."},
    {"border_color", "Resaltador", "Subraya o resalta sin tapar lo escrito."},
    {"cleaning_services", "Borrador", "Toca un trazo para borrarlo. Mantén pulsado para configurarlo."},
    {"undo", "Deshacer y rehacer", "Corrige el último cambio."},
    {"color_lens", "Colores y grosor", "Toca un color reciente, crea uno nuevo o cambia el grosor del trazo."},
    {"keyboard", "Notas de texto y dictado", "Escribe con el teclado o dicta con la voz."},
    {"mic", "Grabar la clase",
     "Graba el audio mientras escribes; después toca un trazo para escuchar ese momento."},
    {"grid_on", "Papel y cuadrícula", "Hoja blanca, puntos, rayas o cuadrícula."},
    {"pan_tool", "Mover y ampliar",
     "Desplaza y acerca la página sin escribir. Con dos dedos también puedes ampliar."},
    {"chrome_reader_mode", "Modo lectura y estudio",
     "Lee pasando páginas y mira el resumen y las preguntas de cada página."},
    {"school", "Estudiar este cuaderno", "Prepara resumen, cuestionario y fichas con IA."},
};

} // namespace

// The controller is kept by reference across both awaits, so it has to outlive the sheet and the
// tour.
QCoro::Task<void> toolsHelp(QWidget *screen, NotesController &controller)
{
    // The screen can be destroyed while the sheet is open; the guarded pointer then turns null and
    // the tour is not started.
    QPointer<QWidget> self(screen);
    std::function<QWidget *(QWidget *)> build = [](QWidget *sheet) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("tools-help"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(new SectionHeader(QStringLiteral("¿Qué hace cada herramienta?")));
        for (const HelpEntry &entry : kHelp)
            column->addWidget(helpRow(QString::fromLatin1(entry.icon), QString::fromUtf8(entry.title),
                                          QString::fromUtf8(entry.body)));
        column->addSpacing(12);
        // The true given here is what the await below receives. A sheet closed without a value
        // yields an empty optional, which counts as false.
        auto *replay = new AppButton(QStringLiteral("Ver el recorrido"),
                                     [sheet] { core::closeOverlay(sheet, true); }, AppButtonVariant::tonal);
        replay->setIcon(QStringLiteral("explore"));
        replay->setObjectName(QStringLiteral("tools-help-tour"));
        column->addWidget(replay, 0, Qt::AlignLeft);
        return content;
    };
    QCoro::Task<std::optional<bool>> showing = core::showAppSheet<bool>(screen, build);
    const std::optional<bool> replay = co_await std::move(showing);
    if (!self || !replay.value_or(false))
        co_return;
    // The mark must be set before runEditorTour(), which shows the tour only when "editor" is
    // pending. The check keeps the key from being listed twice when the tour was pending already.
    controller.changeOutsidePages([](Library &library) {
        if (!library.pendingTours.contains(QStringLiteral("editor")))
            library.pendingTours.append(QStringLiteral("editor"));
    });
    QCoro::Task<void> running = runEditorTour(self, controller, 350);
    co_await std::move(running);
}

// Builds a fresh list at each call, in the order of the steps.
QList<tour::TourStep> editorTour()
{
    return {
        {QStringLiteral("tour-tools"), QStringLiteral("Tus herramientas"),
         QStringLiteral("Lápiz, línea recta, resaltador, borrador, formas y texto. Elige una y escribe sobre la hoja; "
                        "mantén pulsada una herramienta para ajustarla."),
         QStringLiteral("edit"), 4},
        {QStringLiteral("tour-pages"), QStringLiteral("Tus páginas"),
         QStringLiteral("Mira todas las páginas del cuaderno, salta a cualquiera o añade una nueva."),
         QStringLiteral("view_agenda"), 2},
        {QStringLiteral("tour-read"), QStringLiteral("Modo lectura y estudio"),
         QStringLiteral("Lee pasando páginas sin rayar por error, con papel cálido o modo noche, y mira el resumen y "
                        "las preguntas de cada página."),
         QStringLiteral("chrome_reader_mode"), 2},
        {QStringLiteral("tour-study"), QStringLiteral("Prepara material"),
         QStringLiteral("Convierte este cuaderno en resumen, cuestionario y fichas con IA."), QStringLiteral("school"),
         2},
        {QStringLiteral("tour-menu"), QStringLiteral("Más opciones"),
         QStringLiteral("Estudiar el cuaderno, exportar a PDF, convertir a texto, papel, marcadores y modo enfoque."),
         QStringLiteral("more_vert"), 2},
    };
}

QCoro::Task<void> runEditorTour(QWidget *screen, NotesController &controller, int delayMs)
{
    // Passes the function editorTour, not its result, so the steps are not built here. The key
    // must be the one toolsHelp() adds to pendingTours.
    QCoro::Task<void> running = Tours::run(screen, controller, QStringLiteral("editor"), editorTour, delayMs);
    co_await std::move(running);
}

} // namespace page_menu
