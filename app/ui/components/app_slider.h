#pragma once

#include <QPointer>
#include <QSlider>

#include <functional>

class SliderValueBubble;

// A horizontal slider painted from the theme: an accent track over a faint
// one, a round accent thumb, and a ring around the thumb while it has
// keyboard focus. A press anywhere on the track moves the thumb there and
// drags it. With a value label, a bubble above the thumb shows the label of
// the current value while the thumb is dragged or focused from the keyboard.
class AppSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int thumbDiameter = 20;
    static constexpr int trackHeight = 4;
    static constexpr int focusRing = 14; // radius of the focus ring

    explicit AppSlider(int minimum, int maximum, QWidget *parent = nullptr);
    ~AppSlider() override;

    // The text shown for a value in the bubble (none: no bubble).
    void setValueLabel(std::function<QString(int)> label);
    // The bubble while it shows, else null.
    QWidget *valueBubble() const;
    QString valueLabel() const;

    // The thumb's centre for the current value.
    QPointF thumbCenter() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void sliderChange(SliderChange change) override;
    void moveEvent(QMoveEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    int valueAt(qreal x) const;
    void syncBubble();

    std::function<QString(int)> _label;
    QPointer<SliderValueBubble> _bubble;
    bool _keyboardFocus = false;
};
