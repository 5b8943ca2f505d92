#pragma once

#include "ui/kit_widget.h"

#include <QSize>
#include <QString>

// An icon of the kit's icon font in a colour role, `size` px in the middle of
// a fixed box, as the rows of menus and sheets show it beside their labels.
// It lets the pointer through to the row and fades with it when disabled.
class IconGlyph : public KitWidget {
    Q_OBJECT
public:
    static constexpr qreal disabledOpacity = 0.45;

    IconGlyph(const QString &name, ColorRole role, int size = 24, QSize box = QSize(24, 24),
              QWidget *parent = nullptr);

    QString name() const { return _name; }
    ColorRole colorRole() const { return _role; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _name;
    ColorRole _role;
    int _size;
};
