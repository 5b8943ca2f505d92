#include "tour/tours.h"

#include "controller.h"
#include "home_hooks.h"

namespace Tours {

QStringList allNames()
{
    return {QStringLiteral("library"), QStringLiteral("editor"), QStringLiteral("study"), QStringLiteral("reading")};
}

bool pending(const NotesController &controller, const QString &name)
{
    return controller.library().pendingTours.contains(name);
}

void restart(NotesController &controller)
{
    controller.library().pendingTours = allNames();
    controller.changed();
    if (home_hooks::goHomeHook)
        home_hooks::goHomeHook();
}

} // namespace Tours
