#pragma once

#include <QWidget>

class QColor;
class QLabel;
class QString;
struct TextStyle;

// The texts of the material viewer's reading items, and the boxes that hold
// them.
namespace reading_text {

// A plain text for reading that selects with the mouse and the keyboard (the
// word definition finds it), light until the pointer or the keyboard first
// reaches it; its height at a width is laid out once.
QLabel *readingText(const QString &value, const TextStyle &style, const QColor &color);

// A box that holds reading texts, whose size hint lays none of them out: a
// widget's own hint is its height at the hint's width, seldom the width the
// box gets, so it would lay every text in it out once more for nothing. The
// layouts above take its height for the width they give it.
class TextBox : public QWidget {
public:
    QSize sizeHint() const override;
};

// The height a widget takes at a width.
int heightAt(const QWidget *widget, int width);

} // namespace reading_text
