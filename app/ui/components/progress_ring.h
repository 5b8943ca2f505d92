#pragma once

#include "ui/app_type.h"
#include "ui/kit_widget.h"

class QVariantAnimation;

// A result ring: a circular track with an arc from the top sweeping to the
// value (clamped to 0..1) and the value in per cent in the middle. The arc is
// gold from 80 % up, accent below. Sweeps over 340 ms when first shown and
// from where it stands whenever the value changes.
class ProgressRing : public KitWidget {
    Q_OBJECT
public:
    static constexpr int sweepMs = 340;

    explicit ProgressRing(qreal value, qreal diameter = 120, QWidget *parent = nullptr);

    void setValue(qreal value);
    qreal value() const { return _value; }       // clamped target
    qreal shownValue() const { return _shown; }  // the animated value now
    qreal diameter() const { return _diameter; }

    static qreal clampValue(qreal v);
    static qreal strokeWidthFor(qreal diameter);
    static const TextStyle &labelStyleFor(qreal diameter);
    // The label style's font, made smaller where the text would not fit
    // inside the ring.
    static QFont labelFont(qreal diameter, const QString &text);
    static QColor arcColor(const AppColors &colors, qreal value);
    // "NN%" for a value.
    static QString percentText(qreal value);

    QString shownText() const { return percentText(_shown); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *e) override;
    void retranslate() override;

private:
    void sweepTo(qreal target);

    qreal _value;
    qreal _diameter;
    qreal _shown = 0;
    bool _shownOnce = false;
    QVariantAnimation *_anim = nullptr;
};
