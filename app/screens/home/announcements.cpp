/*
 * Builds full-page announcements from plain data records and runs the sequence shown after an
 * update. The page class turns a record into headline, rows and buttons, while whatsNew and
 * comingSoon only fill records in. A page is pushed on the navigator and awaited, and its optional
 * bool result decides what follows: true from the first page opens the second. announceRelease
 * ties this together: it compares the stored version with the running one, records it, shows the
 * news to users who have notebooks, then offers the tour and queues its parts if accepted. Widgets
 * are held through guarded pointers across each wait that is followed by their use.
 */
#include "screens/home/announcements.h"

#include "app_version.h"
#include "controller.h"
#include "screens/home/shell_parts.h"
#include "tour_names.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/section_header.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "url_launcher.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The headline: the 40-point display style from 600 wide, the phone one below.
class Headline : public AppText {
public:
    explicit Headline(const QString &text) : AppText(text, AppType::display()) {}

protected:
    // Measures the window, not the label, so the style changes at the same point whatever margins
    // the page has. The new state is stored before setStyle, so a resize caused by the style
    // change doesn't set it again.
    void resizeEvent(QResizeEvent *e) override
    {
        const bool wide = window()->width() >= 600;
        if (wide != _wide) {
            _wide = wide;
            setStyle(wide ? AppType::display() : AppType::displayPhone());
        }
        AppText::resizeEvent(e);
    }

private:
    // Must agree with the style given in the constructor: a wide window never triggers setStyle at
    // first, a narrow one does on its first resize.
    bool _wide = true;
};

// The tour offer and the compass of its row on the what's-new screen.
const QString kCompass = QStringLiteral("explore");

} // namespace

// Lays the record out once, from top to bottom; later changes to _fields would not show. The base
// class is initialised first, so it reads the key before the record is moved into the member.
AnnouncementScreen::AnnouncementScreen(Fields fields, QWidget *parent)
    : ScreenPage(fields.key, 680, parent), _fields(std::move(fields))
{
    QVBoxLayout *col = column();
    col->addWidget(new shell_parts::MarkView(40), 0, Qt::AlignLeft);
    col->addWidget(new Headline(_fields.headline));
    auto *intro = new AppText(_fields.intro, AppType::bodyMedium());
    intro->setColorRole(ColorRole::inkSoft);
    col->addWidget(intro);
    for (const Section &section : _fields.sections) {
        // A section without a title is still set apart from the one before, by a gap of 16 in
        // place of the header.
        if (section.title)
            col->addWidget(new SectionHeader(*section.title));
        else
            col->addSpacing(16);
        for (const Row &row : section.rows) {
            auto *content = new QWidget;
            auto *h = new QHBoxLayout(content);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(14);
            // Aligned to the top so that the icon stays beside the title when the text wraps onto
            // several lines.
            h->addWidget(new shell_parts::IconBadge(row.icon, 40), 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(new AppText(row.title, AppType::labelLarge()));
            auto *text = new AppText(row.text, AppType::bodySmall());
            text->setColorRole(ColorRole::inkSoft);
            texts->addWidget(text);
            // The stretch gives the texts all the width the badge leaves, which is what lets long
            // ones wrap inside the card.
            h->addLayout(texts, 1);
            auto *card = new AppCard(content);
            card->setObjectName(QStringLiteral("announcement-row"));
            col->addWidget(card);
        }
    }
    if (_fields.footnote) {
        auto *note = new AppText(*_fields.footnote, AppType::bodySmall());
        note->setColorRole(ColorRole::inkSoft);
        col->addWidget(note);
    }
    col->addSpacing(8);
    QPointer<AnnouncementScreen> self(this);
    for (const Action &action : _fields.actions) {
        // The button keeps its own copy of the action, so it doesn't depend on the record it was
        // built from. An action without a function gives a button that does nothing.
        auto onPressed = action.onPressed;
        auto *button = new AppButton(AppButton::Fields{action.label, [self, onPressed] {
                                                           if (self && onPressed)
                                                               onPressed(self);
                                                       },
                                                       action.icon, false,
                                                       action.primary ? AppButtonVariant::primary
                                                                      : AppButtonVariant::ghost});
        // The action's key becomes the object name, so keys should differ within a page if a
        // button is to be found by name.
        button->setObjectName(action.key);
        col->addWidget(button);
    }
    // Takes up the spare height, so a short page such as comingSoon stays at the top instead of
    // spreading out.
    col->addStretch(1);
}

QString AnnouncementScreen::barTitle() const { return _fields.title; }

namespace announcements {

namespace {
using Row = AnnouncementScreen::Row;

// Closes the screen with a result on its navigator.
void closeWith(AnnouncementScreen *screen, std::any result)
{
    // Does nothing when the screen is not on a navigator. The result has to hold a bool, because
    // pushScreen awaits the route with push<bool>.
    if (core::Navigator *navigator = core::Navigator::of(screen))
        navigator->removeRoute(screen, std::move(result));
}

// Shows the record as a page and completes with its result once it has closed. The record is taken
// by value, so the coroutine owns it. Callers must treat an empty result as "no": it also stands
// for a context without a navigator, where no page is shown at all.
QCoro::Task<std::optional<bool>> pushScreen(QWidget *context, AnnouncementScreen::Fields fields)
{
    core::Navigator *navigator = core::Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    QCoro::Task<std::optional<bool>> pushing = navigator->push<bool>(new AnnouncementScreen(std::move(fields)));
    co_return co_await std::move(pushing);
}
} // namespace

// Only fills in the record; nothing is shown until showWhatsNew pushes it. Sections and rows
// appear in the order written here.
AnnouncementScreen::Fields whatsNew()
{
    AnnouncementScreen::Fields f;
    f.key = QStringLiteral("whats-new");
    f.title = QStringLiteral("Novedades");
    f.headline = QStringLiteral("Lo nuevo en Velora");
    f.intro = QStringLiteral("Esta actualización trae herramientas para compartir, repasar y aprovechar cada clase.");
    // A null title gives an empty optional, which the page shows as a gap instead of a header. It
    // is tested first so that null is not turned into an empty string, which would count as a
    // title.
    const auto s = [](const char *title) { return title ? std::optional<QString>(QString::fromUtf8(title)) : std::nullopt; };
    // The literals hold accents and typographic signs, so they are decoded as UTF-8 explicitly.
    const auto r = [](const char *icon, const char *title, const char *text) {
        return Row{QString::fromUtf8(icon), QString::fromUtf8(title), QString::fromUtf8(text)};
    };
    // Each entry is a title and its rows; each row is icon name, title and text, in that order.
    // The page makes one card for each row, so a new feature needs only a new row here.
    f.sections = {
        {s("Nuevo: más fácil de usar"),
         {r("chrome_reader_mode", "Modo lectura y estudio",
            "Lee pasando páginas sin rayar por error, con papel cálido o modo noche, y mira el resumen y las preguntas de cada página."),
          r("explore", "Cómo usar Velora", "Un recorrido que te señala cada botón, paso a paso. Está en Mi perfil → Ayuda."),
          r("lightbulb", "Qué hacer después de importar",
            "Al terminar de importar eliges: leer y estudiar, escribir encima o preparar material.")}},
        {s("Nuevo: trae tu material"),
         {r("slideshow", "PowerPoint y Word",
            "Importa presentaciones .pptx y documentos .docx: cada diapositiva o página queda lista para escribir encima y estudiar."),
          r("vertical_split", "Espacio para tus apuntes",
            "Al importar eliges si el material ocupa la página o deja espacio debajo o al lado para escribir."),
          r("photo_library", "Fotos", "Fotos de la pizarra o de tu cuaderno de papel entran como páginas."),
          r("swap_horiz", "Ver como", "Pasa de resumen a cuestionario, fichas o mapa sin gastar IA."),
          r("desktop_windows", "También en el PC",
            "En Windows ya puedes grabar la clase, dictar, escuchar resúmenes, pasar tu letra a texto y exportar a PDF.")}},
        {s(nullptr),
         {r("donut_large", "Sabes cuánto falta",
            "Al preparar ves el porcentaje y las páginas listas, y puedes seguir usando la app: te avisamos al terminar."),
          r("hub", "Tus páginas, conectadas",
            "Preguntas que unen ideas de páginas distintas y una red de conceptos de cada cuaderno. Sin preguntas sobre códigos de curso, horarios o profesores."),
          r("create_new_folder", "Carpetas dentro de carpetas",
            "Organiza por carrera, semestre y materia; al crear un examen eliges los cuadernos dentro de sus carpetas.")}},
        {s("Nuevo: matemáticas y ciencias"),
         {r("functions", "Cuadernos de matemáticas",
            "Para cálculo, física e ingeniería: tus fórmulas escritas a mano se leen en LaTeX y la IA explica cada paso."),
          r("school", "Estudia procedimientos",
            "Paso a paso, tarjetas de fórmulas, ejercicios parecidos y «Mi error», que encuentra dónde te equivocaste.")}},
        {s("Nuevo: estudia con menos IA"),
         {r("manage_search", "Respuestas más completas",
            "Pregúntale a tus apuntes encuentra el dato aunque esté al final de una página larga, en una fórmula o en otro idioma, y primero te muestra lo que ya preparaste, sin gastar IA."),
          r("account_tree", "Mapas mentales nuevos",
            "Ramas que se pliegan, conexiones entre ideas, pantalla completa y vista de esquema."),
          r("translate", "Glosario completo", "Ves qué páginas cubre y lo continúas sin repetir lo que ya está hecho.")}},
        {s("Nuevo: lee y organiza"),
         {r("bookmark", "Sigue donde dejaste de leer",
            "Cada cuaderno se abre en tu última página. Con marcadores e «Ir a página»."),
          r("language", "Idioma de estudio",
            "Prepara material en francés, portugués, alemán o italiano sin cambiar los menús."),
          r("delete_outline", "Papelera",
            "Cuadernos, páginas y material eliminados se guardan 30 días, ordenados por tipo y fecha."),
          r("speed", "Sabes cuánto usarás",
            "Antes de preparar ves las solicitudes de IA reales y puedes detenerte cuando quieras.")}},
        {s("Comparte y organiza"),
         {r("ios_share", "Comparte apuntes y material",
            "Envíalos por WhatsApp o Drive; quien los recibe los agrega con un toque."),
          r("settings_backup_restore", "Copia de seguridad", "Guarda y recupera todos tus cuadernos desde Mi perfil."),
          r("search", "Busca y define",
            "Cualquier palabra en tus apuntes, PDF y material, con su definición en Wikipedia.")}},
        {s("Estudia mejor"),
         {r("event_repeat", "Repaso de hoy", "Tus preguntas vuelven justo a tiempo, con racha diaria."),
          r("event_note", "Plan de examen",
            "Pon la fecha y el repaso se reparte entre los días que faltan, con simulacro."),
          r("campaign", "Escucha tus resúmenes", "Con la voz de tu tablet, sin internet.")}},
        {s("En clase"),
         {r("document_scanner", "Escanea tu cuaderno de papel", "O la pizarra: queda como página lista para estudiar."),
          r("mic", "Graba la clase", "Toca lo que escribiste y escucha ese momento. Transcripción experimental.")}},
        {s(nullptr),
         {r("auto_awesome", "Apuntes de clase y «Completar mis apuntes»",
            "A partir de la transcripción, con el minuto de cada idea."),
          r("forum", "Pregúntale a tus apuntes",
            "Respuestas con la página de donde salen. También glosario y corrección de respuestas escritas.")}},
    };
    // Each action gives key, label, icon, whether it is the primary button, and what it does. The
    // first simply closes the page; the second closes it with true, the value showWhatsNew waits
    // for before opening the next page. An empty icon name is passed on as it is.
    f.actions = {
        {QStringLiteral("whats-new-start"), QStringLiteral("Empezar"), QString(), true,
         [](AnnouncementScreen *screen) { screen->closePage(); }},
        {QStringLiteral("whats-new-coming"), QStringLiteral("Ver lo que viene"), QString(), false,
         [](AnnouncementScreen *screen) { closeWith(screen, true); }},
    };
    return f;
}

// Fills in the record for the plans page: a single untitled section, and a footnote, which
// whatsNew leaves unset.
AnnouncementScreen::Fields comingSoon()
{
    AnnouncementScreen::Fields f;
    f.key = QStringLiteral("coming-soon");
    f.title = QStringLiteral("Próximamente");
    f.headline = QStringLiteral("Lo que viene a Velora");
    f.intro = QStringLiteral("Estamos planeando estas funciones. Llegarán cuando la comunidad de Velora crezca; "
                             "todavía no tienen fecha.");
    f.footnote = QStringLiteral("Son planes, no compromisos: pueden cambiar según lo que más uses y nos pidas.");
    f.sections = {{std::nullopt,
                   {Row{QStringLiteral("cloud_sync"), QStringLiteral("Tus cuadernos en la nube"),
                        QStringLiteral("Copia automática y los mismos apuntes en tu tablet y tu PC.")},
                    Row{QStringLiteral("link"), QStringLiteral("Comparte con un enlace"),
                        QStringLiteral("Sin archivos: una bandeja de recibidos y grupos de clase con carpeta compartida.")},
                    Row{QStringLiteral("local_library"), QStringLiteral("Material para exámenes"),
                        QStringLiteral("Paquetes revisados y listos para preparar exámenes concretos.")}}}};
    // The first action leaves the page open behind whatever the launch opens, and the outcome of
    // the launch is not awaited or reported. Only the second closes the page.
    f.actions = {
        {QStringLiteral("coming-soon-feedback"), QStringLiteral("Cuéntanos qué te interesa"),
         QStringLiteral("chat_bubble_outline"), true,
         [](AnnouncementScreen *) {
             // The feedback page of the product's site; nothing when the site is not configured.
             const QString site = url_launcher::webSite();
             if (!site.isEmpty())
                 (void)url_launcher::launch(QUrl(site + QStringLiteral("/feedback")));
         }},
        {QStringLiteral("coming-soon-close"), QStringLiteral("Cerrar"), QString(), false,
         [](AnnouncementScreen *screen) { screen->closePage(); }},
    };
    return f;
}

// Completes when the page has closed; how it was closed makes no difference to the caller.
QCoro::Task<void> showComingSoon(QWidget *context)
{
    QCoro::Task<std::optional<bool>> showing = pushScreen(context, comingSoon());
    co_await std::move(showing);
}

// Completes only after the second page has closed too, when the user asks for it. A caller that
// awaits this can therefore show something else without covering either page.
QCoro::Task<void> showWhatsNew(QWidget *context)
{
    // The context may be destroyed while the page is open, so it is checked again before it is
    // used for the second page.
    QPointer<QWidget> view(context);
    QCoro::Task<std::optional<bool>> showing = pushScreen(context, whatsNew());
    const std::optional<bool> more = co_await std::move(showing);
    // Only an explicit true goes on; closing the page in another way, or having no navigator, ends
    // here.
    if (more.value_or(false) && view) {
        QCoro::Task<void> next = showComingSoon(view);
        co_await std::move(next);
    }
}

// Asks in a sheet and gives true only when the user chooses to start. Skipping gives false, and so
// does a sheet that ends without an answer. It starts no tour itself: the caller acts on the
// answer.
QCoro::Task<bool> offerTour(QWidget *context)
{
    QCoro::Task<std::optional<bool>> showing = core::showAppSheet<bool>(context, [](QWidget *sheet) {
        auto *content = new QWidget;
        auto *l = new QVBoxLayout(content);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(12);
        l->addWidget(new shell_parts::IconView(kCompass, 40, ColorRole::accent), 0, Qt::AlignLeft);
        l->addWidget(new AppText(QStringLiteral("¿Te mostramos cómo usar Velora?"), AppType::title()));
        auto *body = new AppText(QStringLiteral("Un recorrido corto te señala cada botón y cada herramienta, paso a paso. "
                                                "Puedes saltarlo."),
                                 AppType::bodyMedium());
        body->setColorRole(ColorRole::inkSoft);
        l->addWidget(body);
        // The buttons outlive this builder call, so they keep a guarded pointer to the sheet's
        // widget, through which closeOverlay finds the sheet to close.
        QPointer<QWidget> in(sheet);
        auto *start = new AppButton(AppButton::Fields{QStringLiteral("Empezar el recorrido"), [in] {
                                                          if (in)
                                                              core::closeOverlay(in, true);
                                                      },
                                                      kCompass});
        start->setObjectName(QStringLiteral("offer-tour"));
        l->addWidget(start);
        auto *skip = new AppButton(QStringLiteral("Saltar tutorial"), [in] {
            if (in)
                core::closeOverlay(in, false);
        }, AppButtonVariant::ghost);
        skip->setObjectName(QStringLiteral("offer-tour-skip"));
        l->addWidget(skip);
        auto *note = new AppText(QStringLiteral("Puedes ver el recorrido cuando quieras en Mi perfil."), AppType::bodySmall());
        note->setColorRole(ColorRole::inkSoft);
        l->addWidget(note);
        return content;
    });
    // The sheet's builder has returned long before this resumes; the choice arrives only through
    // the value given to closeOverlay.
    const std::optional<bool> chosen = co_await std::move(showing);
    co_return chosen.value_or(false);
}

// Runs at most once for each change of version. The controller is held by reference across several
// waits, so it must outlive the task; the context may go away, and the steps that need it are then
// left out.
QCoro::Task<void> announceRelease(QWidget *context, NotesController &controller)
{
    const Library &library = controller.library();
    // Compares for equality, not for newer or older, so going back to an earlier version announces
    // as well. On a first start the stored value differs too, and the sequence goes on.
    if (library.seenReleaseNotes == app_version::text())
        co_return;
    // Tells an existing user from a new one, for whom nothing is "new": without notebooks the news
    // is left out and the tour offer comes first. It is read before the waits, so a notebook
    // created meanwhile doesn't count.
    const bool hasNotebook = !library.notebooks.empty();
    // Recorded before anything shows: closing the app meanwhile never repeats it.
    controller.changeOutsidePages([](Library &changing) { changing.seenReleaseNotes = app_version::text(); });
    QPointer<QWidget> view(context);
    if (hasNotebook && view) {
        // Awaited to the end, so the tour offer never appears on top of the news or the plans
        // page.
        QCoro::Task<void> showing = showWhatsNew(view);
        co_await std::move(showing);
    }
    // The view may have gone while the news was open. The version is already recorded, so the
    // offer is not made again for this version.
    if (!view)
        co_return;
    QCoro::Task<bool> offering = offerTour(view);
    if (co_await std::move(offering)) {
        // Adds the names that are not yet waiting and keeps the order of those that are: with B
        // pending and A, B, C on offer, the list becomes B, A, C. Accepting twice therefore makes
        // no duplicates, and declining leaves the list as it was. The tours are only queued here,
        // not started.
        controller.changeOutsidePages([](Library &changing) {
            for (const QString &name : tour_names::all())
                if (!changing.pendingTours.contains(name))
                    changing.pendingTours.append(name);
        });
    }
}

} // namespace announcements
