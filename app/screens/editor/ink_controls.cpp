/*
 * Implements two modal editor dialogs, a colour picker and a paper settings form, with the colour
 * conversions and small painted controls they share. Each dialog keeps its choice in its own
 * fields; every control writes to them through a setter, and a single sync step then pushes the
 * fields back into all the controls, guarded so that those writes do not count as user input. The
 * coroutines in ink_controls build the content, wrap it in a frame with its action buttons, and
 * wait for the value the overlay closes with, or none when the dialog is dismissed. The paper form
 * opens the colour picker on top of itself, so it checks that it is still there and open before it
 * stores the result.
 */
#include "screens/editor/ink_controls.h"

#include "app_language.h"
#include "ui/overlay_host.h"
#include "page_painter.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/components/app_slider.h"
#include "ui/components/app_text_field.h"
#include "ui/components/choice_chip.h"
#include "ui/components/menu_heading.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/panel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kHexError = QStringLiteral("Escribe 6 caracteres: por ejemplo, 19756B");

// Uses fromRgba because the QColor constructor that takes a QRgb ignores the alpha byte.
QColor argbColor(quint32 argb) { return QColor::fromRgba(argb); }

// Turns an 8-bit sRGB channel into linear light from 0 to 1. Values up to 10 take the straight
// part of the curve (10 / 255 = 0.0392, giving about 0.0030); from 11 on the power curve applies.
double channel(int c8)
{
    const double c = c8 / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The dialog panel of both dialogs: a surface box of radius 28, centred in the
// space the overlay gives it, holding the heading, the scrolling content of a
// fixed width and the actions. A press beside the box dismisses the dialog
// like a press on the scrim.
class DialogFrame : public KitWidget {
public:
    // Builds the box and moves the content and the action buttons into it, so their previous
    // parents no longer hold them. The content is watched for layout requests, which is how the
    // dialog learns that its height has to change.
    DialogFrame(const QString &title, QWidget *content, int contentWidth, const QList<QWidget *> &actions)
        : _content(content), _contentWidth(contentWidth)
    {
        _box = new QWidget(this);
        _box->setObjectName(QStringLiteral("ink-dialog-box"));
        auto *column = new QVBoxLayout(_box);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        _heading = new MenuHeading(title);
        column->addWidget(_heading);
        _scroll = panel::transparentScrollArea();
        _scroll->setWidget(content);
        // Has to follow setWidget(), which turns the background fill on; otherwise the content
        // would cover the surface colour painted behind it.
        content->setAutoFillBackground(false);
        content->installEventFilter(this);
        column->addWidget(_scroll, 1);
        _actions = new QHBoxLayout;
        _actions->setSpacing(8);
        _actions->addStretch(1);
        // The row joins the box first, so that the actions become children
        // of the box before they are shown (a parentless button shown would
        // open as a window of its own).
        column->addLayout(_actions);
        for (QWidget *a : actions) {
            _actions->addWidget(a);
            a->show();
        }
    }

    // The 48 is the box's left and right margin of 24 each. In a space narrower than that the box
    // takes the full width: with a content width of 300 it is 348 wide, or 320 in a space of 320.
    int boxWidth() const { return std::min(width(), _contentWidth + 48); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // The width left for the content once the box has been limited as in boxWidth(): for a
        // content width of 300, a space of 500 gives 300 and a space of 320 gives 272.
        const int inner = std::min(w, _contentWidth + 48) - 48;
        const int contentH = _content->hasHeightForWidth() ? _content->heightForWidth(inner)
                                                           : _content->sizeHint().height();
        // Adds up the column laid out in the constructor: margin, heading, gap, content, gap,
        // actions, margin. A change to the margins or the spacing there has to be repeated here,
        // or the content scrolls without need or leaves a gap.
        return 24 + _heading->heightForWidth(inner) + 16 + contentH + 16 + _actions->sizeHint().height() + 24;
    }
    QSize sizeHint() const override
    {
        const int w = _contentWidth + 48;
        return QSize(w, heightForWidth(w));
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The box takes the whole height and is centred across only: 348 wide in a space of 500,
        // it starts at x = 76.
        const int w = boxWidth();
        _box->setGeometry((width() - w) / 2, 0, w, height());
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The box widget itself has no painting of its own; its rounded surface is drawn here by
        // the frame, from the box's current geometry.
        box.addRoundedRect(QRectF(_box->geometry()), 28, 28);
        p.fillPath(box, colors().surface);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // Accepted even inside the box, so that a press on an empty part of the dialog does not
        // travel on to the parent widget.
        e->accept();
        if (!_box->geometry().contains(e->position().toPoint()))
            core::closeOverlay(this);
    }
    bool eventFilter(QObject *obj, QEvent *e) override
    {
        // The dialog grows with its content (an error line, a row shown again).
        if (obj == _content && e->type() == QEvent::LayoutRequest)
            if (auto *layer = qobject_cast<core::ModalLayer *>(parentWidget()))
                layer->relayout();
        // The request is only observed: the event still goes on to the content, whose own layout
        // needs it.
        return KitWidget::eventFilter(obj, e);
    }

private:
    QWidget *_content;
    int _contentWidth;
    QWidget *_box;
    MenuHeading *_heading;
    QScrollArea *_scroll;
    QHBoxLayout *_actions;
};

AppSlider *slider(const QString &name, int min, int max)
{
    auto *s = new AppSlider(min, max);
    s->setObjectName(name);
    return s;
}

// A label with its slider right under it, apart from the controls around.
QWidget *labelledSlider(QWidget *label, AppSlider *slider)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(label);
    column->addWidget(slider);
    return box;
}

// A face painted by a function of its owner (small private controls).
class PaintedFace : public KitWidget {
public:
    using Paint = std::function<void(QPainter &, const QRectF &, const AppColors &)>;
    PaintedFace(QSize size, Paint paint) : _paint(std::move(paint))
    {
        // Presses pass through the face to the control that holds it, which is the one that
        // handles taps.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(size);
    }
    void resizeTo(QSize size) { setFixedSize(size); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        _paint(p, QRectF(rect()), colors());
    }

private:
    Paint _paint;
};

} // namespace

// ---------------------------------------------------------------------------
// Colour helpers

namespace ink_controls {

QString hexValue(quint32 argb)
{
    // Drops the alpha and pads with zeros to six digits: 0xFF00AB12 gives "00AB12".
    return QStringLiteral("%1").arg(argb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

// Relative luminance from 0 for black to 1 for white, ignoring alpha. Green weighs most, so pure
// green gives 0.7152 while pure blue gives 0.0722.
double luminance(quint32 argb)
{
    const QColor c = argbColor(argb);
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Picks the ink for a text or check mark on the colour: yellow has 0.9278 and takes black, pure
// red has 0.2126 and takes white.
QColor contrastInk(quint32 argb) { return luminance(argb) > 0.4 ? QColor(Qt::black) : QColor(Qt::white); }

// Offered colours come first in their given order, then the standard inks fill what is left up to
// maxSwatches. A repeated colour keeps its first place; the comparison includes alpha, so colours
// that differ only there count as two.
std::vector<quint32> swatchColors(const std::vector<quint32> &offered)
{
    std::vector<quint32> out;
    auto add = [&out](quint32 c) {
        if (out.size() < size_t(maxSwatches) && std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    };
    for (quint32 c : offered)
        add(c);
    for (quint32 c : inkColors)
        add(c);
    return out;
}

// Reads a typed colour in either letter case, with or without one leading "#": " #19756b " gives
// 0xFF19756B. Shorter or longer forms, such as three digits or eight with alpha, give none.
std::optional<quint32> parseHex(const QString &text)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('#')))
        t.remove(0, 1);
    if (t.size() != 6)
        return std::nullopt;
    for (QChar ch : t)
        if (!ch.isDigit() && !(ch >= QLatin1Char('a') && ch <= QLatin1Char('f')) &&
            !(ch >= QLatin1Char('A') && ch <= QLatin1Char('F')))
            return std::nullopt;
    // The six digits carry no alpha, so the colour is made opaque here.
    return 0xFF000000u | t.toUInt(nullptr, 16);
}

// Shows the colour dialog and returns the chosen colour, opaque, or none when it is closed without
// a choice. The references it receives are read before the first co_await only; the caller's
// objects may be gone when it resumes, so nothing after that point may use them.
QCoro::Task<std::optional<quint32>> showInkColorPicker(QWidget *context, quint32 initial,
                                                       const std::vector<quint32> &offered)
{
    // Everything the dialog needs is copied before the first suspension.
    auto *content = new InkColorDialog(initial, offered);
    auto *cancel = new AppButton(QStringLiteral("Cancelar"), {}, AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("ink-color-cancel"));
    cancel->setOnPressed([cancel] { core::closeOverlay(cancel); });
    // The content creates this button and ties it to its own state; it is looked up by object
    // name, so both places must use the same one. The search has to happen before the frame is
    // built, since that moves the button out of the content.
    auto *use = content->findChild<AppButton *>(QStringLiteral("ink-color-use"));
    auto *frame = new DialogFrame(QStringLiteral("Elegir color"), content, 300, {cancel, use});
    frame->setObjectName(QStringLiteral("ink-color-dialog"));
    // Waits for the quint32 that InkColorDialog::useColor() closes the overlay with; the cancel
    // button closes it without a value.
    auto task = core::showAppDialog<quint32>(context, frame);
    const std::optional<quint32> chosen = co_await task;
    if (!chosen)
        co_return std::nullopt;
    co_return *chosen | 0xFF000000u;
}

// Shows the paper form for a page and returns the settings as they stand when "Aplicar" is
// pressed, or none on cancel. The page itself is not changed here; applying the result is up to
// the caller.
QCoro::Task<std::optional<PaperSettings>> showPaperSettings(QWidget *context, const NotePage &page)
{
    auto *content = new PaperSettingsDialog(page);
    auto *cancel = new AppButton(QStringLiteral("Cancelar"), {}, AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("paper-cancel"));
    cancel->setOnPressed([cancel] { core::closeOverlay(cancel); });
    QPointer<PaperSettingsDialog> state(content);
    auto *apply = new AppButton(QStringLiteral("Aplicar"), {});
    apply->setObjectName(QStringLiteral("paper-apply"));
    // Reads the settings at the moment of the press, not when the dialog opens. The guarded
    // pointer covers a press that arrives after the content has been destroyed.
    apply->setOnPressed([apply, state] {
        if (state)
            core::closeOverlay(apply, state->settings());
    });
    auto *frame = new DialogFrame(QStringLiteral("Papel de esta página"), content, 420, {cancel, apply});
    frame->setObjectName(QStringLiteral("paper-dialog"));
    auto task = core::showAppDialog<PaperSettings>(context, frame);
    const std::optional<PaperSettings> chosen = co_await task;
    co_return chosen;
}

} // namespace ink_controls

// Splits a colour into hue in degrees and saturation and value from 0 to 1; alpha is dropped.
// Greys have no hue and Qt reports -1 for them, which becomes 0 so that the hue slider has a valid
// position.
HsvColor HsvColor::fromArgb(quint32 argb)
{
    const QColor c = argbColor(argb | 0xFF000000u);
    const double h = c.hsvHueF();
    return {h < 0 ? 0.0 : h * 360.0, c.hsvSaturationF(), c.valueF()};
}

quint32 HsvColor::toArgb() const
{
    // Brings the hue into range and then to the 0 to 1 scale Qt expects. The slider's end of 360
    // wraps to 0, the same red as its start.
    const double h = std::fmod(std::clamp(hue, 0.0, 360.0), 360.0) / 360.0;
    const QColor c = QColor::fromHsvF(float(h), float(std::clamp(saturation, 0.0, 1.0)),
                                      float(std::clamp(value, 0.0, 1.0)));
    return c.rgba() | 0xFF000000u;
}

// ---------------------------------------------------------------------------
// Swatch

ColorSwatch::ColorSwatch(quint32 color, bool selected, std::function<void()> onTap, QWidget *parent)
    : Pressable(nullptr, parent), _color(color), _selected(selected)
{
    setObjectName(QStringLiteral("ink-color-swatch"));
    // The painter function reads the colour and the selection each time it runs, so a change needs
    // just an update() of the face.
    _face = new PaintedFace(QSize(48, 48), [this](QPainter &p, const QRectF &r, const AppColors &) {
        const ColorScheme &scheme = theme::of(this)->scheme;
        const QRectF circle(r.center() - QPointF(22, 22), QSizeF(44, 44));
        p.setBrush(argbColor(_color));
        if (_selected)
            p.setPen(QPen(scheme.primary, 3));
        else
            p.setPen(QPen(scheme.outline, 1));
        // Half the pen's width, 3 or 1, so that the ring stays inside the 44-wide circle whether
        // selected or not.
        const qreal inset = _selected ? 1.5 : 0.5;
        p.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
        if (_selected)
            icons::paint(p, circle, QStringLiteral("check"), 20, ink_controls::contrastInk(_color));
    });
    setChild(_face);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setHoverTint(ColorRole::ink);
    setOnTap(std::move(onTap));
    setSemanticSelected(selected);
    retranslate();
}

// syncControls() calls this on every swatch after each change; leaving early when nothing differs
// spares repainting the whole set.
void ColorSwatch::setSelected(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    setSemanticSelected(selected);
    _face->update();
}

void ColorSwatch::retranslate()
{
    setSemanticLabel(translate(QStringLiteral("Color #") + ink_controls::hexValue(_color)));
}

// ---------------------------------------------------------------------------
// Colour dialog

class ColorPreviewBar : public KitWidget {
public:
    // Holds no colour of its own: it reads the owner's colour and text while painting, and
    // syncControls() asks it to repaint.
    explicit ColorPreviewBar(InkColorDialog *owner) : _owner(owner)
    {
        setObjectName(QStringLiteral("ink-color-preview"));
        setFixedHeight(32);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QColor textColor() const { return ink_controls::contrastInk(_owner->_color); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath bar;
        bar.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(bar, argbColor(_owner->_color));
        p.setPen(QPen(theme::of(this)->scheme.outline, 1));
        p.drawPath(bar);
        QFont f = AppType::labelLarge().font;
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(textColor());
        p.drawText(rect(), Qt::AlignCenter, _owner->previewText());
    }

private:
    InkColorDialog *_owner;
};

// The starting colour is made opaque first, so that comparing it with an opaque swatch selects the
// matching one. The controls are created without values, and the closing syncControls() fills them
// in, which is why it must come after all of them exist.
InkColorDialog::InkColorDialog(quint32 initial, const std::vector<quint32> &offered, QWidget *parent)
    : KitWidget(parent), _color(initial | 0xFF000000u), _hsv(HsvColor::fromArgb(_color))
{
    setObjectName(QStringLiteral("ink-color-content"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    _preview = new ColorPreviewBar(this);
    column->addWidget(_preview);

    auto *swatchBox = new QWidget;
    auto *flow = new FlowLayout(6, 6, swatchBox);
    for (quint32 c : ink_controls::swatchColors(offered)) {
        auto *swatch = new ColorSwatch(c, c == _color, {});
        swatch->setOnTap([this, c] { _selectExact(c); });
        flow->addWidget(swatch);
        _swatches.append(swatch);
    }
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    // The wrapping rows need more height when narrow; without height-for-width in the policy the
    // column would not ask the box for it.
    swatchBox->setSizePolicy(sp);
    column->addWidget(swatchBox);

    auto addSlider = [&](const QString &label, AppSlider *s) {
        column->addWidget(labelledSlider(new AppText(label, AppType::labelLarge()), s));
    };
    _hue = slider(QStringLiteral("ink-color-hue"), 0, 360);
    _saturation = slider(QStringLiteral("ink-color-saturation"), 0, 100);
    _value = slider(QStringLiteral("ink-color-value"), 0, 100);
    addSlider(QStringLiteral("Tono"), _hue);
    addSlider(QStringLiteral("Saturación"), _saturation);
    addSlider(QStringLiteral("Luminosidad"), _value);
    connect(_hue, &QSlider::valueChanged, this, [this](int v) {
        // Values set by syncControls() arrive here too and must not be taken for a drag.
        if (_syncing)
            return;
        // Starts from the stored HSV rather than from the other sliders, so that their unrounded
        // values survive: moving the hue leaves a saturation of 0.786 as it is instead of making
        // it 0.79.
        HsvColor h = _hsv;
        h.hue = v;
        _select(h);
    });
    connect(_saturation, &QSlider::valueChanged, this, [this](int v) {
        if (_syncing)
            return;
        HsvColor h = _hsv;
        h.saturation = v / 100.0;
        _select(h);
    });
    connect(_value, &QSlider::valueChanged, this, [this](int v) {
        if (_syncing)
            return;
        HsvColor h = _hsv;
        h.value = v / 100.0;
        _select(h);
    });

    AppTextField::Fields f;
    f.label = QStringLiteral("Color hexadecimal");
    f.hint = QStringLiteral("19756B");
    f.icon = QStringLiteral("tag"); // the "#" in front of the digits
    f.onChanged = [this](const QString &text) {
        if (!_syncing)
            _readHex(text);
    };
    f.onEditingComplete = [this] { useColor(); };
    _hexField = new AppTextField(f);
    _hexField->setObjectName(QStringLiteral("ink-color-hex"));
    // The hints steer an on-screen keyboard only; what is typed is still checked by parseHex().
    if (auto *line = qobject_cast<QLineEdit *>(_hexField->editor()))
        line->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    column->addWidget(_hexField);

    _use = new AppButton(QStringLiteral("Usar color"), {});
    _use->setObjectName(QStringLiteral("ink-color-use"));
    // Gives the button an owner until the frame takes it, and lets showInkColorPicker() find it as
    // a child of the content.
    _use->setParent(this); // moves to the dialog's action row

    syncControls(true);
}

QString InkColorDialog::hexText() const { return _hexField->text(); }

QString InkColorDialog::previewText() const { return QStringLiteral("#") + ink_controls::hexValue(_color); }

// Closes the dialog with the current colour. The hex field can call this when editing ends,
// without passing through the button, so the error is checked here as well: otherwise an
// incomplete code would submit the last valid colour.
void InkColorDialog::useColor()
{
    if (_hexError)
        return;
    core::closeOverlay(this, _color);
}

// Takes a colour from the sliders. The HSV is kept as given and not worked out again from the
// colour, because black and greys lose their hue: dragging the value down to 0 and back up returns
// to the same hue.
void InkColorDialog::_select(const HsvColor &hsv)
{
    _hsv = hsv;
    _color = hsv.toArgb();
    _hexError.reset();
    syncControls(true);
}

// Takes a swatch's colour as it is and derives the HSV from it. Going the other way could shift a
// channel by rounding, and the swatch would then no longer match the colour and show as selected.
void InkColorDialog::_selectExact(quint32 argb)
{
    _color = argb | 0xFF000000u;
    _hsv = HsvColor::fromArgb(_color);
    _hexError.reset();
    syncControls(true);
}

// Runs on each edit of the hex field. While the text is not a full code the error shows, but
// colour and HSV keep their last valid values, so the preview and the sliders stay put.
void InkColorDialog::_readHex(const QString &text)
{
    if (const auto parsed = ink_controls::parseHex(text)) {
        _hexError.reset();
        _color = *parsed;
        _hsv = HsvColor::fromArgb(_color);
    } else {
        _hexError = kHexError;
    }
    // The field is left alone while the user types; rewriting it would replace the half-typed text
    // with the last valid code.
    syncControls(false);
}

// Pushes the colour, the HSV and the error into every control; each change of state ends here. The
// argument says whether the hex field is rewritten too, which is right for sliders and swatches
// but not while typing.
void InkColorDialog::syncControls(bool replaceHex)
{
    // Sliders hold whole steps, so 19756B puts them at 173, 79 and 46 although its hue is about
    // 173.48. Without this flag their signals would call _select() with the rounded numbers and
    // alter the colour just chosen.
    _syncing = true;
    if (replaceHex)
        _hexField->setText(ink_controls::hexValue(_color));
    // An empty text clears an earlier error.
    _hexField->setErrorText(_hexError.value_or(QString()));
    _hue->setValue(int(std::lround(_hsv.hue)));
    _saturation->setValue(int(std::lround(_hsv.saturation * 100)));
    _value->setValue(int(std::lround(_hsv.value * 100)));
    auto readout = [](AppSlider *s, const QString &label) {
        // Set again on each sync, since the description includes the slider's current value.
        s->setAccessibleName(app_language::tr(label));
        s->setAccessibleDescription(app_language::tr(label) + QStringLiteral(": ") + QString::number(s->value()));
    };
    readout(_hue, QStringLiteral("Tono"));
    readout(_saturation, QStringLiteral("Saturación"));
    readout(_value, QStringLiteral("Luminosidad"));
    _syncing = false;
    for (ColorSwatch *s : _swatches)
        s->setSelected(s->color() == _color);
    // With an error standing the button has no action, so an invalid code cannot be confirmed.
    if (_hexError)
        _use->setOnPressed({});
    else
        _use->setOnPressed([this] { useColor(); });
    _preview->update();
    // Sent last, when the controls already agree with the new state.
    emit stateChanged();
}

// ---------------------------------------------------------------------------
// Paper dialog

class PaperPreview : public KitWidget {
public:
    explicit PaperPreview(PaperSettingsDialog *owner) : _owner(owner)
    {
        setObjectName(QStringLiteral("paper-preview"));
        setFixedHeight(155);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const PaperSettings s = _owner->settings();
        const QSizeF page = _owner->pageSize();
        QPainter p(this);
        p.setClipRect(rect());
        // A page without width would lead to a division by zero in the scale; the border is drawn
        // all the same.
        if (page.width() > 0) {
            // For a page 800 by 1100 in a preview 400 wide the scale is 0.5: it is painted at 400
            // by 550, and the clip shows the top 155 of that.
            const qreal scale = width() / page.width();
            PagePainterOptions o;
            o.gridSpacing = s.gridSpacing;
            o.guideColor = s.guideColor;
            o.paperColor = s.paperColor;
            const PagePainter painter(page, s.paper, _owner->strokes(), o);
            // Keeps whatever the page painter sets on the painter from reaching the border drawn
            // afterwards.
            p.save();
            // The page's width fills the preview; its top shows.
            painter.paint(p, QSizeF(width(), page.height() * scale));
            p.restore();
        }
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme::of(this)->scheme.outlineVariant, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    PaperSettingsDialog *_owner;
};

namespace {

// An outlined button with a dot of a colour before its label; drawn faded
// while it has no action.
class ColorButton : public Pressable {
public:
    // The colour comes through a function that is called on each paint, so the dot follows the
    // owner's field and the button needs only a repaint when it changes. The face starts at a
    // provisional width that retranslate() replaces.
    ColorButton(const QString &label, std::function<quint32()> color) : _label(label), _color(std::move(color))
    {
        _block.setStyle(AppType::labelLarge());
        _face = new PaintedFace(QSize(10, 48), [this](QPainter &p, const QRectF &r, const AppColors &c) {
            if (!hasOnTap())
                p.setOpacity(0.45);
            const ColorScheme &scheme = theme::of(this)->scheme;
            QPainterPath pill;
            // Leaves a pill 39 high in the 48-high target; the half units keep the one-wide
            // outline on whole pixels.
            const QRectF box = r.adjusted(0.5, 4.5, -0.5, -4.5);
            pill.addRoundedRect(box, box.height() / 2, box.height() / 2);
            p.setPen(QPen(scheme.outline, 1));
            p.drawPath(pill);
            const QRectF dot(16, (r.height() - 20) / 2, 20, 20);
            p.setBrush(argbColor(_color()));
            p.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
            const qreal lh = _block.style().lineHeight;
            _block.paint(p, QRectF(dot.right() + 8, (r.height() - lh) / 2, _block.naturalWidth() + 1, lh), c.accent);
        });
        setChild(_face);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setHoverTint(ColorRole::accent, pill, QMarginsF(0, 4, 0, 4));
        retranslate();
    }

    void refresh() { _face->update(); }

protected:
    void retranslate() override
    {
        _block.setText(translate(_label));
        // Left padding, dot, gap, label and right padding: a label 90.3 wide rounds up to 91 and
        // gives 155. The first three put the label at x = 44, as the painter does, so both must
        // change together.
        const int w = 16 + 20 + 8 + int(std::ceil(_block.naturalWidth())) + 20;
        _face->resizeTo(QSize(w, 48));
        setFixedSize(w, 48);
        setSemanticLabel(_block.text());
        _face->update();
    }

private:
    QString _label;
    std::function<quint32()> _color;
    TextBlock _block;
    PaintedFace *_face;
};

} // namespace

// Takes the page's current settings as the starting point. A spacing that is not finite becomes 28
// before the clamp, because clamping NaN would return NaN. The fields are then edited freely
// without touching the page.
PaperSettingsDialog::PaperSettingsDialog(const NotePage &page, QWidget *parent)
    : KitWidget(parent), _pageSize(page.size()), _strokes(page.strokes), _paper(page.paper),
      _paperColor(page.paperColor), _guideColor(page.guideColor),
      _spacing(std::clamp(std::isfinite(page.gridSpacing) ? page.gridSpacing : 28.0, ink_controls::minSpacing,
                          ink_controls::maxSpacing))
{
    setObjectName(QStringLiteral("paper-content"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *chipBox = new QWidget;
    auto *flow = new FlowLayout(8, 6, chipBox);
    const std::pair<PaperStyle, QString> kinds[] = {{PaperStyle::blank, QStringLiteral("Liso")},
                                                     {PaperStyle::dots, QStringLiteral("Puntos")},
                                                     {PaperStyle::lines, QStringLiteral("Rayas")},
                                                     {PaperStyle::grid, QStringLiteral("Cuadrícula")}};
    for (const auto &[style, label] : kinds) {
        const PaperStyle s = style;
        // The chip asks for its selection through the first function instead of storing it, so
        // sync() only has to tell the chips to look again.
        auto *chip = new ChoiceChip(label, [this, s] { return _paper == s; }, [this, s] { setPaper(s); });
        chip->setObjectName(QStringLiteral("paper-") + models::paperStyleName(s));
        flow->addWidget(chip);
        _chips.append(chip);
    }
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    chipBox->setSizePolicy(sp);
    column->addWidget(chipBox);

    _preview = new PaperPreview(this);
    column->addWidget(_preview);

    auto *buttons = new QWidget;
    auto *buttonFlow = new FlowLayout(8, 8, buttons);
    buttons->setSizePolicy(sp);
    _paperButton = new ColorButton(QStringLiteral("Color del papel"), [this] { return _paperColor; });
    _paperButton->setObjectName(QStringLiteral("paper-color"));
    // The paper colour can be chosen with any style, so this action is set once; the guide
    // button's action depends on the style and is set in sync(). The discarded task carries on by
    // itself after the picker suspends it.
    _paperButton->setOnTap([this] { (void)_pickColor(false); });
    _guideButton = new ColorButton(QStringLiteral("Color de las guías"), [this] { return _guideColor; });
    _guideButton->setObjectName(QStringLiteral("guide-color"));
    buttonFlow->addWidget(_paperButton);
    buttonFlow->addWidget(_guideButton);
    column->addWidget(buttons);

    _spacingLabel = new AppText(QString(), AppType::labelLarge());
    _spacingLabel->setObjectName(QStringLiteral("paper-spacing-label"));
    // 30 divisions from 12 to 72: position k is 12 + 2k.
    _spacingSlider = slider(QStringLiteral("paper-spacing"), 0, 30);
    _spacingSlider->setPageStep(1);
    // The label is the rounded spacing; a spacing between two steps (stored
    // so) shows as itself until the thumb moves.
    _spacingSlider->setValueLabel([this](int k) {
        // A stored spacing of 29 lies at 8.5 steps, which rounds to position 9. At that position
        // the label says 29; at any other it gives the step's own value, such as 32 for position
        // 10.
        const bool stored = k == std::lround((_spacing - ink_controls::minSpacing) / 2);
        return QString::number(stored ? std::lround(_spacing) : std::lround(ink_controls::minSpacing) + 2 * k);
    });
    connect(_spacingSlider, &QSlider::valueChanged, this, [this](int k) {
        if (_spacingSlider->signalsBlocked())
            return;
        // Moving the thumb replaces a stored in-between spacing with an exact step: position 8
        // gives 28.
        setSpacing(ink_controls::minSpacing + 2.0 * k);
    });
    _spacingRow = labelledSlider(_spacingLabel, _spacingSlider);
    column->addWidget(_spacingRow);

    auto *note = new AppText(QStringLiteral("Se aplica a esta página. Tus trazos se conservan."), AppType::bodySmall());
    note->setColorRole(ColorRole::inkSoft);
    column->addWidget(note);

    // The labels carry the spacing's number and are built in sync(), so a language change runs it
    // again.
    connect(&app_language::appLanguage(), &app_language::AppLanguage::changed, this, [this] { sync(); });
    sync();
}

QString PaperSettingsDialog::spacingText() const
{
    return app_language::tr(QStringLiteral("Separación: %1").arg(std::lround(_spacing)));
}

void PaperSettingsDialog::setPaper(PaperStyle paper)
{
    _paper = paper;
    sync();
}

void PaperSettingsDialog::setPaperColor(quint32 argb)
{
    _paperColor = argb;
    sync();
}

void PaperSettingsDialog::setGuideColor(quint32 argb)
{
    _guideColor = argb;
    sync();
}

// Values outside the range end at its nearest limit, so the slider has a position for them.
void PaperSettingsDialog::setSpacing(double spacing)
{
    _spacing = std::clamp(spacing, ink_controls::minSpacing, ink_controls::maxSpacing);
    sync();
}

// Brings every control in line with the fields. The setters all end here, so a new setting needs
// its field, its setter and a line in this method.
void PaperSettingsDialog::sync()
{
    for (Pressable *chip : _chips)
        static_cast<ChoiceChip *>(chip)->sync();
    const bool blank = _paper == PaperStyle::blank;
    // Blank paper has no guides: their colour button loses its action, which also makes it paint
    // faded, and the spacing row hides. Guide colour and spacing keep their values and are back
    // when another style is chosen.
    if (blank)
        _guideButton->setOnTap({});
    else
        _guideButton->setOnTap([this] { (void)_pickColor(true); });
    _spacingRow->setVisible(!blank);
    _spacingLabel->setText(QStringLiteral("Separación: %1").arg(std::lround(_spacing)));
    // The position is rounded, so without the block a spacing of 29 would move the slider to 9,
    // and its signal would set the spacing to 30 before the user touched anything.
    _spacingSlider->blockSignals(true);
    _spacingSlider->setValue(int(std::lround((_spacing - ink_controls::minSpacing) / 2)));
    _spacingSlider->blockSignals(false);
    _spacingSlider->setAccessibleName(
        app_language::tr(QStringLiteral("Separación de las guías: %1").arg(std::lround(_spacing))));
    _preview->update();
    _paperButton->child()->update();
    _guideButton->child()->update();
    // The height differs with and without the spacing row, so the layout has to measure again.
    updateGeometry();
}

// Lets the user pick the guide or the paper colour in a second dialog, offering the set that suits
// each. It suspends while that dialog is open, and this one may be destroyed meanwhile, so the
// guarded pointer is kept as a local.
QCoro::Task<void> PaperSettingsDialog::_pickColor(bool guide)
{
    QPointer<PaperSettingsDialog> self(this);
    const quint32 current = guide ? _guideColor : _paperColor;
    std::vector<quint32> offered;
    if (guide)
        offered.assign(ink_controls::guideColors.begin(), ink_controls::guideColors.end());
    else
        offered.assign(ink_controls::paperColors.begin(), ink_controls::paperColors.end());
    auto task = ink_controls::showInkColorPicker(this, current, offered);
    const std::optional<quint32> picked = co_await task;
    // The pointer is tested before any member is used. The walk up the parents that follows drops
    // the colour too when the dialog still exists but its layer has begun to close.
    if (!self || !picked)
        co_return;
    // Only while this dialog is still open.
    for (QWidget *w = self; w; w = w->parentWidget())
        if (auto *layer = qobject_cast<core::ModalLayer *>(w); layer && layer->isClosing())
            co_return;
    if (guide)
        self->setGuideColor(*picked);
    else
        self->setPaperColor(*picked);
}

// ---------------------------------------------------------------------------
// Eraser glyph

EraserIcon::EraserIcon(QWidget *parent) : KitWidget(parent)
{
    setObjectName(QStringLiteral("eraser-icon"));
    setFixedSize(24, 24);
}

void EraserIcon::setColor(const QColor &color)
{
    if (color == _color)
        return;
    _color = color;
    update();
}

// The first valid one of the colour set on the icon, the theme's icon colour and black. Setting an
// invalid colour therefore returns the icon to the theme.
QColor EraserIcon::color() const
{
    if (_color.isValid())
        return _color;
    const QColor themed = theme::of(this)->iconColor;
    return themed.isValid() ? themed : QColor(Qt::black);
}

// Draws the glyph on a 24 by 24 grid stretched to the given size, from the painter's current
// origin. The pen scales along, so its 1.8 becomes 3.6 at 48 by 48. The painter's state is
// restored at the end, so a caller can go on drawing with it.
void EraserIcon::paintGlyph(QPainter &p, const QSizeF &size, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size.width() / 24, size.height() / 24);
    QPen pen(color, 1.8);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath body;
    body.moveTo(3, 14);
    body.lineTo(13, 4);
    body.quadTo(14, 3, 15, 4);
    body.lineTo(21, 10);
    body.quadTo(22, 11, 21, 12);
    body.lineTo(13, 20);
    body.lineTo(8, 20);
    body.closeSubpath();
    p.drawPath(body);
    // Both ends lie on the long sides of the body, so the line parts the tip from the rest; move
    // them along if the outline changes.
    p.drawLine(QPointF(7, 10), QPointF(17, 16));
    // The ground line starts at the body's lower left corner and runs on past it to the right.
    p.drawLine(QPointF(8, 20), QPointF(22, 20));
    p.restore();
}

void EraserIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintGlyph(p, size(), color());
}
