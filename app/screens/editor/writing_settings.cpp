// The editor's writing settings: the hint on the current tool, the
// stylus-only and ink-to-text switches, the active text box's settings and a
// new text box; and how the editor places a new text box on the page.
#include "screens/editor/editor_screen.h"

#include "app_language.h"
#include "controller.h"
#include "handwriting/ink_geometry.h"
#include "screens/editor/ink_text_box.h"
#include "screens/editor/editor_toolbar.h"
#include "ui/app_type.h"
#include "ui/components/app_text.h"
#include "ui/components/icon_glyph.h"
#include "ui/components/section_header.h"
#include "ui/components/toggle_switch.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/overlay_host.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace editor_screen {

// Places a box 20 under the most recently added one, not under the lowest on the page, and keeps
// the result within 40 to 772. A last box at 100 with height 60 gives 180; one at 740 with the
// same height gives 820, which becomes 772. The ink is not looked at.
double newTextBoxY(const NotePage &page)
{
    if (page.textBoxes.empty())
        return 40;
    const InkTextBox &last = *page.textBoxes.back();
    return std::clamp(last.y + last.height + 20, 40.0, 772.0);
}

// Finds the highest place where a box of default size covers no ink. Other text boxes are not
// considered, so it suits a page without any, which is the one case _newTextBox uses it for.
double freeTextBoxY(const NotePage &page)
{
    const InkTextBox shape; // the size and x of a new box
    const double top = 40;
    // The lowest y that keeps the whole box on the page, under the same 772 limit as newTextBoxY.
    // The top is tried even when a short page puts this value above it.
    const double bottom = std::min(772.0, page.size().height() - shape.height);
    std::vector<QRectF> ink;
    // Each stroke's bounds grow by its width on every side. This also keeps a dot or a perfectly
    // flat line from being an empty rectangle, which QRectF::intersects never reports as a hit.
    for (const InkStrokePtr &stroke : page.visibleStrokes())
        if (stroke && !stroke->points.empty())
            ink.push_back(ink_geometry::strokeBounds(*stroke).adjusted(-stroke->width, -stroke->width,
                                                                       stroke->width, stroke->width));
    // Only ink beside or across the box's own columns counts as a hit; strokes wholly to its left
    // or right leave the place free.
    const auto freeAt = [&](double y) {
        const QRectF box(shape.x, y, shape.width, shape.height);
        return std::none_of(ink.begin(), ink.end(), [&](const QRectF &r) { return r.intersects(box); });
    };
    // The highest place: the top, or just under some ink.
    std::vector<double> candidates{top};
    // Each stroke offers one place, 20 under its lower edge, if that lies below the top and the
    // box still fits. With ink from 30 to 90 and from 100 to 200, both across the box, 40 and 110
    // are covered and 220 is taken.
    for (const QRectF &r : ink)
        if (r.bottom() + 20 > top && r.bottom() + 20 <= bottom)
            candidates.push_back(r.bottom() + 20);
    // Sorted so that the first free candidate is also the highest; the strokes need not come in
    // order of height.
    std::sort(candidates.begin(), candidates.end());
    for (double y : candidates)
        if (freeAt(y))
            return y;
    // No candidate is free: the box goes where a requested one would, even over ink. On a page
    // without boxes that is 40.
    return newTextBoxY(page);
}

} // namespace editor_screen

namespace {

// The view in a 48-high cell, centred vertically (the controls' height).
QWidget *centred(QWidget *view)
{
    auto *cell = new QWidget;
    cell->setFixedHeight(48);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(view, 0, Qt::AlignVCenter);
    return cell;
}

// The band of controls on the raised surface.
class SettingsBand : public KitWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(colors().surfaceRaised);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
    }
};

// The sheet's content, rebuilt after every change made in it.
class WritingSettings : public KitWidget {
public:
    // The header sits in the column outside the band, so a rebuild replaces the controls and
    // leaves the title alone. The column must exist before build() adds to it.
    explicit WritingSettings(EditorScreen *screen) : _screen(screen)
    {
        setObjectName(QStringLiteral("writing-settings"));
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(12, 0, 12, 16);
        _column->setSpacing(8);
        _column->addWidget(new SectionHeader(QStringLiteral("Ajustes de escritura")));
        build();
    }

private:
    void rebuild()
    {
        // The tapped control goes with the rebuild: after its handler.
        QTimer::singleShot(0, this, [this] {
            // deleteLater acts only when control returns to the event loop, so the old band is
            // hidden first; otherwise both bands would take up room in the column for a moment.
            if (_band) {
                _band->hide();
                _band->deleteLater();
            }
            build();
        });
    }

    // Reads the editor's state once and fixes it into new controls. Nothing here follows later
    // changes, so a handler that changes the state and keeps the sheet open must call rebuild().
    void build()
    {
        QPointer<EditorScreen> s = _screen;
        if (!s)
            return;
        _band = new SettingsBand;
        auto *flow = new FlowLayout(6, 6, _band);
        flow->setContentsMargins(14, 2, 14, 2);
        flow->addWidget(new IconGlyph(s->_panMode ? QStringLiteral("pinch") : QStringLiteral("touch_app"),
                                      ColorRole::inkSoft, 20, QSize(24, 48)));
        TextStyle hintStyle = AppType::bodySmall();
        hintStyle.font.setPixelSize(11);
        auto *hint = new AppText(s->_writingHint(), hintStyle);
        hint->setObjectName(QStringLiteral("writing-hint"));
        hint->setColorRole(ColorRole::inkSoft);
        // The width is chosen from the window at build time and the height is held to two lines,
        // so a long hint can't stretch the row.
        hint->setFixedWidth(s->window()->width() >= 600 ? 250 : 130);
        hint->setMaximumHeight(QFontMetrics(hintStyle.font).lineSpacing() * 2 + 2);
        flow->addWidget(centred(hint));

        auto *stylusLabel = new AppText(QStringLiteral("Solo escritura con lápiz"), AppType::labelMedium());
        stylusLabel->setFixedWidth(130);
        flow->addWidget(centred(stylusLabel));
        auto *stylus = new ToggleSwitch(s->_stylusOnly, [this, s] {
            if (!s)
                return;
            s->setState([&] { s->_stylusOnly = !s->_stylusOnly; });
            rebuild();
        });
        stylus->setObjectName(QStringLiteral("stylus-only-switch"));
        flow->addWidget(stylus);

        auto *inkLabel = new AppText(QStringLiteral("Trazo a texto"), AppType::labelMedium());
        flow->addWidget(centred(inkLabel));
        auto *inkToText = new ToggleSwitch(s->_inkToText, [this, s] {
            if (!s)
                return;
            // This can create a box or change the active one, so the rebuild also brings the box
            // settings button up to date.
            s->_toggleInkToText(!s->_inkToText);
            rebuild();
        });
        inkToText->setObjectName(QStringLiteral("ink-to-text-switch"));
        flow->addWidget(inkToText);

        // Stays null when no box is active or the active id is not on the current page; the
        // settings button is then disabled.
        InkTextBoxPtr active;
        if (s->_activeBoxId)
            for (const InkTextBoxPtr &box : s->_page->textBoxes)
                if (box->id == *s->_activeBoxId)
                    active = box;
        auto *boxSettings = new ToolbarButton(QStringLiteral("text_fields"),
                                              QStringLiteral("Fuente y tamaño de trazo a texto"), [s, active] {
                                                  if (!s || !active)
                                                      return;
                                                  // The page is taken at the tap, so later edits in
                                                  // the settings are reported for the page that held
                                                  // the box even if the editor has moved to another.
                                                  NotePagePtr page = s->_page;
                                                  (void)ink_text_box::showInkTextSettings(s, active, [s, page] {
                                                      if (s)
                                                          s->controller().changed(*page);
                                                  });
                                              });
        boxSettings->setObjectName(QStringLiteral("box-settings-button"));
        boxSettings->setEnabled(bool(active));
        flow->addWidget(boxSettings);
        // Created without a handler because the handler needs the button itself, to find the
        // overlay it must close.
        auto *add = new ToolbarButton(QStringLiteral("add_box"), QStringLiteral("Crear cuadro de texto"), {});
        add->setObjectName(QStringLiteral("new-text-box-button"));
        add->setOnTap([s, add] {
            if (!s)
                return;
            s->_newTextBox();
            core::closeOverlay(add);
        });
        flow->addWidget(add);
        _column->addWidget(_band);
        // After a rebuild the column is already on screen, and a widget added to a visible parent
        // is not shown by itself at once.
        _band->show();
    }

    QPointer<EditorScreen> _screen;
    QVBoxLayout *_column;
    QWidget *_band = nullptr;
};

} // namespace

// Pan mode wins over the tool, since the tool stays selected while the page is being moved.
QString EditorScreen::_writingHint() const
{
    if (_panMode)
        return app_language::tr(QStringLiteral("Pellizca para ampliar · arrastra para mover"));
    switch (_tool) {
    case InkTool::eraser: return app_language::tr(QStringLiteral("El borrador elimina trazos completos"));
    case InkTool::line: return app_language::tr(QStringLiteral("Arrastra para dibujar una línea recta"));
    case InkTool::pen:
        return app_language::tr(app_language::tr(editor_screen::penStyleLabel(_penStyle)) +
                                QStringLiteral(" · mantén para ajustar formas"));
    case InkTool::marker: return app_language::tr(QStringLiteral("Escribe libremente · guardado automático"));
    }
    return QString();
}

// Completes when the sheet closes; the sheet's result is not used. The builder holds a guarded
// pointer and gives an empty widget if the editor has gone.
QCoro::Task<void> EditorScreen::_writingSettings()
{
    QPointer<EditorScreen> self(this);
    std::function<QWidget *(QWidget *)> build = [self](QWidget *) -> QWidget * {
        return self ? new WritingSettings(self) : new QWidget;
    };
    QCoro::Task<std::optional<bool>> sheet = core::showAppSheet<bool>(this, std::move(build));
    co_await std::move(sheet);
}

// Switching on makes the last box active, or creates one in free space when the page has none.
// Switching off leaves the boxes on the page but none active.
void EditorScreen::_toggleInkToText(bool on)
{
    setState([&] {
        _inkToText = on;
        _endPanAndTextMode();
        _activeBoxId.reset();
        if (on && !_page->textBoxes.empty())
            _activeBoxId = _page->textBoxes.back()->id;
    });
    if (on && _page->textBoxes.empty())
        _newTextBox(true);
}

// Adds a box that continues the style of the last one and makes it active. Automatic means that
// switching the mode on asked for it, not the user's button.
void EditorScreen::_newTextBox(bool automatic)
{
    NotePage &page = *_page;
    const InkTextBoxPtr last = page.textBoxes.empty() ? nullptr : page.textBoxes.back();
    auto box = std::make_shared<InkTextBox>();
    // Only an automatic first box avoids the ink. A requested first box goes to 40, and later ones
    // go under the last.
    box->y = automatic && !last ? editor_screen::freeTextBoxY(page) : editor_screen::newTextBoxY(page);
    // An empty font in the last box falls back to the page's font; the size is copied as it is,
    // and 22 serves only the first box.
    box->font = last && !last->font.isEmpty() ? last->font : page.textFont;
    box->fontSize = last ? last->fontSize : 22;
    box->language = last && !last->language.isEmpty() ? last->language : QStringLiteral("es");
    // Added before setState, so that whatever refreshes there finds the new active id among the
    // page's boxes.
    page.textBoxes.push_back(box);
    setState([&] {
        _activeBoxId = box->id;
        _endPanAndTextMode();
    });
    _controller.changed(page);
}
