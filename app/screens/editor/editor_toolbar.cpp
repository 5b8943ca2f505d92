// The editor's tool bar: the tool buttons, undo and redo, the recent
// colours and the buttons of the screen's menus, each reported as a signal.
#include "screens/editor/editor_toolbar.h"

#include "app_language.h"
#include "screens/editor/ink_controls.h"
#include "ui/app_shadow.h"
#include "ui/app_type.h"
#include "ui/components/icon_glyph.h"
#include "ui/components/app_text.h"
#include "ui/icons.h"
#include "ui/panel.h"
#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The tool buttons in bar order: tool, icon, hint (tooltip), key.
struct ToolEntry {
    InkTool tool;
    // Not used for the eraser, whose face is drawn by EraserIcon instead of from an icon name.
    const char *icon;
    // The Spanish source text. toolHint returns it as it stands, while ToolbarButton translates it
    // for its tooltip.
    const char *hint;
    const char *key;
};
// The constructor makes one button for each entry in this order, and toolHint searches the same
// table, so a new tool needs only a line here to get both.
const ToolEntry toolEntries[] = {
    {InkTool::pen, "edit", "Esfero · mantener para elegir escritura", "tool-pen"},
    {InkTool::line, "straighten", "Línea recta", "tool-line"},
    {InkTool::marker, "border_color", "Resaltador", "tool-marker"},
    {InkTool::eraser, "", "Borrador de trazos · mantener para configurar", "tool-eraser"},
};

// A fixed gap with a vertical hairline 28 high in the middle.
class BarSeparator : public KitWidget {
public:
    BarSeparator() { setFixedSize(13, 28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The line takes column 6 of 13, leaving 6 free on either side.
        p.fillRect(QRect(6, 0, 1, 28), colors().line);
    }
};

} // namespace

QString EditorToolbar::toolHint(InkTool tool)
{
    // A tool without an entry gets an empty string.
    for (const ToolEntry &entry : toolEntries)
        if (entry.tool == tool)
            return QString::fromUtf8(entry.hint);
    return QString();
}

// ---- buttons ----------------------------------------------------------------------------

class ToolbarFace : public KitWidget {
public:
    // Keeps no state of its own but reads the button's fields while painting. Each setter of the
    // button that changes the look must therefore call update() on the face.
    explicit ToolbarFace(ToolbarButton *owner) : _owner(owner)
    {
        // The face covers the button, so mouse events have to pass through it for the button to be
        // pressed.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(44, 48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const AppColors c = colors();
        if (_owner->_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.accentSoft);
            // Inset by 2 at the sides and 4 above and below, with radius 12: the same shape as the
            // hover tint set in ToolbarButton's constructor, so the two coincide.
            p.drawRoundedRect(QRectF(2, 4, 40, 40), 12, 12);
        }
        // Set after the selected background is drawn, so that only the icon fades on a disabled
        // button.
        if (!_owner->isEnabled())
            p.setOpacity(0.38);
        // A colour set through setIconColor wins over the selected and the normal colour. The
        // eraser ignores all of this and is drawn in the soft ink.
        const QColor color = _owner->_color.value_or(_owner->_selected ? c.accentStrong : c.inkSoft);
        if (_owner->_eraser) {
            p.save();
            // Centres the 24 by 24 glyph in the 44 by 48 face: 10 is left at each side and 12
            // above and below.
            p.translate(10, 12);
            EraserIcon::paintGlyph(p, QSizeF(24, 24), c.inkSoft);
            p.restore();
        } else {
            icons::paint(p, QRectF(rect()), _owner->_icon, 22, color);
        }
    }

private:
    ToolbarButton *_owner;
};

ToolbarButton::ToolbarButton(const QString &icon, const QString &tooltip, std::function<void()> onTap,
                             QWidget *parent)
    : Pressable(nullptr, parent), _icon(icon), _tooltip(tooltip)
{
    // Made in the body because the face needs a pointer to this button; the base class therefore
    // starts without a child.
    _face = new ToolbarFace(this);
    setChild(_face);
    setHoverTint(ColorRole::inkSoft, 12, QMarginsF(2, 4, 2, 4));
    setOnTap(std::move(onTap));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    retranslate();
}

void ToolbarButton::setEraser(bool eraser)
{
    _eraser = eraser;
    _face->update();
}

void ToolbarButton::setIcon(const QString &icon)
{
    if (icon == _icon)
        return;
    _icon = icon;
    _face->update();
}

void ToolbarButton::setIconColor(std::optional<QColor> color)
{
    // The bar sets the colours again on each sync, so equal values return early and cause no
    // repaint.
    if (color == _color)
        return;
    _color = color;
    _face->update();
}

void ToolbarButton::setSelected(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    // The semantic state is set along with the painted one, so the two cannot differ.
    setSemanticSelected(selected);
    _face->update();
}

void ToolbarButton::retranslate()
{
    // _tooltip keeps the source text and only the result is translated, so this can run again
    // after a change of language.
    const QString shown = translate(_tooltip);
    setToolTip(shown);
    setSemanticLabel(shown);
}

void ToolbarButton::changeEvent(QEvent *e)
{
    Pressable::changeEvent(e);
    // The face paints a disabled button fainter, so it has to be drawn again when the enabled
    // state changes.
    if (e->type() == QEvent::EnabledChange)
        _face->update();
}

RecentSwatch::RecentSwatch(quint32 color, bool selected, std::function<void()> onTap, QWidget *parent)
    : Pressable(nullptr, parent), _color(color), _selected(selected)
{
    // The name holds the whole colour, alpha included, as a decimal number: 0xFF000000 gives
    // recent-color-4278190080.
    setObjectName(QStringLiteral("recent-color-%1").arg(color));
    setFixedSize(28, 48);
    // The vertical margins of 10 cut the 28 by 48 area down to 28 by 28, so the pill-shaped tint
    // is a circle around the swatch.
    setHoverTint(ColorRole::inkSoft, Pressable::pill, QMarginsF(0, 10, 0, 10));
    setOnTap(std::move(onTap));
    setSemanticSelected(selected);
    retranslate();
}

void RecentSwatch::retranslate()
{
    // "Color reciente #223d43": the low 24 bits, lower case.
    const QString hex = QStringLiteral("%1").arg(_color & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    // The number is padded to six digits, so 0xFF00000A reads 00000a and not just a.
    const QString shown = translate(QStringLiteral("Color reciente #") + hex);
    setToolTip(shown);
    setSemanticLabel(shown);
}

void RecentSwatch::paintEvent(QPaintEvent *e)
{
    // The base class paints first, so that the swatch lies on top of what it draws.
    Pressable::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppColors c = colors();
    // Centred in the 28 by 48 widget, with 4 left at the sides and 14 above and below.
    const QRectF box(4, 14, 20, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(_color));
    p.drawEllipse(box);
    const double w = _selected ? 3 : 1;
    p.setPen(QPen(_selected ? c.ink : c.lineStrong, w));
    p.setBrush(Qt::NoBrush);
    // A pen stroke is centred on its path, so the path moves in by half the pen width to keep the
    // ring inside the box. With width 3 the path is 17 across and the ring reaches from 14 to 20.
    p.drawEllipse(box.adjusted(w / 2, w / 2, -w / 2, -w / 2));
}

// ---- the bar ----------------------------------------------------------------------------

EditorToolbar::EditorToolbar(QWidget *parent) : KitWidget(parent)
{
    setObjectName(QStringLiteral("tour-tools"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(margin, margin, margin, margin);
    _pill = new QWidget(this);
    _pill->setObjectName(QStringLiteral("editor-toolbar"));
    outer->addWidget(_pill);
    // The side padding stays outside the scrolled row, so that the row never
    // reaches into the pill's rounded ends.
    auto *pillLayout = new QHBoxLayout(_pill);
    // With the row 48 high, these margins make the pill 61 high. paintEvent draws the divider in
    // the lowest 1 of the bottom 7.
    pillLayout->setContentsMargins(12, 6, 12, 7);
    _scroll = panel::bareScrollArea(_pill);
    _scroll->setObjectName(QStringLiteral("editor-toolbar-scroll"));
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wheel events reach the viewport rather than the bar, so eventFilter has to watch it to turn
    // them into sideways scrolling.
    _scroll->viewport()->installEventFilter(this);
    pillLayout->addWidget(_scroll);

    _row = new QWidget;
    _row->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    for (const ToolEntry &entry : toolEntries) {
        const InkTool tool = entry.tool;
        auto *button = new ToolbarButton(QString::fromUtf8(entry.icon), QString::fromUtf8(entry.hint),
                                         [this, tool] { emit toolTapped(tool); });
        button->setObjectName(QString::fromUtf8(entry.key));
        button->setEraser(tool == InkTool::eraser);
        // Only these two tools answer to being held; a tap on any of the four goes out as
        // toolTapped.
        if (tool == InkTool::pen || tool == InkTool::eraser)
            button->setOnLongPress([this, tool] { emit toolHeld(tool); });
        // Kept in pairs so that showState and toolButton can find a button by its tool.
        _tools.emplace_back(tool, button);
        row->addWidget(button);
    }
    row->addWidget(new BarSeparator, 0, Qt::AlignVCenter);
    auto make = [&](const char *icon, const char *tooltip, const char *key, std::function<void()> onTap) {
        auto *button = new ToolbarButton(QString::fromUtf8(icon), QString::fromUtf8(tooltip), std::move(onTap));
        button->setObjectName(QString::fromUtf8(key));
        return button;
    };
    _undo = make("undo", "Deshacer", "toolbar-undo", [this] { emit undoTapped(); });
    _redo = make("redo", "Rehacer", "toolbar-redo", [this] { emit redoTapped(); });
    row->addWidget(_undo);
    row->addWidget(_redo);
    row->addWidget(new BarSeparator, 0, Qt::AlignVCenter);
    // Filled by syncSwatches. It has a layout of its own so that the swatches can be replaced
    // without disturbing the buttons around them.
    _swatchRow = new QHBoxLayout;
    _swatchRow->setSpacing(0);
    row->addLayout(_swatchRow);
    _custom = make("palette", "Color personalizado", "toolbar-custom-color", [this] { emit customColorTapped(); });
    row->addWidget(_custom);
    // Like the page text and dictation slots below, this stays empty here and only fixes where
    // such controls stand in the row.
    _recordingSlot = new QHBoxLayout;
    _recordingSlot->setSpacing(0);
    row->addLayout(_recordingSlot);
    _pageTextSlot = new QHBoxLayout;
    _pageTextSlot->setSpacing(0);
    row->addLayout(_pageTextSlot);
    _font = make("font_download", "Tipografía", "toolbar-font", {});
    // The signal carries the button itself, so that a receiver can place its menu at it. The width
    // button does the same.
    _font->setOnTap([this] { emit fontTapped(_font); });
    row->addWidget(_font);
    _dictationSlot = new QHBoxLayout;
    _dictationSlot->setSpacing(0);
    row->addLayout(_dictationSlot);
    row->addSpacing(8);
    _width = make("line_weight", "Grosor del trazo", "toolbar-width", {});
    _width->setOnTap([this] { emit widthTapped(_width); });
    row->addWidget(_width);
    _paper = make("grid_on", "Papel y cuadrícula", "toolbar-paper", [this] { emit paperTapped(); });
    row->addWidget(_paper);
    _pan = make("pan_tool", "Mover y ampliar", "toolbar-pan", [this] { emit panTapped(); });
    row->addWidget(_pan);
    _fit = make("fit_screen", "Ajustar página", "toolbar-fit", [this] { emit fitTapped(); });
    row->addWidget(_fit);
    row->addStretch();
    _scroll->setWidget(_row);
    _row->setAutoFillBackground(false); // setWidget turned it on
    _scroll->setFixedHeight(48);
    // Keyboard focus brings the focused control into view.
    for (Pressable *p : _row->findChildren<Pressable *>())
        p->installEventFilter(this);
    // Shows the default state, so that the selection, the enabled buttons and the hidden font
    // button are right before the first sync.
    showState(_state);
}

ToolbarButton *EditorToolbar::toolButton(InkTool tool) const
{
    for (const auto &[t, button] : _tools)
        if (t == tool)
            return button;
    return nullptr;
}

QList<RecentSwatch *> EditorToolbar::swatches() const
{
    QList<RecentSwatch *> out;
    // Reads the layout, not the child widgets: swatches already replaced but not yet deleted are
    // still children, but no longer in the layout.
    for (int i = 0; i < _swatchRow->count(); ++i)
        if (auto *s = qobject_cast<RecentSwatch *>(_swatchRow->itemAt(i)->widget()))
            out << s;
    return out;
}

void EditorToolbar::sync(State state)
{
    // The state is stored before it is shown, so _state holds what the bar displays.
    _state = std::move(state);
    showState(_state);
}

void EditorToolbar::showState(const State &s)
{
    // In pan or text mode no tool button is marked, although the state still names a tool.
    const bool modes = s.panMode || s.textMode;
    // Dark ink would not show on the dark bar.
    const bool dark = theme::current().brightness == Brightness::dark;
    const QColor ink = dark ? colors().ink : QColor::fromRgba(s.color);
    for (const auto &[tool, button] : _tools) {
        button->setSelected(s.tool == tool && !modes);
        // The eraser is left out because its face does not use the icon colour.
        if (tool != InkTool::eraser)
            button->setIconColor(ink);
    }
    _undo->setEnabled(s.canUndo);
    _redo->setEnabled(s.canRedo);
    _custom->setIconColor(ink);
    _font->setVisible(s.textMode);
    _pan->setSelected(s.panMode);
    syncSwatches(s);
}

void EditorToolbar::syncSwatches(const State &s)
{
    const std::vector<quint32> &recent = s.recentColors;
    // Takes at most maxRecent colours from the front of the list; a shorter list is taken whole.
    std::vector<quint32> shown(recent.begin(), recent.begin() + std::min<size_t>(recent.size(), maxRecent));
    // Rebuilds only when the colours, the current ink or the number of swatches differ. The ink
    // counts because each swatch gets its selected state when it is made.
    if (shown == _shownColors && s.color == _shownColor && _swatchRow->count() == int(shown.size()))
        return;
    _shownColors = shown;
    _shownColor = s.color;
    // takeAt hands over the layout item but leaves its widget alone, so both must be disposed of.
    // The widget goes through deleteLater because a tap on a swatch can lead back here through
    // colorChosen, while that swatch's handler is still running.
    while (QLayoutItem *item = _swatchRow->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (quint32 color : shown) {
        auto *swatch = new RecentSwatch(color, color == s.color, [this, color] { emit colorChosen(color); });
        // The constructor installed the filter on the controls that existed then; swatches made
        // later need it here to be scrolled into view on focus.
        swatch->installEventFilter(this);
        _swatchRow->addWidget(swatch);
    }
}

void EditorToolbar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppColors c = colors();
    const QRectF box = QRectF(_pill->geometry());
    const double radius = box.height() / 2; // fully rounded ends
    // Painted first and before clipping is set, since the shadow reaches beyond the pill and would
    // otherwise be cut off.
    AppShadow::paint(p, box, radius, AppShadow::of(this, 2));
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    // The clip makes the straight divider below end at the pill's rounded edge.
    p.setClipPath(shape);
    p.fillPath(shape, c.surfaceRaised);
    // The divider under the row.
    p.fillRect(QRectF(box.left(), box.bottom() - 1, box.width(), 1), c.line);
    // Clipping ends before the outline is drawn, so its smoothed edge is not trimmed.
    p.setClipping(false);
    p.setPen(QPen(c.line, 1));
    p.setBrush(Qt::NoBrush);
    // Moving the path in by half a unit keeps the 1 wide line within the pill; the radius shrinks
    // by the same amount to follow the curve.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

bool EditorToolbar::eventFilter(QObject *watched, QEvent *event)
{
    // A plain wheel scrolls the row sideways.
    if (watched == _scroll->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint d = wheel->angleDelta();
        // The larger movement counts, and the vertical one if they are equal. One usual wheel step
        // down is -120 and moves the row 60 to the right; the scroll bar keeps the value within
        // its range.
        const int delta = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
        QScrollBar *bar = _scroll->horizontalScrollBar();
        bar->setValue(bar->value() - delta / 2);
        // The event is used up here, so the scroll area does not handle the same wheel step again.
        return true;
    }
    if (event->type() == QEvent::FocusIn)
        if (auto *w = qobject_cast<QWidget *>(watched))
            _scroll->ensureWidgetVisible(w, 0, 0);
    // Focus events also end up here, so the control still receives them after it has been scrolled
    // into view.
    return KitWidget::eventFilter(watched, event);
}
