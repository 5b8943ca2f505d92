// The sheets and menus behind the editor's tool bar: tool options, pen
// menu, eraser menu, width and font menus, the custom colour and the paper
// of a page; and the screen's tool operations they serve.
#include "screens/editor/editor_screen.h"

#include "app_language.h"
#include "controller.h"
#include "screens/editor/ink_controls.h"
#include "screens/editor/editor_toolbar.h"
#include "text_font.h"
#include "ui/app_type.h"
#include "ui/components/anchored_popup.h"
#include "ui/components/app_slider.h"
#include "ui/components/app_text.h"
#include "ui/components/icon_glyph.h"
#include "ui/components/menu_heading.h"
#include "ui/components/snack_bar.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace editor_screen {

QString penStyleLabel(PenStyle style)
{
    // Each style is listed and there is no default, so a compiler that checks switches can point
    // out a style added later without a label. A value outside the enum falls through to the empty
    // string below.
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

// In milliseconds; _toolTapped gives it to the timer that dismisses a tool's hint.
constexpr int hintMs = 3000;
// Offered by _widthMenu. They lie within the 1 to 16 range of the slider in ToolOptions, so a
// width picked here can also be shown there.
constexpr std::array<double, 4> menuWidths{2, 4, 7, 11};

// A row of a menu or sheet: optional leading widget, the translated label
// (in an optional font), and a check mark when selected; 48 high.
class ChoiceRow : public KitWidget {
public:
    // The selected state is fixed here: the weight, colour and check mark are all decided while
    // the row is built. To show another choice, build a new row, as ToolOptions does in rebuild().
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
        // Set after the optional font has replaced the style's own, so that a selected row is
        // heavier in a custom font too.
        if (selected)
            style.font.setWeight(QFont::DemiBold);
        auto *text = new AppText(label, style);
        text->setColorRole(selected ? ColorRole::accent : ColorRole::ink);
        text->setObjectName(QStringLiteral("choice-label"));
        row->addWidget(text, 1, Qt::AlignVCenter);
        // The row without a check mark gets a gap of the same size in its place, so the label
        // doesn't run into the space where the marks of other rows stand.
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
        // Only the background is painted here; the icon, label and check mark are child widgets
        // and draw on top of it.
        if (_selected)
            panel::paintChosenRow(this, colors().accentSoft);
    }

private:
    bool _selected;
};

// Wraps a row in the Pressable that takes the tap; the key becomes its object name. The face only
// shows the selection, so the same flag must go to both the face and this call. The tap handler
// may be empty at first: _penMenu and _eraserMenu set it afterwards, because their handlers need
// the returned pointer.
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
        // Lets a press on the bar through to the row around it; otherwise the bar itself would be
        // the widget under the pointer.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(colors().ink);
        // Caps the bar at the widget's height and centres it. Width 2 gives a bar 2 high from y 11
        // with radius 1; width 11 gives one 11 high from y 6.5 with radius 5.5. The radius limit
        // of 8 would count only for bars higher than 16.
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
    // Takes both values at once and asks for a repaint; syncValues calls it after each change of
    // the width slider.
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
        // The colour is 0xAARRGGBB, and fromRgba keeps the alpha byte, so a translucent ink
        // previews as translucent.
        p.setBrush(QColor::fromRgba(_color));
        // The slider's largest width, 16, still fits the height of 20 and is drawn from y 2 with
        // radius 8. A larger width than 20 would be cut to 20.
        const double h = std::min<double>(_width, height());
        p.drawRoundedRect(QRectF(0, (height() - h) / 2, 120, h), h / 2, h / 2);
    }

private:
    double _width = 4;
    quint32 _color = 0xFF000000;
};

// Returns two things: the content widget as the result, and its layout through the reference, for
// the caller to fill. The widget has no parent yet; the menus return it from their build function
// to the sheet.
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
    // The outer column stays for the life of the panel and holds one body, which build() makes and
    // rebuild() replaces. Values are not kept here: they are read from the screen and the library,
    // and written back there by the handlers.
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
            // deleteLater removes the old body only when control is back in the event loop. Hiding
            // it first keeps the old and the new body from showing together until then.
            _body->hide();
            _body->deleteLater();
        }
        build();
    }

    // Makes a fresh body from the screen's current tool and style, and points the label and
    // preview members at the new widgets. Which sections appear is decided only here, so a change
    // of style needs a rebuild, while a change of width does not.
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
        // Set before valueChanged is connected, so filling in the start value does not write it
        // back to the screen. Width 3.5 becomes slider position 35.
        width->setValue(int(std::lround(s->_width * 10)));
        // The label shows whole widths although the slider has tenths: 34 reads 3, and 35 reads 4,
        // since lround rounds halves away from zero.
        width->setValueLabel([](int v) { return QString::number(std::lround(v / 10.0)); });
        _widthLabel = new AppText(QString(), AppType::labelLarge());
        _widthLabel->setObjectName(QStringLiteral("width-label"));
        _widthLabel->setFixedWidth(40);
        widthRow->addWidget(width, 1);
        widthRow->addWidget(_widthLabel);
        column->addLayout(widthRow);
        // The slider handlers keep a guarded pointer, which turns null if the screen is destroyed
        // while the options are still there.
        QPointer<EditorScreen> self(s);
        connect(width, &QSlider::valueChanged, this, [this, self](int v) {
            if (!self)
                return;
            // The screen is changed first, because syncValues reads the new width back from it.
            // Position 43 sets width 4.3; the preview is drawn 4.3 high and the label says 4.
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
            // Rounded rather than truncated, because an opacity of 0.29 times 100 comes out just
            // under 29 in binary floating point and would otherwise become 28.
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
                // The opacity lives only in the library, unlike the width, which the screen holds
                // as well. Position 80 is stored as 0.8.
                self->controller().changeOutsidePages([v](Library &library) { library.pencilOpacity = v / 100.0; });
                syncValues();
            });
        } else {
            // After a rebuild for another style the old opacity label is waiting to be deleted.
            // Clearing the pointer keeps syncValues from writing to it.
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
                                             // Runs before the rebuild is queued, so the new body
                                             // already sees the new style: the right row is
                                             // marked, the opacity section appears only for the
                                             // pencil, and the width slider starts at the pencil's
                                             // stored width if that was chosen.
                                             self->_setPenStyle(style);
                                             // The tapped row goes with the rebuild: after its handler.
                                             QTimer::singleShot(0, this, [this] { rebuild(); });
                                         }));
            }
        }
        _column->addWidget(_body);
        _body->show();
        // The labels were created empty and the preview with its default values; this fills them
        // in.
        syncValues();
    }

    // Brings the preview and labels in line with the screen and library without touching the
    // sliders, so it can run from a slider's own valueChanged handler without setting off another
    // change.
    void syncValues()
    {
        const EditorScreen *s = _screen;
        _preview->set(s->_width, s->_color);
        _widthLabel->setText(QString::number(std::lround(s->_width)));
        if (_opacityLabel)
            _opacityLabel->setText(
                QStringLiteral("%1%").arg(std::lround(s->controller().library().pencilOpacity * 100)));
    }

    // Guarded, because the panel does not own the screen and must be able to notice that it has
    // gone.
    QPointer<EditorScreen> _screen;
    QVBoxLayout *_column;
    QWidget *_body = nullptr;
    StrokePreview *_preview = nullptr;
    AppText *_widthLabel = nullptr;
    AppText *_opacityLabel = nullptr;
};

} // namespace

// ---- the screen's tool operations -------------------------------------------------------

void EditorScreen::_toolTapped(InkTool tool)
{
    // A tap on the tool already in use opens its settings. In pan or text mode the same tap
    // instead leaves the mode and returns to the tool, which is why both modes are tested first.
    // The menu coroutines start at once and go on without their returned task, so it can be
    // dropped.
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
    // insert reports true only when the tool was not yet in the set, so its hint shows on the
    // first switch to it and not on later ones.
    if (_hintedTools.insert(tool).second) {
        std::weak_ptr<core::SnackHandle> hint = core::showAppSnack(this, EditorToolbar::toolHint(tool));
        // The weak handle does not keep the hint alive, and lock() gives null if it has already
        // gone. With the screen as context, the timer's function does not run after the screen is
        // destroyed.
        QTimer::singleShot(hintMs, this, [hint] {
            if (auto h = hint.lock())
                h->dismiss();
        });
    }
}

void EditorScreen::_setWidth(double width)
{
    // Shared by the width menu and the slider in ToolOptions. The width applies to whichever tool
    // is active.
    setState([&] { _width = width; });
    // The pencil's width is also stored in the library, where _setPenStyle and _penMenu fetch it
    // again. Both tests are needed: with the marker active and the pencil as pen style, a new
    // width must not replace the pencil's.
    if (_tool == InkTool::pen && _penStyle == PenStyle::pencil) {
        _controller.changeOutsidePages([width](Library &library) { library.pencilWidth = width; });
    }
}

void EditorScreen::_setPenStyle(PenStyle style)
{
    // Only the pencil brings its own width. Going from a pencil of width 3 to the ballpoint leaves
    // the width at 3, as no other style has one stored.
    setState([&] {
        _penStyle = style;
        if (style == PenStyle::pencil)
            _width = _controller.library().pencilWidth;
    });
}

QCoro::Task<void> EditorScreen::_toolOptions()
{
    // The build function checks this pointer when the sheet calls it, and falls back to an empty
    // widget if the screen is gone.
    QPointer<EditorScreen> self(this);
    std::function<QWidget *(QWidget *)> build = [self](QWidget *) -> QWidget * {
        return self ? new ToolOptions(self) : new QWidget;
    };
    QCoro::Task<std::optional<bool>> sheet = core::showAppSheet<bool>(this, std::move(build));
    // The result is not used: the options act on the screen while the sheet is open, so closing it
    // has nothing left to apply.
    co_await std::move(sheet);
}

QCoro::Task<void> EditorScreen::_penMenu()
{
    QPointer<EditorScreen> self(this);
    // Copied before the sheet opens, so the build function needs nothing from the screen and works
    // even if the screen has gone.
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
            // Set after the row exists, because the handler passes the row itself to closeOverlay
            // to say which overlay to close. The style travels as an int, matching the sheet's
            // result type, and is cast back below.
            row->setOnTap([row, style] { core::closeOverlay(row, int(style)); });
            column->addWidget(row);
        }
        return content;
    };
    QCoro::Task<std::optional<int>> sheet = core::showAppSheet<int>(this, std::move(build));
    const std::optional<int> chosen = co_await std::move(sheet);
    // The screen may have been destroyed while the sheet was open, so no member may be touched
    // before this test. An empty result changes nothing.
    if (!self || !chosen)
        co_return;
    const auto style = PenStyle(*chosen);
    // Unlike _setPenStyle, this also makes the pen the active tool and ends pan and text mode, so
    // a style chosen from this menu is ready to write with. The pencil's stored width is fetched
    // in the same state change.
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
        // Plain char pointers holding UTF-8, so the texts must go through fromUtf8 to keep their
        // accents. The value is what goes into instantErase.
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
    // This asks whether a choice was made, not which one. Choosing to erase on lift returns an
    // optional that holds false, which passes the test and is stored.
    if (!self || !chosen)
        co_return;
    _controller.changeOutsidePages([erase = *chosen](Library &library) { library.instantErase = erase; });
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
            // Exact comparison works because the menu's widths are whole numbers, which a double
            // holds exactly. The slider's position 40 gives exactly 4 and marks that row; a width
            // of 4.3 marks none.
            const bool selected = w == current;
            auto *row = new ChoiceRow(new WidthBar(w), QString::number(w), selected, std::nullopt, 16);
            row->setFixedHeight(48);
            row->setMinimumWidth(150);
            // The handler finds its popup through this guarded pointer and closes it with the
            // width, which becomes the result awaited below. If no popup is found, the tap does
            // nothing.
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
    // Going through _setWidth also stores the width for the pencil when that is the style in use.
    if (self && chosen)
        _setWidth(*chosen);
}

QCoro::Task<void> EditorScreen::_fontMenu(QWidget *anchor)
{
    QPointer<EditorScreen> self(this);
    // Taken before the wait, so the font goes to the page the menu was opened for even if the
    // screen has moved to another one by then.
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
            // Each name is shown in its own font. There is no leading widget, so the label starts
            // at the row's left margin.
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
    // The page is altered before changed() is called, so whatever that call does already works
    // with the new font.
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
    // The colour becomes the current ink first and is then added to the remembered ones; a picker
    // left without a result does neither.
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
    // Only these four values are copied, so everything else on the page stays as it was. A single
    // changed() after the last one covers them all.
    page->paper = chosen->paper;
    page->paperColor = chosen->paperColor;
    page->guideColor = chosen->guideColor;
    page->gridSpacing = chosen->gridSpacing;
    _controller.changed(*page);
}

// Both act on the page shown at the moment of the call, not on one noted earlier, and need _page
// to be set, since it is dereferenced.
void EditorScreen::_undo() { _controller.undo(*_page); }
void EditorScreen::_redo() { _controller.redo(*_page); }
