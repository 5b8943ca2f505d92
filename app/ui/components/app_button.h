#pragma once

#include "ui/components/pressable.h"

enum class AppButtonVariant { primary, tonal, ghost, danger };

class ButtonFace;

// The pill button. No onPressed, or a disabled widget, means disabled (drawn
// at 45 % opacity); a busy
// button keeps its width and opacity, shows a spinner over its transparent
// label and ignores presses.
class AppButton : public Pressable {
    Q_OBJECT
public:
    struct Fields {
        QString label; // Spanish, translated by the button
        std::function<void()> onPressed;
        QString icon; // icon name, optional
        bool busy = false;
        AppButtonVariant variant = AppButtonVariant::primary;
    };

    explicit AppButton(Fields fields, QWidget *parent = nullptr);
    AppButton(const QString &label, std::function<void()> onPressed,
              AppButtonVariant variant = AppButtonVariant::primary, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setOnPressed(std::function<void()> onPressed);
    void setIcon(const QString &icon);
    void setBusy(bool busy);
    void setVariant(AppButtonVariant variant);

    const Fields &fields() const { return _fields; }
    QString shownLabel() const; // the translated label
    bool isBusy() const { return _fields.busy; }
    // Reacts to presses: has onPressed and is not busy.
    bool isActive() const { return _fields.onPressed && !_fields.busy; }

protected:
    void retranslate() override;

private:
    void sync();

    Fields _fields;
    ButtonFace *_face;
};
