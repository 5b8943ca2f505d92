#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The dialogs that many screens share: naming something and confirming a
// deletion.
namespace screens {

// The longest name, in user-perceived letters.
inline constexpr int maxTitleLetters = 60;

// Asks for a name under the dialog title, starting from the initial text;
// yields it trimmed, or none when the dialog is cancelled or dismissed. An
// empty name is refused with "Escribe un nombre".
QCoro::Task<std::optional<QString>> editTitle(QWidget *context, QString title, QString initial);

// Asks whether to delete; true only for "Eliminar" (dismissing answers false).
QCoro::Task<bool> confirmDelete(QWidget *context, QString title, QString message);

} // namespace screens
