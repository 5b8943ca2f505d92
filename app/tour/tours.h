#pragma once

#include "tour/tour_overlay.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>

class NotesController;
class QWidget;

// The guided tours that still wait to be shown live in the library's pending
// set; a tour runs once, when its screen shows while its name is in the set.
namespace Tours {

bool pending(const NotesController &controller, const QString &name);

// Shows the named tour over context when it is pending: after delayMs, and
// only when context is still shown, still the top screen, the tour still
// pending and onScreen (when given) still true; otherwise it stays pending.
// The name leaves the set just before the tour shows; skipping empties it.
// steps is called only then, so the keys find views laid out by that time.
QCoro::Task<void> run(QWidget *context, NotesController &controller, QString name,
                      std::function<QList<tour::TourStep>()> steps, int delayMs = 450,
                      std::function<bool()> onScreen = {});

// Makes all four tours pending again and returns to the home view's first
// tab, where the library tour starts.
void restart(NotesController &controller);

} // namespace Tours

// The identifiers (objectName) of the home tours' targets. The library
// screen names its new-notebook button, import button and search field with
// the first three; the home view's study and profile destinations carry the
// next two; the study tab names its start card, format grid and tools header
// with the last three.
struct HomeTourKeys {
    static constexpr const char *newNotebook = "tour-new-notebook";
    static constexpr const char *importButton = "tour-import";
    static constexpr const char *search = "tour-search";
    static constexpr const char *studyTab = "tour-study-tab";
    static constexpr const char *profileTab = "tour-profile-tab";
    static constexpr const char *studyStart = "tour-study-start";
    static constexpr const char *studyFormats = "tour-study-formats";
    static constexpr const char *studyTools = "tour-study-tools";

    static QList<tour::TourStep> libraryTour();
    static QList<tour::TourStep> studyTour();
};
