#pragma once

#include "ui/kit_widget.h"

#include <optional>

// A thin progress bar: a rounded accentSoft track with an accent bar that
// fills to the value, or, without a value, a segment that sweeps across.
class LinearProgress : public KitWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 4;
    static constexpr int sweepMs = 1400;

    explicit LinearProgress(std::optional<qreal> value = std::nullopt, QWidget *parent = nullptr);

    // A value from 0 to 1 (clamped), or none for a running bar without one.
    void setValue(std::optional<qreal> value);
    const std::optional<qreal> &value() const { return _value; }

    QSize sizeHint() const override { return QSize(120, barHeight); }

protected:
    void paintEvent(QPaintEvent *) override;
    void timerEvent(QTimerEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void syncTimer();

    std::optional<qreal> _value;
    int _timer = 0;
    qint64 _startMs = 0;
};
