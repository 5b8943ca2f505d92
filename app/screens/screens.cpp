/*
 * Builds two modal dialogs as coroutines: each sets up its widgets, opens them with
 * core::showAppDialog and waits for the value that a button hands to core::closeOverlay. That
 * value has to be of the type given to showAppDialog. A close without a value arrives as an empty
 * optional, which editTitle returns as it is and confirmDelete turns into false.
 */
#include "screens/screens.h"

#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/text_button.h"
#include "ui/overlay_host.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace screens {

// The strings are taken by value because the coroutine stays suspended while the dialog is open
// and may outlive the caller's own.
QCoro::Task<std::optional<QString>> editTitle(QWidget *context, QString title, QString initial)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    AppTextField::Fields fields;
    fields.label = QStringLiteral("Nombre");
    fields.maxLength = maxTitleLetters;
    auto *field = new AppTextField(fields);
    field->setObjectName(QStringLiteral("edit-title-field"));
    // Cut to the same limit as the field, so a longer old name does not start out over it.
    field->setText(AppTextField::firstLetters(initial, maxTitleLetters));
    column->addWidget(field);

    auto *cancel = new TextButton(QStringLiteral("Cancelar"), {});
    cancel->setObjectName(QStringLiteral("edit-title-cancel"));
    cancel->setOnPressed([cancel] { core::closeOverlay(cancel); });
    auto *save = new AppButton(QStringLiteral("Guardar"), {});
    save->setObjectName(QStringLiteral("edit-title-save"));
    // Shared by the button and Enter. A name of spaces only is empty after trimming, so the error
    // is shown and the dialog stays open.
    const auto submit = [field] {
        const QString name = field->text().trimmed();
        if (name.isEmpty()) {
            field->setErrorText(QStringLiteral("Escribe un nombre"));
            return;
        }
        core::closeOverlay(field, name);
    };
    save->setOnPressed(submit);
    auto *dialog = new AppDialog(title, content, {cancel, save});
    dialog->setObjectName(QStringLiteral("edit-title-dialog"));
    // Enter submits; typing clears an earlier refusal.
    auto *line = qobject_cast<QLineEdit *>(field->editor());
    QObject::connect(line, &QLineEdit::returnPressed, field, submit);
    // textEdited fires for typing but not for text set by code.
    QObject::connect(line, &QLineEdit::textEdited, field, [field] {
        if (!field->fields().errorText.isEmpty())
            field->setErrorText(QString());
    });
    QPointer<AppTextField> guard(field);

    auto shown = core::showAppDialog<QString>(context, dialog);
    // Runs on the next turn of the event loop, after the dialog has been opened, so the focus is
    // not set too early. If the field is deleted first, the timer call is dropped with it.
    QTimer::singleShot(0, field, [guard] {
        if (guard)
            guard->editor()->setFocus(Qt::OtherFocusReason);
    });
    const std::optional<QString> name = co_await std::move(shown);
    co_return name;
}

QCoro::Task<bool> confirmDelete(QWidget *context, QString title, QString message)
{
    auto *text = new AppText(message, AppType::bodyMedium());
    text->setColorRole(ColorRole::inkSoft);
    auto *cancel = new TextButton(QStringLiteral("Cancelar"), {});
    cancel->setObjectName(QStringLiteral("confirm-delete-cancel"));
    cancel->setOnPressed([cancel] { core::closeOverlay(cancel, false); });
    auto *confirm = new AppButton(QStringLiteral("Eliminar"), {}, AppButtonVariant::danger);
    confirm->setObjectName(QStringLiteral("confirm-delete-confirm"));
    confirm->setOnPressed([confirm] { core::closeOverlay(confirm, true); });
    auto *dialog = new AppDialog(title, text, {cancel, confirm});
    dialog->setObjectName(QStringLiteral("confirm-delete-dialog"));
    auto asked = core::showAppDialog<bool>(context, dialog);
    const std::optional<bool> yes = co_await std::move(asked);
    // Dismissing the dialog leaves no value and counts as a refusal.
    co_return yes.value_or(false);
}

} // namespace screens
