/*
 * Shows a guided tour when its name is pending in the library and supplies the Spanish steps of
 * the home tours. run() waits, checks that the screen is still the one in front, takes the name
 * out of the pending set and then awaits the overlay. A skipped tour empties the set, and
 * restart() fills it again and calls the home hook when there is one. The pending set is the state
 * they share, and it is changed through the controller.
 */
#include "tour/tours.h"

#include "controller.h"
#include "screens/home/home_hooks.h"
#include "tour_names.h"
#include "ui/app_motion.h"
#include "ui/navigator.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace Tours {

bool pending(const NotesController &controller, const QString &name)
{
    return controller.library().pendingTours.contains(name);
}

namespace {
// Whether view lies in the top route of its navigator (or has none).
bool onTopRoute(QWidget *view)
{
    // A view without a navigator, or a navigator with no top widget, counts as being on top, so
    // the tour is not held back there.
    core::Navigator *navigator = core::Navigator::of(view);
    if (!navigator)
        return true;
    QWidget *top = navigator->top();
    return !top || top == view || top->isAncestorOf(view);
}
} // namespace

// The coroutine uses controller after each wait, so the controller must outlive it. The context
// widget may go away while it sleeps.
QCoro::Task<void> run(QWidget *context, NotesController &controller, QString name,
                      std::function<QList<tour::TourStep>()> steps, int delayMs, std::function<bool()> onScreen)
{
    if (!pending(controller, name))
        co_return;
    // The pointer turns null if the widget is destroyed during the sleep, which the check after it
    // relies on.
    QPointer<QWidget> view(context);
    const int wait = AppMotion::duration(context, delayMs);
    if (wait > 0) {
        QCoro::Task<> sleeping = QCoro::sleepFor(std::chrono::milliseconds(wait));
        co_await std::move(sleeping);
    }
    // The state is read afresh after the sleep. Of two calls waiting for the same name, the second
    // finds it no longer pending and stops here.
    if (!view || !view->isVisible() || !pending(controller, name) || (onScreen && !onScreen()) || !onTopRoute(view))
        co_return;
    // Taking the name out before the overlay opens keeps another run() from starting the same tour
    // while this one is awaited.
    controller.changeOutsidePages([&](Library &library) { library.pendingTours.removeAll(name); });
    QCoro::Task<tour::TourResult> showing = tour::showTour(view, steps ? steps() : QList<tour::TourStep>());
    const tour::TourResult result = co_await std::move(showing);
    if (result == tour::TourResult::skipped) {
        controller.changeOutsidePages([](Library &library) { library.pendingTours.clear(); });
    }
}

void restart(NotesController &controller)
{
    // The set is filled before the hook runs, so the home view already finds its tour pending.
    controller.changeOutsidePages([](Library &library) { library.pendingTours = tour_names::all(); });
    if (home_hooks::goHomeHook)
        home_hooks::goHomeHook();
}

} // namespace Tours

QList<tour::TourStep> HomeTourKeys::libraryTour()
{
    return {
        {QLatin1String(newNotebook), QStringLiteral("Escribe a mano"),
         QStringLiteral("Crea un cuaderno y toma apuntes con el lápiz o el dedo, como en papel."),
         QStringLiteral("edit"), 8},
        {QLatin1String(importButton), QStringLiteral("Trae tu material"),
         QStringLiteral("Importa un PDF, una presentación de PowerPoint, un Word o fotos. Cada página queda lista para "
                        "escribir encima y estudiar."),
         QStringLiteral("file_upload"), 8},
        {QLatin1String(search), QStringLiteral("Encuentra cualquier cosa"),
         QStringLiteral("Busca una palabra en tus apuntes, tus PDF y tu material de estudio: abre la página exacta."),
         QStringLiteral("search"), 8},
        {QLatin1String(studyTab), QStringLiteral("Estudia"),
         QStringLiteral("Aquí conviertes tus páginas en resúmenes, cuestionarios y fichas, y repasas un poco cada día."),
         QStringLiteral("school"), 4},
        {QLatin1String(profileTab), QStringLiteral("Tu perfil y ajustes"),
         QStringLiteral("Tu cuenta, el idioma, el modo oscuro, la copia de seguridad y este tutorial, por si quieres "
                        "verlo otra vez."),
         QStringLiteral("person"), 4},
    };
}

QList<tour::TourStep> HomeTourKeys::studyTour()
{
    return {
        {QLatin1String(studyStart), QStringLiteral("Empieza aquí"),
         QStringLiteral("Elige un cuaderno y sus páginas: se prepara a la vez un resumen, preguntas, fichas y un mapa "
                        "mental."),
         QStringLiteral("auto_awesome"), 8},
        {QLatin1String(studyFormats), QStringLiteral("Elige cómo estudiar"),
         QStringLiteral("Resumen para leer, cuestionario para practicar, fichas para memorizar y mapa para ver el "
                        "conjunto."),
         QStringLiteral("dashboard"), 8},
        {QLatin1String(studyTools), QStringLiteral("Pregunta a tus apuntes"),
         QStringLiteral("Haz preguntas, crea un glosario o resuelve matemáticas paso a paso. Cada respuesta dice de qué "
                        "página sale."),
         QStringLiteral("forum"), 8},
    };
}
