#pragma once

#include "models.h"
#include "ui/components/pressable.h"
#include "ui/kit_widget.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <array>
#include <optional>
#include <vector>

class AppButton;
class AppText;
class AppTextField;
class ColorPreviewBar;
class PaperPreview;
class AppSlider;
class QWidget;

// The paper dialog's result: what the caller applies to the page.
struct PaperSettings {
    PaperStyle paper = PaperStyle::dots;
    quint32 paperColor = 0xFFFFFEFA;
    quint32 guideColor = 0xFFD9E0DD;
    double gridSpacing = 28; // 12..72
    friend bool operator==(const PaperSettings &, const PaperSettings &) = default;
};

// The colour picker, the paper settings of a page and the eraser glyph. The
// dialogs change nothing themselves: they complete with the user's choice.
namespace ink_controls {

// Offered after the caller's colours; the first is the default pen colour.
inline constexpr std::array<quint32, 8> inkColors{0xFF223D43, 0xFF19756B, 0xFF3168B0, 0xFFB74848,
                                                  0xFF905CB2, 0xFFE7B839, 0xFF000000, 0xFFFFFFFF};
// Offered by the paper dialog; the first of each is a new page's default.
inline constexpr std::array<quint32, 6> paperColors{0xFFFFFEFA, 0xFFFFFFFF, 0xFFFFF5D6,
                                                    0xFFE8F2ED, 0xFFECF2FA, 0xFF202B32};
inline constexpr std::array<quint32, 4> guideColors{0xFFD9E0DD, 0xFFBCCBD5, 0xFFCDBFA8, 0xFF57656C};

constexpr int maxSwatches = 20;
constexpr double minSpacing = 12, maxSpacing = 72;

// The low 24 bits as six upper-case hexadecimal digits.
QString hexValue(quint32 argb);
// Relative luminance (0 black .. 1 white) of the colour's red, green and blue.
double luminance(quint32 argb);
// Black on colours lighter than 0.4, white otherwise.
QColor contrastInk(quint32 argb);
// The offered colours then the ink colours, each once at its first place, at most 20.
std::vector<quint32> swatchColors(const std::vector<quint32> &offered);
// The colour of a hex entry (trimmed, one leading "#" removed, exactly six
// hexadecimal digits in either case) with alpha 0xFF; none when invalid.
std::optional<quint32> parseHex(const QString &text);

// Opens the colour dialog over context's window and completes with the chosen
// colour (alpha 0xFF) or none when cancelled or dismissed.
QCoro::Task<std::optional<quint32>> showInkColorPicker(QWidget *context, quint32 initial,
                                                       const std::vector<quint32> &offered);
// Opens the paper dialog for a copy of the page's settings and completes with
// the chosen settings or none.
QCoro::Task<std::optional<PaperSettings>> showPaperSettings(QWidget *context, const NotePage &page);

} // namespace ink_controls

// Hue (0..360), saturation and value (0..1).
struct HsvColor {
    double hue = 0, saturation = 0, value = 0;
    static HsvColor fromArgb(quint32 argb);
    quint32 toArgb() const; // alpha 0xFF
};

// A round colour swatch, 44 across, with a check when selected.
class ColorSwatch : public Pressable {
    Q_OBJECT
public:
    ColorSwatch(quint32 color, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);
    quint32 color() const { return _color; }
    bool isSelected() const { return _selected; }
    void setSelected(bool selected);

protected:
    void retranslate() override;

private:
    quint32 _color;
    bool _selected;
    QWidget *_face;
};

// The content and state of the colour dialog.
class InkColorDialog : public KitWidget {
    Q_OBJECT
public:
    InkColorDialog(quint32 initial, const std::vector<quint32> &offered, QWidget *parent = nullptr);

    quint32 color() const { return _color; }
    const HsvColor &hsv() const { return _hsv; }
    const std::optional<QString> &hexError() const { return _hexError; } // Spanish
    QString hexText() const;
    QList<ColorSwatch *> swatches() const { return _swatches; }
    QString previewText() const; // "#19756B"

    // Closes the dialog that holds this content with the colour, unless the hex entry is wrong.
    void useColor();

    void _select(const HsvColor &hsv);
    void _selectExact(quint32 argb);
    void _readHex(const QString &text);

signals:
    void stateChanged();

private:
    void syncControls(bool replaceHex);

    quint32 _color;
    HsvColor _hsv;
    std::optional<QString> _hexError;
    bool _syncing = false;
    QList<ColorSwatch *> _swatches;
    ColorPreviewBar *_preview;
    AppSlider *_hue, *_saturation, *_value;
    AppTextField *_hexField;
    AppButton *_use;
    friend class ColorPreviewBar;
};

// The content and working copy of the paper dialog.
class PaperSettingsDialog : public KitWidget {
    Q_OBJECT
public:
    PaperSettingsDialog(const NotePage &page, QWidget *parent = nullptr);

    PaperSettings settings() const { return {_paper, _paperColor, _guideColor, _spacing}; }
    QString spacingText() const; // as shown, translated
    void setPaper(PaperStyle paper);
    void setPaperColor(quint32 argb);
    void setGuideColor(quint32 argb);
    void setSpacing(double spacing);

    QSizeF pageSize() const { return _pageSize; }
    const StrokeList &strokes() const { return _strokes; }

private:
    QCoro::Task<void> _pickColor(bool guide);
    void sync();

    QSizeF _pageSize;
    StrokeList _strokes;
    PaperStyle _paper;
    quint32 _paperColor;
    quint32 _guideColor;
    double _spacing;
    QList<Pressable *> _chips;
    PaperPreview *_preview;
    Pressable *_paperButton;
    Pressable *_guideButton;
    QWidget *_spacingRow;
    AppText *_spacingLabel;
    AppSlider *_spacingSlider;
};

// The eraser glyph of the editor's tool bar, 24 by 24, in the icon colour
// of the surrounding theme (black when there is none).
class EraserIcon : public KitWidget {
    Q_OBJECT
public:
    explicit EraserIcon(QWidget *parent = nullptr);
    // Overrides the theme's icon colour.
    void setColor(const QColor &color);
    QColor color() const;

    // The glyph in a 24-unit box scaled to size.
    static void paintGlyph(QPainter &p, const QSizeF &size, const QColor &color);

    QSize sizeHint() const override { return QSize(24, 24); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor _color;
};
