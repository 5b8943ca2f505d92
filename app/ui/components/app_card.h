#pragma once

#include "ui/kit_widget.h"

#include <QMargins>
#include <functional>

class Pressable;
class CardBox;

// The card: surface fill, 1 px line border, radius 16 and level-1 shadows
// around the child, inside padding. With onTap the card is a Pressable
// (press scale 0.97, hover shadow, keyboard focus); without it it is inert.
class AppCard : public KitWidget {
    Q_OBJECT
public:
    explicit AppCard(QWidget *child, std::function<void()> onTap = {}, const QString &semanticLabel = QString(),
                     QMargins padding = QMargins(16, 16, 16, 16), QWidget *parent = nullptr);

    QWidget *child() const;
    void setOnTap(std::function<void()> onTap);
    // What screen readers read for the card.
    void setSemanticLabel(const QString &label);
    Pressable *pressable() const { return _press; } // null when inert
    QMargins padding() const;

    bool hasHeightForWidth() const override;
    int heightForWidth(int w) const override;

private:
    CardBox *_box;
    Pressable *_press = nullptr;
    QString _semanticLabel;
};
