#pragma once

#include "ui/app_type.h"
#include "ui/kit_widget.h"

// One line of user text (a title, a name) shown as it is, never translated,
// cut with an ellipsis when it does not fit. Drawn in its colour role.
class ElidedLabel : public KitWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString &text, const TextStyle &style, ColorRole role = ColorRole::ink,
                QWidget *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);
    ColorRole colorRole() const { return _role; }
    void setColorRole(ColorRole role);
    // The line as it fits the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _text;
    TextStyle _style;
    ColorRole _role;
};
