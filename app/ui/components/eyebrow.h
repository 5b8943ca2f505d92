#pragma once

#include "ui/kit_widget.h"
#include "ui/text_block.h"

// A small upper-case label in accent on a rounded accentSoft pill.
class Eyebrow : public KitWidget {
    Q_OBJECT
public:
    explicit Eyebrow(const QString &text, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString shownText() const { return _block.text(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void retranslate() override;

private:
    QString _text;
    TextBlock _block;
};
