// The editor's tool bar and the sheets and menus behind its buttons: tool
// options, pen menu, eraser menu, width and font menus, the custom colour and
// the paper of a page.
#include "screens/editor/editor_toolbar.h"

#include "app_language.h"
#include "controller.h"
#include "ink_controls.h"
#include "screens/editor/editor_screen.h"
#include "text_font.h"
#include "ui/app_shadow.h"
#include "ui/app_type.h"
#include "ui/components/anchored_popup.h"
#include "ui/components/app_slider.h"
#include "ui/components/icon_glyph.h"
#include "ui/components/app_text.h"
#include "ui/components/menu_heading.h"
#include "ui/components/snack_bar.h"
#include "ui/icons.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace editor_screen {

QString penStyleLabel(PenStyle style)
{
    switch (style) {
    case PenStyle::ballpoint: return QStringLiteral("Bolígrafo");
    case PenStyle::fountain: return QStringLiteral("Estilográfica");
    case PenStyle::pencil: return QStringLiteral("Lápiz de grafito");
    case PenStyle::calligraphy: return QStringLiteral("Pluma caligráfica");
    case PenStyle::brush: return QStringLiteral("Pincel");
    case PenStyle::dotted: return QStringLiteral("Línea punteada");
    case PenStyle::dashed: return QStringLiteral("Línea discontinua");
    }
    return QString();
}

} // namespace editor_screen

namespace {

constexpr int hintMs = 3000;
constexpr std::array<double, 4> menuWidths{2, 4, 7, 11};

// The tool buttons in bar order: tool, icon, hint (tooltip), key.
struct ToolEntry {
    InkTool tool;
    const char *icon;
    const char *hint;
    const char *key;
};
const ToolEntry toolEntries[] = {
    {InkTool::pen, "edit", "Esfero · mantener para elegir escritura", "tool-pen"},
    {InkTool::line, "straighten", "Línea recta", "tool-line"},
    {InkTool::marker, "border_color", "Resaltador", "tool-marker"},
    {InkTool::eraser, "", "Borrador de trazos · mantener para configurar", "tool-eraser"},
};

QString toolHint(InkTool tool)
{
    for (const ToolEntry &entry : toolEntries)
        if (entry.tool == tool)
            return QString::fromUtf8(entry.hint);
    return QString();
}

// A fixed gap with a vertical hairline 28 high in the middle.
class BarSeparator : public KitWidget {
public:
    BarSeparator() { setFixedSize(13, 28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(6, 0, 1, 28), colors().line);
    }
};

// A row of a menu or sheet: optional leading widget, the translated label
// (in an optional font), and a check mark when selected; 48 high.
class ChoiceRow : public KitWidget {
public:
    ChoiceRow(QWidget *lead, const QString &label, bool selected, std::optional<QFont> font = std::nullopt,
              int checkSize = 20)
        : _selected(selected)
    {
        setMinimumHeight(48);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(15);
        if (lead)
            row->addWidget(lead);
        TextStyle style = AppType::bodyMedium();
        if (font)
            style.font = *font;
        if (selected)
            style.font.setWeight(QFont::DemiBold);
        auto *text = new AppText(label, style);
        text->setColorRole(selected ? ColorRole::accent : ColorRole::ink);
        text->setObjectName(QStringLiteral("choice-label"));
        row->addWidget(text, 1, Qt::AlignVCenter);
        if (selected)
            row->addWidget(new IconGlyph(QStringLiteral("check"), ColorRole::accent, std::min(checkSize, 22),
                                         QSize(checkSize, checkSize)),
                           0, Qt::AlignVCenter);
        else
            row->addSpacing(checkSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!_selected)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(colors().accentSoft);
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 12, 12);
    }

private:
    bool _selected;
};

Pressable *choice(const QString &key, QWidget *face, bool selected, std::function<void()> onTap)
{
    auto *tap = new Pressable(face);
    tap->setObjectName(key);
    tap->setOnTap(std::move(onTap));
    tap->setSemanticSelected(selected);
    return tap;
}

// The bar of a width row: 36 wide, as high as the width, rounded.
class WidthBar : public KitWidget {
public:
    explicit WidthBar(double width) : _width(width)
    {
        setFixedSize(36, 24);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(colors().ink);
        const double h = std::min<double>(_width, height());
        p.drawRoundedRect(QRectF(0, (height() - h) / 2, 36, h), std::min(8.0, h / 2), std::min(8.0, h / 2));
    }

private:
    double _width;
};

// The stroke preview of the tool options: 120 wide, the width high, fully
// rounded, in the ink colour.
class StrokePreview : public KitWidget {
public:
    StrokePreview() { setFixedSize(120, 20); }
    void set(double width, quint32 color)
    {
        _width = width;
        _color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(_color));
        const double h = std::min<double>(_width, height());
        p.drawRoundedRect(QRectF(0, (height() - h) / 2, 120, h), h / 2, h / 2);
    }

private:
    double _width = 4;
    quint32 _color = 0xFF000000;
};

QWidget *sheetColumn(const QString &key, QVBoxLayout *&column)
{
    auto *content = new QWidget;
    content->setObjectName(key);
    column = new QVBoxLayout(content);
    column->setContentsMargins(12, 0, 12, 16);
    column->setSpacing(4);
    return content;
}

// The tool options: heading, stroke preview, width slider, pencil opacity
// (pencil only) and pen styles (pen only). Rebuilt after a style is chosen;
// the sliders update the preview and labels in place so that a drag goes on.
class ToolOptions : public KitWidget {
public:
    explicit ToolOptions(EditorScreen *screen) : _screen(screen)
    {
        setObjectName(QStringLiteral("tool-options"));
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(12, 0, 12, 16);
        _column->setSpacing(8);
        build();
    }

private:
    void rebuild()
    {
        if (_body) {
            _body->hide();
            _body->deleteLater();
        }
        build();
    }

    void build()
    {
        EditorScreen *s = _screen;
        if (!s)
            return;
        _body = new QWidget(this);
        auto *column = new QVBoxLayout(_body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(new MenuHeading(s->_tool == InkTool::marker ? QStringLiteral("Resaltador")
                                                                      : QStringLiteral("Tipo de escritura")));
        _preview = new StrokePreview;
        _preview->setObjectName(QStringLiteral("tool-options-preview"));
        auto *previewRow = new QHBoxLayout;
        previewRow->setContentsMargins(16, 8, 16, 8);
        previewRow->addWidget(_preview);
        previewRow->addStretch();
        column->addLayout(previewRow);

        // Widths 1..16 in tenths so that the slider moves smoothly.
        auto *widthRow = new QHBoxLayout;
        widthRow->setContentsMargins(16, 0, 16, 0);
        auto *width = new AppSlider(10, 160);
        width->setObjectName(QStringLiteral("width-slider"));
        width->setValue(int(std::lround(s->_width * 10)));
        width->setValueLabel([](int v) { return QString::number(std::lround(v / 10.0)); });
        _widthLabel = new AppText(QString(), AppType::labelLarge());
        _widthLabel->setObjectName(QStringLiteral("width-label"));
        _widthLabel->setFixedWidth(40);
        widthRow->addWidget(width, 1);
        widthRow->addWidget(_widthLabel);
        column->addLayout(widthRow);
        QPointer<EditorScreen> self(s);
        connect(width, &QSlider::valueChanged, this, [this, self](int v) {
            if (!self)
                return;
            self->_setWidth(v / 10.0);
            syncValues();
        });

        const bool pen = s->_tool == InkTool::pen;
        if (pen && s->_penStyle == PenStyle::pencil) {
            column->addWidget(new MenuHeading(QStringLiteral("Opacidad del lápiz")));
            auto *opacityRow = new QHBoxLayout;
            opacityRow->setContentsMargins(16, 0, 16, 0);
            auto *opacity = new AppSlider(20, 100);
            opacity->setObjectName(QStringLiteral("pencil-opacity-slider"));
            opacity->setValue(int(std::lround(s->controller().library().pencilOpacity * 100)));
            opacity->setValueLabel([](int v) { return QStringLiteral("%1%").arg(v); });
            _opacityLabel = new AppText(QString(), AppType::labelLarge());
            _opacityLabel->setObjectName(QStringLiteral("pencil-opacity-label"));
            _opacityLabel->setFixedWidth(48);
            opacityRow->addWidget(opacity, 1);
            opacityRow->addWidget(_opacityLabel);
            column->addLayout(opacityRow);
            connect(opacity, &QSlider::valueChanged, this, [this, self](int v) {
                if (!self)
                    return;
                self->controller().library().pencilOpacity = v / 100.0;
                self->controller().changed();
                syncValues();
            });
        } else {
            _opacityLabel = nullptr;
        }
        if (pen) {
            for (PenStyle style : models::penStyles) {
                const bool current = style == s->_penStyle;
                column->addWidget(choice(QStringLiteral("pen-style-") + models::penStyleName(style),
                                         new ChoiceRow(new IconGlyph(QStringLiteral("edit"), ColorRole::inkSoft, 22),
                                                       editor_screen::penStyleLabel(style), current),
                                         current, [this, self, style] {
                                             if (!self)
                                                 return;
                                             self->_setPenStyle(style);
                                             // The tapped row goes with the rebuild: after its handler.
                                             QTimer::singleShot(0, this, [this] { rebuild(); });
                                         }));
            }
        }
        _column->addWidget(_body);
        _body->show();
        syncValues();
    }

    void syncValues()
    {
        const EditorScreen *s = _screen;
        _preview->set(s->_width, s->_color);
        _widthLabel->setText(QString::number(std::lround(s->_width)));
        if (_opacityLabel)
            _opacityLabel->setText(
                QStringLiteral("%1%").arg(std::lround(s->controller().library().pencilOpacity * 100)));
    }

    QPointer<EditorScreen> _screen;
    QVBoxLayout *_column;
    QWidget *_body = nullptr;
    StrokePreview *_preview = nullptr;
    AppText *_widthLabel = nullptr;
    AppText *_opacityLabel = nullptr;
};

} // namespace

// ---- buttons ----------------------------------------------------------------------------

class ToolbarFace : public KitWidget {
public:
    explicit ToolbarFace(ToolbarButton *owner) : _owner(owner)
    {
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
            p.drawRoundedRect(QRectF(2, 4, 40, 40), 12, 12);
        }
        if (!_owner->isEnabled())
            p.setOpacity(0.38);
        const QColor color = _owner->_color.value_or(_owner->_selected ? c.accentStrong : c.inkSoft);
        if (_owner->_eraser) {
            p.save();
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
    setSemanticSelected(selected);
    _face->update();
}

void ToolbarButton::retranslate()
{
    const QString shown = translate(_tooltip);
    setToolTip(shown);
    setSemanticLabel(shown);
}

void ToolbarButton::changeEvent(QEvent *e)
{
    Pressable::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        _face->update();
}

RecentSwatch::RecentSwatch(quint32 color, bool selected, std::function<void()> onTap, QWidget *parent)
    : Pressable(nullptr, parent), _color(color), _selected(selected)
{
    setObjectName(QStringLiteral("recent-color-%1").arg(color));
    setFixedSize(28, 48);
    setHoverTint(ColorRole::inkSoft, Pressable::pill, QMarginsF(0, 10, 0, 10));
    setOnTap(std::move(onTap));
    setSemanticSelected(selected);
    retranslate();
}

void RecentSwatch::retranslate()
{
    // "Color reciente #223d43": the low 24 bits, lower case.
    const QString hex = QStringLiteral("%1").arg(_color & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    const QString shown = translate(QStringLiteral("Color reciente #") + hex);
    setToolTip(shown);
    setSemanticLabel(shown);
}

void RecentSwatch::paintEvent(QPaintEvent *e)
{
    Pressable::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const AppColors c = colors();
    const QRectF box(4, 14, 20, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(_color));
    p.drawEllipse(box);
    const double w = _selected ? 3 : 1;
    p.setPen(QPen(_selected ? c.ink : c.lineStrong, w));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box.adjusted(w / 2, w / 2, -w / 2, -w / 2));
}

// ---- the bar ----------------------------------------------------------------------------

EditorToolbar::EditorToolbar(EditorScreen *screen, QWidget *parent) : KitWidget(parent), _screen(screen)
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
    pillLayout->setContentsMargins(12, 6, 12, 7);
    _scroll = new QScrollArea(_pill);
    _scroll->setObjectName(QStringLiteral("editor-toolbar-scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidgetResizable(true);
    _scroll->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->viewport()->installEventFilter(this);
    pillLayout->addWidget(_scroll);

    _row = new QWidget;
    _row->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QPointer<EditorScreen> self(screen);

    for (const ToolEntry &entry : toolEntries) {
        const InkTool tool = entry.tool;
        auto *button = new ToolbarButton(QString::fromUtf8(entry.icon), QString::fromUtf8(entry.hint), [self, tool] {
            if (self)
                self->_toolTapped(tool);
        });
        button->setObjectName(QString::fromUtf8(entry.key));
        button->setEraser(tool == InkTool::eraser);
        if (tool == InkTool::pen)
            button->setOnLongPress([self] {
                if (self)
                    (void)self->_penMenu();
            });
        if (tool == InkTool::eraser)
            button->setOnLongPress([self] {
                if (self)
                    (void)self->_eraserMenu();
            });
        _tools.emplace_back(tool, button);
        row->addWidget(button);
    }
    row->addWidget(new BarSeparator, 0, Qt::AlignVCenter);
    auto make = [&](const char *icon, const char *tooltip, const char *key, std::function<void()> onTap) {
        auto *button = new ToolbarButton(QString::fromUtf8(icon), QString::fromUtf8(tooltip), std::move(onTap));
        button->setObjectName(QString::fromUtf8(key));
        return button;
    };
    _undo = make("undo", "Deshacer", "toolbar-undo", [self] {
        if (self)
            self->_undo();
    });
    _redo = make("redo", "Rehacer", "toolbar-redo", [self] {
        if (self)
            self->_redo();
    });
    row->addWidget(_undo);
    row->addWidget(_redo);
    row->addWidget(new BarSeparator, 0, Qt::AlignVCenter);
    _swatchRow = new QHBoxLayout;
    _swatchRow->setSpacing(0);
    row->addLayout(_swatchRow);
    _custom = make("palette", "Color personalizado", "toolbar-custom-color", [self] {
        if (self)
            (void)self->_customColor();
    });
    row->addWidget(_custom);
    _recordingSlot = new QHBoxLayout;
    _recordingSlot->setSpacing(0);
    row->addLayout(_recordingSlot);
    _pageTextSlot = new QHBoxLayout;
    _pageTextSlot->setSpacing(0);
    row->addLayout(_pageTextSlot);
    _font = make("font_download", "Tipografía", "toolbar-font", {});
    _font->setOnTap([self, button = _font] {
        if (self)
            (void)self->_fontMenu(button);
    });
    row->addWidget(_font);
    _dictationSlot = new QHBoxLayout;
    _dictationSlot->setSpacing(0);
    row->addLayout(_dictationSlot);
    row->addSpacing(8);
    _width = make("line_weight", "Grosor del trazo", "toolbar-width", {});
    _width->setOnTap([self, button = _width] {
        if (self)
            (void)self->_widthMenu(button);
    });
    row->addWidget(_width);
    _paper = make("grid_on", "Papel y cuadrícula", "toolbar-paper", [self] {
        if (self)
            (void)self->_paperSettings();
    });
    row->addWidget(_paper);
    _pan = make("pan_tool", "Mover y ampliar", "toolbar-pan", [self] {
        if (self)
            self->setState([&] { self->_panMode = !self->_panMode; });
    });
    row->addWidget(_pan);
    _fit = make("fit_screen", "Ajustar página", "toolbar-fit", [self] {
        if (self)
            self->setViewTransform(QTransform());
    });
    row->addWidget(_fit);
    row->addStretch();
    _scroll->setWidget(_row);
    _row->setAutoFillBackground(false); // setWidget turned it on
    _scroll->setFixedHeight(48);
    // Keyboard focus brings the focused control into view.
    for (Pressable *p : _row->findChildren<Pressable *>())
        p->installEventFilter(this);
    sync();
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
    for (int i = 0; i < _swatchRow->count(); ++i)
        if (auto *s = qobject_cast<RecentSwatch *>(_swatchRow->itemAt(i)->widget()))
            out << s;
    return out;
}

void EditorToolbar::sync()
{
    EditorScreen *s = _screen;
    const bool modes = s->_panMode || s->_textMode;
    // Dark ink would not show on the dark bar.
    const bool dark = theme::current().brightness == Brightness::dark;
    const QColor ink = dark ? colors().ink : QColor::fromRgba(s->_color);
    for (const auto &[tool, button] : _tools) {
        button->setSelected(s->_tool == tool && !modes);
        if (tool != InkTool::eraser)
            button->setIconColor(ink);
    }
    _undo->setEnabled(s->controller().canUndo(*s->_page));
    _redo->setEnabled(s->controller().canRedo(*s->_page));
    _custom->setIconColor(ink);
    _font->setVisible(s->_textMode);
    _pan->setSelected(s->_panMode);
    syncSwatches();
}

void EditorToolbar::syncSwatches()
{
    const std::vector<quint32> &recent = _screen->controller().library().recentColors;
    std::vector<quint32> shown(recent.begin(), recent.begin() + std::min<size_t>(recent.size(), maxRecent));
    if (shown == _shownColors && _screen->_color == _shownColor && _swatchRow->count() == int(shown.size()))
        return;
    _shownColors = shown;
    _shownColor = _screen->_color;
    while (QLayoutItem *item = _swatchRow->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QPointer<EditorScreen> self(_screen);
    for (quint32 color : shown) {
        auto *swatch = new RecentSwatch(color, color == _screen->_color, [self, color] {
            if (self)
                self->setState([&] { self->_color = color; });
        });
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
    AppShadow::paint(p, box, radius, AppShadow::of(this, 2));
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    p.setClipPath(shape);
    p.fillPath(shape, c.surfaceRaised);
    // The divider under the row.
    p.fillRect(QRectF(box.left(), box.bottom() - 1, box.width(), 1), c.line);
    p.setClipping(false);
    p.setPen(QPen(c.line, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

bool EditorToolbar::eventFilter(QObject *watched, QEvent *event)
{
    // A plain wheel scrolls the row sideways.
    if (watched == _scroll->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint d = wheel->angleDelta();
        const int delta = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
        QScrollBar *bar = _scroll->horizontalScrollBar();
        bar->setValue(bar->value() - delta / 2);
        return true;
    }
    if (event->type() == QEvent::FocusIn)
        if (auto *w = qobject_cast<QWidget *>(watched))
            _scroll->ensureWidgetVisible(w, 0, 0);
    return KitWidget::eventFilter(watched, event);
}

// ---- the screen's tool operations -------------------------------------------------------

void EditorScreen::_toolTapped(InkTool tool)
{
    if (!_panMode && !_textMode && _tool == tool) {
        if (tool == InkTool::eraser)
            (void)_eraserMenu();
        else
            (void)_toolOptions();
        return;
    }
    setState([&] {
        _tool = tool;
        _endPanAndTextMode();
    });
    if (_hintedTools.insert(tool).second) {
        std::weak_ptr<core::SnackHandle> hint = core::showAppSnack(this, toolHint(tool));
        QTimer::singleShot(hintMs, this, [hint] {
            if (auto h = hint.lock())
                h->dismiss();
        });
    }
}

void EditorScreen::_setWidth(double width)
{
    setState([&] { _width = width; });
    if (_tool == InkTool::pen && _penStyle == PenStyle::pencil) {
        _controller.library().pencilWidth = width;
        _controller.changed();
    }
}

void EditorScreen::_setPenStyle(PenStyle style)
{
    setState([&] {
        _penStyle = style;
        if (style == PenStyle::pencil)
            _width = _controller.library().pencilWidth;
    });
}

QCoro::Task<void> EditorScreen::_toolOptions()
{
    QPointer<EditorScreen> self(this);
    std::function<QWidget *(QWidget *)> build = [self](QWidget *) -> QWidget * {
        return self ? new ToolOptions(self) : new QWidget;
    };
    QCoro::Task<std::optional<bool>> sheet = core::showAppSheet<bool>(this, std::move(build));
    co_await std::move(sheet);
}

QCoro::Task<void> EditorScreen::_penMenu()
{
    QPointer<EditorScreen> self(this);
    const PenStyle current = _penStyle;
    std::function<QWidget *(QWidget *)> build = [current](QWidget *) -> QWidget * {
        QVBoxLayout *column;
        QWidget *content = sheetColumn(QStringLiteral("pen-menu"), column);
        column->addWidget(new MenuHeading(QStringLiteral("Tipo de escritura")));
        for (PenStyle style : models::penStyles) {
            const bool selected = style == current;
            Pressable *row = choice(QStringLiteral("pen-style-") + models::penStyleName(style),
                                    new ChoiceRow(new IconGlyph(QStringLiteral("edit"), ColorRole::inkSoft, 22),
                                                  editor_screen::penStyleLabel(style), selected),
                                    selected, {});
            row->setOnTap([row, style] { core::closeOverlay(row, int(style)); });
            column->addWidget(row);
        }
        return content;
    };
    QCoro::Task<std::optional<int>> sheet = core::showAppSheet<int>(this, std::move(build));
    const std::optional<int> chosen = co_await std::move(sheet);
    if (!self || !chosen)
        co_return;
    const auto style = PenStyle(*chosen);
    setState([&] {
        _penStyle = style;
        _tool = InkTool::pen;
        _endPanAndTextMode();
        if (style == PenStyle::pencil)
            _width = _controller.library().pencilWidth;
    });
}

QCoro::Task<void> EditorScreen::_eraserMenu()
{
    QPointer<EditorScreen> self(this);
    const bool instant = _controller.library().instantErase;
    std::function<QWidget *(QWidget *)> build = [instant](QWidget *) -> QWidget * {
        QVBoxLayout *column;
        QWidget *content = sheetColumn(QStringLiteral("eraser-menu"), column);
        column->addWidget(new MenuHeading(QStringLiteral("Borrador de trazos")));
        const struct {
            const char *key, *icon, *label;
            bool value;
        } options[] = {{"eraser-instant", "flash_on", "Borrar instantáneamente", true},
                       {"eraser-on-lift", "touch_app", "Borrar al levantar el lápiz", false}};
        for (const auto &o : options) {
            const bool selected = o.value == instant;
            Pressable *row = choice(QString::fromUtf8(o.key),
                                    new ChoiceRow(new IconGlyph(QString::fromUtf8(o.icon), ColorRole::inkSoft, 22),
                                                  QString::fromUtf8(o.label), selected),
                                    selected, {});
            row->setOnTap([row, value = o.value] { core::closeOverlay(row, value); });
            column->addWidget(row);
        }
        return content;
    };
    QCoro::Task<std::optional<bool>> sheet = core::showAppSheet<bool>(this, std::move(build));
    const std::optional<bool> chosen = co_await std::move(sheet);
    if (!self || !chosen)
        co_return;
    _controller.library().instantErase = *chosen;
    _controller.changed();
}

QCoro::Task<void> EditorScreen::_widthMenu(QWidget *anchor)
{
    QPointer<EditorScreen> self(this);
    const double current = _width;
    std::function<QWidget *(QWidget *)> build = [current](QWidget *popup) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("width-menu"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(0);
        for (double w : menuWidths) {
            const bool selected = w == current;
            auto *row = new ChoiceRow(new WidthBar(w), QString::number(w), selected, std::nullopt, 16);
            row->setFixedHeight(48);
            row->setMinimumWidth(150);
            QPointer<QWidget> at(popup);
            column->addWidget(choice(QStringLiteral("width-option-%1").arg(w), row, selected, [at, w] {
                if (auto *p = AnchoredPopup::containing(at))
                    p->close(w);
            }));
        }
        return content;
    };
    QCoro::Task<std::optional<double>> menu = AnchoredPopup::showAt<double>(anchor, std::move(build));
    const std::optional<double> chosen = co_await std::move(menu);
    if (self && chosen)
        _setWidth(*chosen);
}

QCoro::Task<void> EditorScreen::_fontMenu(QWidget *anchor)
{
    QPointer<EditorScreen> self(this);
    NotePagePtr page = _page;
    const QString current = page->textFont;
    std::function<QWidget *(QWidget *)> build = [current](QWidget *popup) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("font-menu"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(0);
        for (const models::KeyLabel &font : models::textFonts()) {
            const bool selected = font.key == current;
            auto *row = new ChoiceRow(nullptr, font.label, selected, text_font::forFamily(font.key, 15, popup));
            row->setFixedHeight(48);
            row->setMinimumWidth(200);
            QPointer<QWidget> at(popup);
            column->addWidget(choice(QStringLiteral("font-option-") + font.key, row, selected, [at, key = font.key] {
                if (auto *p = AnchoredPopup::containing(at))
                    p->close(key);
            }));
        }
        return content;
    };
    QCoro::Task<std::optional<QString>> menu = AnchoredPopup::showAt<QString>(anchor, std::move(build));
    const std::optional<QString> chosen = co_await std::move(menu);
    if (!self || !chosen)
        co_return;
    page->textFont = *chosen;
    _controller.changed(*page);
}

QCoro::Task<void> EditorScreen::_customColor()
{
    QPointer<EditorScreen> self(this);
    QCoro::Task<std::optional<quint32>> picker =
        ink_controls::showInkColorPicker(this, _color, _controller.library().recentColors);
    const std::optional<quint32> chosen = co_await std::move(picker);
    if (!self || !chosen)
        co_return;
    setState([&] { _color = *chosen; });
    _controller.rememberColor(*chosen);
}

QCoro::Task<void> EditorScreen::_paperSettings()
{
    QPointer<EditorScreen> self(this);
    // The settings go to the page shown when the dialog opened.
    NotePagePtr page = _page;
    QCoro::Task<std::optional<PaperSettings>> dialog = ink_controls::showPaperSettings(this, *page);
    const std::optional<PaperSettings> chosen = co_await std::move(dialog);
    if (!self || !chosen)
        co_return;
    page->paper = chosen->paper;
    page->paperColor = chosen->paperColor;
    page->guideColor = chosen->guideColor;
    page->gridSpacing = chosen->gridSpacing;
    _controller.changed(*page);
}

void EditorScreen::_undo() { _controller.undo(*_page); }
void EditorScreen::_redo() { _controller.redo(*_page); }
