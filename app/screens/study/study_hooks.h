#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

class NotesController;
class QWidget;

// Reaches the material viewer from code below it (the preparation views, the
// glossary): the viewer's module installs it through the home view.
namespace study_hooks {

// Pushes the material viewer on the study set of Library::studySets with that
// "id" onto context's navigator and completes when it is closed; empty until
// installed.
inline std::function<QCoro::Task<void>(QWidget *context, NotesController &controller, QString setId)> openMaterial;

} // namespace study_hooks
