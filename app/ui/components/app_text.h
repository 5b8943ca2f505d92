#pragma once

#include "ui/app_type.h"
#include "ui/kit_widget.h"
#include "ui/text_block.h"

#include <optional>
#include <utility>

// A Spanish source text shown translated, re-translated in place whenever the
// UI language changes. Wraps at its width. Without a style it shows body
// medium; without a colour in the style it is drawn in its colour role (ink).
class AppText : public KitWidget {
    Q_OBJECT
public:
    explicit AppText(const QString &text, std::optional<TextStyle> style = std::nullopt,
                     std::optional<Qt::Alignment> textAlign = std::nullopt, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return _text; }
    // What is on screen now (translated, upper-cased when asked).
    QString shownText() const { return _block.text(); }
    void setStyle(std::optional<TextStyle> style);
    void setTextAlign(std::optional<Qt::Alignment> align);
    // Colour used when the style has none (the kit's components choose theirs).
    void setColorRole(ColorRole role);
    // Shows the translated text in upper case (eyebrows).
    void setUpperCase(bool upper);
    // Paints the text at this opacity (kept in the layout when 0).
    void setOpacity(qreal opacity);
    // Keeps the text on one line: narrower than the text, its font shrinks
    // down to minPixelSize, and what still does not fit is cut with an
    // ellipsis. 0 (the default) wraps at the width instead.
    void setOneLine(int minPixelSize);
    // The line painted at the current width and its style (one-line texts:
    // shrunk or cut to fit; otherwise the shown text in its style).
    QString paintedText() const;
    TextStyle paintedStyle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return _oneLineMin == 0; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void retranslate() override;

private:
    // The one-line text and style that fit width w.
    std::pair<QString, TextStyle> fitted(int w) const;

    QString _text;
    std::optional<TextStyle> _style;
    Qt::Alignment _align = Qt::AlignLeft;
    ColorRole _role = ColorRole::ink;
    bool _upper = false;
    qreal _opacity = 1;
    int _oneLineMin = 0;
    TextBlock _block;
};
