#pragma once

#include <QString>
#include <QStringList>

class NotesController;

// The guided tours that still wait to be shown live in the library's pending
// set; a tour runs once, when its screen shows while its name is in the set.
namespace Tours {

// The four tours, in the order the set is filled.
QStringList allNames();

bool pending(const NotesController &controller, const QString &name);

// Makes all four tours pending again and returns to the home view's first
// tab, where the library tour starts.
void restart(NotesController &controller);

} // namespace Tours
