#pragma once

#include "ui/app_type.h"
#include "ui/kit_widget.h"
#include "ui/text_block.h"

#include <optional>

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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void retranslate() override;

private:
    QString _text;
    std::optional<TextStyle> _style;
    Qt::Alignment _align = Qt::AlignLeft;
    ColorRole _role = ColorRole::ink;
    bool _upper = false;
    qreal _opacity = 1;
    TextBlock _block;
};
