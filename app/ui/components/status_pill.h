/*
 * Declares a pill that keeps its label twice, as given and as translated, so that a language
 * change can translate again from the original.
 */
#pragma once

#include "ui/kit_widget.h"
#include "ui/text_block.h"

enum class StatusTone { neutral, accent, success, warning, danger };

// A small rounded status label: a dot and the translated label in the tone's colour.
class StatusPill : public KitWidget {
    Q_OBJECT
public:
    StatusPill(const QString &label, StatusTone tone, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setTone(StatusTone tone);
    StatusTone tone() const { return _tone; }
    QString shownLabel() const { return _text.text(); }
    static QColor toneColor(const AppColors &c, StatusTone tone);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void retranslate() override;

private:
    QString _label;
    StatusTone _tone;
    // The translation of _label with its style, rebuilt by retranslate; sizes and painting use
    // this one.
    TextBlock _text;
};
