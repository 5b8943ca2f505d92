// Renders every component of the kit in both themes and both languages to
// PNG files under <build>/screenshots/ui_kit/ for review.
#include "support/test_env.h"
#include "ui/widget_fixture.h"

#include "ui/overlay_host.h"
#include "core/timers.h"
#include "ui/components/app_button.h"
#include "ui/components/app_card.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/eyebrow.h"
#include "ui/components/hero_card.h"
#include "ui/components/icon_button.h"
#include "ui/components/inline_message.h"
#include "ui/components/pressable.h"
#include "ui/components/section_header.h"
#include "ui/components/segmented_pills.h"
#include "ui/components/status_pill.h"
#include "ui/components/steps_row.h"
#include "ui/components/text_button.h"

#include <QCursor>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QVBoxLayout>

namespace {

// Stacks the items in a new widget, which becomes their parent through the layout, so deleting the
// column deletes them too. The result itself has no parent until it is placed.
QWidget *column(std::initializer_list<QWidget *> items, int spacing = 12)
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(24, 24, 24, 24);
    l->setSpacing(spacing);
    for (QWidget *i : items)
        l->addWidget(i);
    // The stretch takes up the spare height, so the items keep their natural size at the top
    // instead of being spread over the whole window.
    l->addStretch(1);
    return w;
}

// Lays items side by side at their natural width. It has no margins of its own because it is used
// inside a column(), which already keeps 24 px on each side.
QWidget *row(std::initializer_list<QWidget *> items)
{
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    for (QWidget *i : items)
        l->addWidget(i);
    l->addStretch(1);
    return w;
}

// Takes the fields by value, so a caller can go on using or copying its own set after the call.
// Without a text the input is left untouched, which lets its hint show.
AppTextField *field(AppTextField::Fields f, const QString &text = QString())
{
    auto *w = new AppTextField(std::move(f));
    if (!text.isEmpty())
        w->setText(text);
    return w;
}

// One picture to take. The test calls build first, shows the window and then calls after, which
// may be left empty. The name becomes part of the file name, so two samples must not share one.
struct Sample {
    const char *name;
    QSize size;
    std::function<QWidget *()> build;          // placed in the window
    std::function<void(QWidget *window)> after; // overlays, focus and hover
    // Tells the test which corner colour to expect: the plain background, or the background seen
    // through the scrim.
    bool scrim = false;                         // a modal overlay covers the page
};

// Returns descriptions only; widgets are created when build runs. So the theme and language of the
// moment apply to them, and calling this just for its size creates no widgets.
std::vector<Sample> samples()
{
    // The lambdas run after this function has returned, so they capture the list by value. It is
    // drawn twice: in the wide hero card, and in a window 300 px wide, where the column's margins
    // leave 252 px for it.
    const auto steps = QStringList{QStringLiteral("Elige páginas"), QStringLiteral("Practica con preguntas"),
                                   QStringLiteral("Repasa cada día")};
    return {
        {"buttons", {640, 300},
         [] {
             // The fourth value marks the button as busy, a state the short constructors used for
             // the other buttons don't set.
             AppButton::Fields busy{QStringLiteral("Guardar"), [] {}, QString(), true, AppButtonVariant::primary};
             AppButton::Fields icon{QStringLiteral("Importar"), [] {}, QStringLiteral("upload_file"), false,
                                    AppButtonVariant::primary};
             // The last row passes {} in place of a callback, which gives disabled buttons. A
             // lambda with an empty body does nothing either, but it counts as a callback and
             // keeps its button enabled.
             return column({row({new AppButton(QStringLiteral("Guardar"), [] {}),
                                 new AppButton(QStringLiteral("Empezar de nuevo"), [] {}, AppButtonVariant::tonal),
                                 new AppButton(QStringLiteral("Cancelar"), [] {}, AppButtonVariant::ghost)}),
                            row({new AppButton(QStringLiteral("Eliminar"), [] {}, AppButtonVariant::danger),
                                 new AppButton(icon), new AppButton(busy)}),
                            row({new AppButton(QStringLiteral("Reintentar"), {}),
                                 new AppButton(QStringLiteral("Enviar igual"), {}, AppButtonVariant::tonal)})});
         },
         {}},
        {"button_focused", {360, 120},
         [] {
             auto *b = new AppButton(QStringLiteral("Importar"), [] {}, AppButtonVariant::ghost);
             // The name is the link between the two steps: build creates the button, and after
             // finds it again by this name.
             b->setObjectName(QStringLiteral("focus-me"));
             return column({row({b})});
         },
         [](QWidget *w) {
             // Reached with Tab (activating the window may already have given it focus).
             auto *b = w->findChild<AppButton *>(QStringLiteral("focus-me"));
             // Setting the focus on a widget that already has it sends no new focus event, so the
             // Tab reason below would be lost without this.
             b->clearFocus();
             b->setFocus(Qt::TabFocusReason);
         }},
        {"hover_states", {640, 200},
         [] {
             // Takes the common base class, so it serves the three kinds of button here, and
             // returns the pointer so that the naming fits inside the row's list.
             auto named = [](Pressable *p, const char *name) {
                 p->setObjectName(QLatin1String(name));
                 return p;
             };
             AppButton::Fields busy{QStringLiteral("Guardar"), [] {}, QString(), true, AppButtonVariant::primary};
             return column({row({named(new AppButton(QStringLiteral("Guardar"), [] {}), "hover-1"),
                                 named(new AppButton(QStringLiteral("Cancelar"), [] {}, AppButtonVariant::ghost),
                                       "hover-2"),
                                 named(new IconButton(QStringLiteral("close"), QStringLiteral("Cerrar"), [] {}),
                                       "hover-3"),
                                 named(new TextButton(QStringLiteral("Reintentar"), [] {}), "hover-4")}),
                            row({named(new AppButton(QStringLiteral("Reintentar"), {}), "hover-5"),
                                 named(new AppButton(busy), "hover-6")})});
         },
         [](QWidget *w) {
             // Each control hovered; the disabled and the busy one do not react.
             for (int i = 1; i <= 6; ++i) {
                 // The names run from hover-1 to hover-6 and must match those given in build: a
                 // name that is not found would leave a null receiver for the event.
                 auto *p = w->findChild<Pressable *>(QStringLiteral("hover-%1").arg(i));
                 // A real pointer can be over one control at a time; events sent by hand put all
                 // six in the hovered state for a single picture. sendEvent() delivers before it
                 // returns, so the event can live on the stack.
                 QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                 QCoreApplication::sendEvent(p, &enter);
             }
         }},
        {"native_fields_and_menu", {640, 320},
         [] {
             // Native widgets get their texts translated by their caller.
             auto *hint = new QLineEdit;
             // Translated once, at the moment the field is built. This gives the right text
             // because the test sets the language before it calls build.
             hint->setPlaceholderText(app_language::tr(QStringLiteral("Buscar en tus apuntes")));
             auto *focused = new QLineEdit;
             focused->setPlaceholderText(app_language::tr(QStringLiteral("Buscar en tus apuntes")));
             focused->setObjectName(QStringLiteral("focus-me"));
             // A menu cannot be grabbed with the window: its picture stands in.
             auto *menuShot = new QLabel;
             // Stays empty until after fills it, because the picture of the menu is made at that
             // point.
             menuShot->setObjectName(QStringLiteral("menu-shot"));
             return column({hint, focused, menuShot}, 16);
         },
         [](QWidget *w) {
             w->findChild<QLineEdit *>(QStringLiteral("focus-me"))->setFocus(Qt::TabFocusReason);
             // The menu is never opened. It is drawn off screen and, since the label keeps the
             // grabbed pixmap, may go away at the end of this function.
             QMenu menu;
             menu.addAction(app_language::tr(QStringLiteral("Renombrar")));
             menu.addAction(app_language::tr(QStringLiteral("Eliminar")));
             // Applies the style first, because the size hint depends on its fonts and padding.
             // The explicit resize is needed as no popup call sets the size here.
             menu.ensurePolished();
             menu.resize(menu.sizeHint());
             w->findChild<QLabel *>(QStringLiteral("menu-shot"))->setPixmap(menu.grab());
         }},
        {"cards", {640, 360},
         [] {
             // The inner column already brings 24 px margins, so the card's own are set to 0;
             // otherwise the padding would add up.
             auto *hover = new AppCard(column({new AppText(QStringLiteral("Cuadernos"), AppType::titleMedium()),
                                               new AppText(QStringLiteral("Escribe o importa"), AppType::bodySmall())},
                                              4),
                                       [] {}, QString(), QMargins(0, 0, 0, 0));
             hover->setObjectName(QStringLiteral("hover-me"));
             return column({new AppCard(new AppText(QStringLiteral(
                                "Subraya, haz anotaciones y toma apuntes junto al material."))),
                            hover},
                           24);
         },
         [](QWidget *w) {
             auto *card = w->findChild<AppCard *>(QStringLiteral("hover-me"));
             QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
             // The event is sent to the card's pressable part and not to the card, since hovering
             // is handled there. The card above it stays at rest for comparison.
             QCoreApplication::sendEvent(card->pressable(), &enter);
         }},
        {"type_scale", {640, 560},
         [] {
             // Groups of styles share one phrase, so neighbouring lines differ in their type style
             // alone and can be compared directly.
             return column({new AppText(QStringLiteral("Cómo usar Velora"), AppType::display()),
                            new AppText(QStringLiteral("Cómo usar Velora"), AppType::headline()),
                            new AppText(QStringLiteral("Cuadernos"), AppType::title()),
                            new AppText(QStringLiteral("Modo lectura y estudio"), AppType::titleMedium()),
                            new AppText(QStringLiteral("Con la voz de tu tablet, sin internet."), AppType::bodyLarge()),
                            new AppText(QStringLiteral("Con la voz de tu tablet, sin internet."), AppType::bodyMedium()),
                            new AppText(QStringLiteral("Con la voz de tu tablet, sin internet."), AppType::bodySmall()),
                            new AppText(QStringLiteral("Esta semana"), AppType::labelLarge()),
                            new AppText(QStringLiteral("Esta semana"), AppType::labelMedium()),
                            new AppText(QStringLiteral("Esta semana"), AppType::labelSmall()),
                            new AppText(QStringLiteral("4F7K-92QX"), AppType::code())},
                           6);
         },
         {}},
        {"text_fields", {640, 660},
         [] {
             AppTextField::Fields name;
             name.label = QStringLiteral("Nombre");
             name.hint = QStringLiteral("Escribe un nombre para el examen.");
             name.helperText = QStringLiteral("Nombre guardado en este dispositivo.");
             name.icon = QStringLiteral("person");
             // A copy, so the length limit added next leaves the first field without one. The pair
             // shows the same field empty with its hint, and filled with a limit of 40.
             AppTextField::Fields filled = name;
             filled.maxLength = 40;
             AppTextField::Fields error;
             error.label = QStringLiteral("Nombre");
             error.errorText = QStringLiteral("Escribe un nombre para el examen.");
             AppTextField::Fields password;
             password.label = QStringLiteral("Contraseña");
             password.password = true;
             // Several lines and a limit of 500 characters together, to show the taller form of
             // the field.
             AppTextField::Fields notes;
             notes.label = QStringLiteral("Respuesta de la ficha");
             notes.maxLines = 3;
             notes.maxLength = 500;
             AppTextField::Fields disabled;
             disabled.label = QStringLiteral("Nombre");
             disabled.enabled = false;
             auto *focused = field(filled, QStringLiteral("Parcial de biología"));
             // Named so that after can put the focus in its inner editor; the other fields are
             // drawn without focus.
             focused->setObjectName(QStringLiteral("focus-me"));
             return column({field(name), focused, field(error, QStringLiteral("x")),
                            field(password, QStringLiteral("secreto")),
                            field(notes, QStringLiteral("La mitosis tiene cuatro fases.")), field(disabled)},
                           8);
         },
         [](QWidget *w) { w->findChild<AppTextField *>(QStringLiteral("focus-me"))->editor()->setFocus(); }},
        {"segmented_pills", {560, 220},
         [] {
             // The number after the options is the selected value, so 1 picks "Claro" in the first
             // control. Three, two and one options show how the width is shared out, down to a
             // single pill.
             return column({new SegmentedPills<int>({{0, QStringLiteral("Sistema")}, {1, QStringLiteral("Claro")},
                                                     {2, QStringLiteral("Oscuro")}},
                                                    1, {}),
                            new SegmentedPills<int>({{0, QStringLiteral("Hoy")}, {1, QStringLiteral("Esta semana")}}, 0,
                                                    {}),
                            new SegmentedPills<int>({{0, QStringLiteral("Cuadernos")}}, 0, {})});
         },
         {}},
        {"inline_messages", {560, 480},
         [] {
             // One message for each of the four tones used here. The error is the one that also
             // has an action, so both forms of the component are seen.
             return column({new InlineMessage(QStringLiteral("Esta explicación usa conocimiento general."),
                                              MessageTone::info),
                            new InlineMessage(QStringLiteral("Listo sin conexión"), MessageTone::success),
                            new InlineMessage(QStringLiteral("Ya hay una transcripción en curso."),
                                              MessageTone::warning),
                            new InlineMessage(QStringLiteral("No se pudieron importar las imágenes."),
                                              MessageTone::error, QStringLiteral("Reintentar"), [] {})});
         },
         {}},
        {"status_pills_and_labels", {560, 200},
         [] {
             // Five tones spread over two rows, as one row of all of them would need more width;
             // the eyebrow label stands on its own below.
             return column({row({new StatusPill(QStringLiteral("Guardando…"), StatusTone::neutral),
                                 new StatusPill(QStringLiteral("Listo sin conexión"), StatusTone::accent),
                                 new StatusPill(QStringLiteral("Hoy"), StatusTone::success)}),
                            row({new StatusPill(QStringLiteral("Esta semana"), StatusTone::warning),
                                 new StatusPill(QStringLiteral("Sin correo verificado"), StatusTone::danger)}),
                            row({new Eyebrow(QStringLiteral("Nuevo: trae tu material"))})});
         },
         {}},
        {"section_headers", {560, 240},
         [] {
             // The first header has all its parts, the second just a title. With spacing 0 the gap
             // seen between them is the headers' own.
             return column({new SectionHeader(QStringLiteral("Cuadernos"), QStringLiteral("Esta semana"),
                                              QStringLiteral("Ver todo"), [] {}),
                            new SectionHeader(QStringLiteral("Conceptos de la carrera"))},
                           0);
         },
         {}},
        {"hero_card", {640, 340},
         [steps] {
             // Combines a title, a text, two buttons and the steps row, so the picture shows how
             // the parts share the card's width.
             return column({new HeroCard(
                 QStringLiteral("¿Te mostramos cómo usar Velora?"),
                 QStringLiteral("Convierte este cuaderno en resumen, cuestionario y fichas con IA."),
                 {new AppButton(QStringLiteral("Cómo usar Velora"), [] {}),
                  new AppButton(QStringLiteral("Explorar por mi cuenta"), [] {}, AppButtonVariant::ghost)},
                 new StepsRow(steps))});
         },
         {}},
        {"steps_row_narrow", {300, 160}, [steps] { return column({new StepsRow(steps)}); }, {}},
        {"dialog", {720, 480}, [] { return column({new AppText(QStringLiteral("Cuadernos"), AppType::title())}); },
         [](QWidget *w) {
             // The buttons do nothing, so the dialog can't close itself before the picture is
             // taken.
             auto *d = new AppDialog(QStringLiteral("Editar examen"),
                                     column({new AppText(QStringLiteral(
                                         "Elige un ejercicio e intenta cada paso antes de mostrarlo."))}),
                                     {new AppButton(QStringLiteral("Cancelar"), [] {}, AppButtonVariant::ghost),
                                      new AppButton(QStringLiteral("Guardar"), [] {})});
             // The result is not awaited, as no one will choose anything. The dialog stays open
             // until the test destroys the window.
             core::showAppDialog<bool>(w, d);
         },
         true},
        {"sheet", {720, 560}, [] { return column({new AppText(QStringLiteral("Cuadernos"), AppType::title())}); },
         [](QWidget *w) {
             // The builder makes its widgets itself and captures nothing, so it doesn't depend on
             // variables of this function. The sheet is as tall as this column asks for, within
             // its height limit.
             core::showAppSheet<int>(w, [](QWidget *) {
                 AppTextField::Fields f;
                 f.label = QStringLiteral("Nombre");
                 return column({new AppText(QStringLiteral("Nueva nota de texto"), AppType::title()),
                                new AppTextField(f),
                                new AppButton(QStringLiteral("Crear página con el texto"), [] {})});
             });
         },
         true},
        {"snack", {720, 300}, [] { return column({new AppText(QStringLiteral("Cuadernos"), AppType::title())}); },
         [](QWidget *w) {
             // A message isn't modal and lays no scrim over the page, so this sample keeps scrim
             // at false and its corner must show the plain background.
             core::showAppSnack(w, QStringLiteral("Marcador quitado"), QStringLiteral("bookmark_remove"),
                                QStringLiteral("Deshacer"), [] {});
         }},
    };
}

// Adds nothing to the fixture; the separate name lets these tests be selected or left out as a
// group.
class Screenshots : public UiTest {};

// Goes through two themes, two languages and the samples, and for each combination builds a new
// window, saves its picture and checks a few pixels.
TEST_F(Screenshots, EveryComponentInBothThemesAndLanguages)
{
    const QString bin = qEnvironmentVariable("VELORA_TEST_BIN");
    // With an empty value the path would become /screenshots/ui_kit at the root of the file
    // system, so the test stops before a directory is made.
    ASSERT_FALSE(bin.isEmpty());
    const QString dir = bin + QStringLiteral("/screenshots/ui_kit");
    // Creates the missing parent directories too and accepts an existing one. If it fails, the
    // assertion on saving the first picture reports it.
    QDir().mkpath(dir);
    core::timers::ManualTimers timers; // snack messages stay put

    // The pointer stays away from the samples: only the hover samples hover.
    QCursor::setPos(QPoint(5000, 5000));
    int written = 0;
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        const AppTheme t = b == Brightness::light ? theme::buildLightTheme() : theme::buildDarkTheme();
        for (const char *lang : {"es", "en"}) {
            // Theme and language are set before samples() and build run, because some texts are
            // translated just once, while the widgets are being created.
            theme::install(t, false);
            app_language::appLanguage().setValue(QLatin1String(lang));
            for (const Sample &s : samples()) {
                SCOPED_TRACE(s.name);
                // Each sample gets a new window in place of the fixture's, so no focus, hover or
                // overlay carries over from the one before.
                window = std::make_unique<QWidget>();
                // Makes the window paint its background itself, which the corner check below
                // relies on.
                window->setAutoFillBackground(true);
                window->resize(s.size);
                auto *content = s.build();
                // The content is attached before show(), since a child added to a visible window
                // stays hidden until it is shown itself. No layout manages it, so its geometry is
                // set by hand to fill the window.
                content->setParent(window.get());
                content->setGeometry(window->rect());
                window->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
                window->activateWindow();
                // Keyboard focus needs an active window, so the samples that show a focused
                // control depend on this wait.
                ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
                // Runs after the window is up, because overlays are placed by its real size. An
                // empty std::function must not be called: it would throw.
                if (s.after)
                    s.after(window.get());
                // Lets the event loop handle pending layout and paint work, such as the label that
                // has just received the menu's picture.
                QTest::qWait(10);
                // grab() draws the window with its child widgets, so overlays that live inside it
                // appear in the picture.
                const QImage img = window->grab().toImage();
                // Gives names such as dialog_dark_en.png. The four values go in through a single
                // arg() call, so a percent sign in the directory is not taken for a placeholder.
                const QString file = QStringLiteral("%1/%2_%3_%4.png")
                                         .arg(dir, QLatin1String(s.name),
                                              b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark"),
                                              QLatin1String(lang));
                ASSERT_TRUE(img.save(file)) << file.toStdString();
                ++written;
                // The page shows the theme's background (under the scrim of a
                // modal overlay) and something drawn on it.
                const AppColors &c = b == Brightness::light ? AppColors::light() : AppColors::dark();
                // Under a scrim the expected colour is the background mixed with the scrim's
                // colour by its alpha. The pixel at (2, 2) lies inside the 24 px margin, away from
                // the centred dialog and the sheet at the bottom, so no component colours it.
                const QColor corner = s.scrim ? blend(c.scrim, c.background, c.scrim.alphaF()) : c.background;
                EXPECT_TRUE(colorNear(img.pixelColor(2, 2), corner));
                // Nothing is cut off at the window's edges.
                EXPECT_TRUE(nothingCutOff(window.get()));
                // Counts the colours on every third pixel of every third row, which is enough to
                // notice an empty page: at 640 x 300 that is 214 x 100 = 21,400 pixels.
                QSet<QRgb> distinct;
                for (int y = 0; y < img.height(); y += 3)
                    for (int x = 0; x < img.width(); x += 3)
                        distinct.insert(img.pixel(x, y));
                // A page with nothing on it has a single colour, while smoothed text alone brings
                // in many shades.
                EXPECT_GT(distinct.size(), 8);
                // Destroys the window now, which also ends an overlay still open in it, before the
                // next sample is built.
                window.reset();
            }
        }
    }
    // Four is two themes times two languages: the 16 samples give 64 pictures. The list is built
    // again here just to be counted.
    EXPECT_EQ(written, int(samples().size()) * 4);
}

} // namespace
