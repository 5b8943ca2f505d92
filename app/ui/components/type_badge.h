#pragma once

#include "ui/kit_widget.h"

// The round badge of a study format ("Quiz", "Tarjetas", "Mapa mental",
// "Glosario", anything else): the format's icon on its colour at 12 %.
class TypeBadge : public KitWidget {
    Q_OBJECT
public:
    struct Format {
        QString icon;
        quint32 color;
    };
    static Format formatOf(const QString &activity);

    explicit TypeBadge(const QString &activity, QWidget *parent = nullptr);

    QString activity() const { return _activity; }
    // The icon's colour in the current theme (ink in the dark theme).
    QColor iconColor() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void retranslate() override;

private:
    QString _activity;
};
