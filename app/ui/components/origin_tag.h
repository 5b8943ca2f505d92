#pragma once

#include "ui/kit_widget.h"

// The small "IA" pill that marks an item the study server added beyond the
// user's notes.
class OriginTag : public KitWidget {
    Q_OBJECT
public:
    explicit OriginTag(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void retranslate() override;
};
