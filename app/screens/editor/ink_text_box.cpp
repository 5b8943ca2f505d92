/*
 * Shows one text box of a page and turns the ink written in its pad into text. Pad strokes, drags,
 * menu actions and the settings sheet write straight into the shared box and then call onChanged,
 * so the view keeps little state of its own beyond the zoom, the known language and the progress
 * of a conversion. New ink waits in the box as pending strokes until a pause or the convert button
 * sends a snapshot to the recogniser. A result is taken over only if the box is still as it was at
 * the snapshot; otherwise the ink stays pending. Pointer, dialog and readiness changes all pass
 * through the same scheduling check.
 */
#include "screens/editor/ink_text_box.h"

#include "app_language.h"
#include "core/timers.h"
#include "ink_canvas.h"
#include "recognition_service.h"
#include "text_font.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/app_dialog.h"
#include "ui/components/app_text.h"
#include "ui/components/elided_lines.h"
#include "ui/components/icon_button.h"
#include "ui/components/text_controller.h"
#include "ui/icons.h"
#include "ui/overlay_host.h"
#include "ui/panel.h"
#include "ui/text_block.h"
#include "ui/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabletEvent>
#include <QTimer>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <any>
#include <cmath>

namespace {

constexpr quint32 kAccent = 0xFF287C69;
constexpr quint32 kBorder = 0xFFC8D5CF;
constexpr quint32 kInk = 0xFF223D43;
constexpr quint32 kBlueGrey = 0xFF607D8B;
constexpr quint32 kPadPaper = 0xFFFAFCFB;
// The opacity of an empty box's card while it is written in.
constexpr int kEmptyAlpha = 150;
constexpr double kRadius = 10;
constexpr double kLineHeight = 1.4;
constexpr double kTouchSlop = 8; // pixels a finger moves before it pans

// Kept in Spanish, the source language of the texts; BoxStatusText translates it when it paints.
const QString kEmptyResult =
    QStringLiteral("No se reconoció texto. La tinta se conserva; puedes seguir escribiendo o reintentar.");
const QString kFailed = QStringLiteral("No se pudo convertir. La tinta está guardada; pulsa Convertir para reintentar.");

// fromRgba() keeps the alpha byte, which the QColor constructor for a QRgb would replace with full
// opacity.
QColor argb(quint32 c) { return QColor::fromRgba(c); }

// A range whose ends can cross (a box wider than the page) keeps its lower
// end: the box keeps its least size and its left or top edge on the page.
double clampRange(double value, double lo, double hi) { return std::max(lo, std::min(value, hi)); }

// Pointer ids of the pad: one mouse, each pen end of each tablet, each finger.
constexpr qint64 kMousePointer = 1;
// Packs the kind (2) from bit 56, the low 40 bits of the device's system id from bit 8 and the
// pointer type in the low 8 bits. Device 5 with a pen tip (type 4) has 0x504 in its lower part,
// with the eraser end (type 8) 0x508, so the two ends count as different pointers.
qint64 tabletPointer(const QTabletEvent *e)
{
    const qint64 device = e->pointingDevice() ? e->pointingDevice()->systemId() : 0;
    return (qint64(2) << 56) | ((device & 0xFFFFFFFFFFLL) << 8) | (int(e->pointerType()) & 0xFF);
}
// Packs the kind (3) from bit 56, 24 bits of the device's address from bit 24 and the finger's id
// in the low 24 bits. Clearing those low bits leaves a key shared by the fingers of one device,
// which the TouchCancel case of _padPointer() relies on.
qint64 touchPointer(const QTouchEvent *e, const QEventPoint &p)
{
    const qint64 device = qint64(quintptr(e->pointingDevice()) & 0xFFFFFF);
    return (qint64(3) << 56) | (device << 24) | (p.id() & 0xFFFFFF);
}

bool samePending(const StrokeList &a, const StrokeList &b) { return a == b; } // element by element, by identity

// A dialog button that closes its dialog with what `result` gives (an empty
// value: closed without a result).
AppButton *closingButton(const QString &label, const char *name, AppButtonVariant variant,
                         std::function<std::any()> result)
{
    auto *button = new AppButton(label, {}, variant);
    button->setObjectName(QString::fromLatin1(name));
    // Set after construction because the callback needs the button to find the overlay it sits in.
    // `result` runs at the press, not when the dialog is built, so a save button can return the
    // text as it stands then.
    button->setOnPressed([button, result = std::move(result)] { core::closeOverlay(button, result()); });
    return button;
}

// Cuts white space at the end only: " ab \n" becomes " ab", and a text of nothing but white space
// becomes empty.
QString trimmedRight(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

} // namespace

// ---------------------------------------------------------------------------
// Handle

// The handle's face: the child, inside the pen input region, with every
// pointer reported to the handle.
class BoxHandleSurface : public QWidget {
public:
    BoxHandleSurface(BoxHandle *owner, QWidget *child) : _owner(owner), _child(child)
    {
        // Without this attribute fingers would arrive only as synthesized mouse events, which
        // event() drops.
        setAttribute(Qt::WA_AcceptTouchEvents);
        child->setParent(this);
        // The child lets mouse events through, so a press on the icon or title lands on this
        // surface.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void resizeEvent(QResizeEvent *) override { _child->setGeometry(rect()); }
    // Pen and mouse share the owner's _pointerDown/Move/Up path and are told apart by their ids.
    // Touch goes to _touch(), which allows a finger some wobble before it counts as a drag.
    bool event(QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease: {
            auto *t = static_cast<QTabletEvent *>(e);
            t->accept(); // no mouse events are made from it
            const qint64 id = tabletPointer(t);
            if (e->type() == QEvent::TabletPress)
                _owner->_pointerDown(id, t->globalPosition());
            else if (e->type() == QEvent::TabletMove)
                _owner->_pointerMove(id, t->globalPosition());
            else
                _owner->_pointerUp(id);
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: {
            auto *m = static_cast<QMouseEvent *>(e);
            if (m->source() != Qt::MouseEventNotSynthesized)
                return true; // fingers arrive as touch events
            // Moves without a button are hovering and are skipped. With two buttons held, the
            // second press is ignored by _pointerDown() and the drag ends when the last button is
            // let go.
            if (e->type() == QEvent::MouseButtonPress)
                _owner->_pointerDown(kMousePointer, m->globalPosition());
            else if (e->type() == QEvent::MouseMove && m->buttons() != Qt::NoButton)
                _owner->_pointerMove(kMousePointer, m->globalPosition());
            else if (e->type() == QEvent::MouseButtonRelease && m->buttons() == Qt::NoButton)
                _owner->_pointerUp(kMousePointer);
            e->accept();
            return true;
        }
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            _owner->_touch(e);
            // Accepting TouchBegin is what makes Qt deliver the updates and the end of the same
            // touch here.
            e->accept();
            return true;
        default:
            return QWidget::event(e);
        }
    }

private:
    BoxHandle *_owner;
    QWidget *_child;
};

BoxHandle::BoxHandle(QWidget *child, std::function<void()> onTap, DragCallback onDrag, QWidget *parent)
    : QWidget(parent), _child(child), _onTap(std::move(onTap)), _onDrag(std::move(onDrag))
{
    // The surface becomes the child's parent and so deletes it; _child stays here for the size
    // hint.
    _region = new PenInputRegion(new BoxHandleSurface(this, child), true, this);
}

QSize BoxHandle::sizeHint() const { return _child->sizeHint(); }

void BoxHandle::resizeEvent(QResizeEvent *) { _region->setGeometry(rect()); }

// The first pointer owns the handle until it lifts or is cancelled; presses by others in the
// meantime are ignored.
void BoxHandle::_pointerDown(qint64 id, QPointF global)
{
    if (_dragPointer)
        return;
    _dragPointer = id;
    _dragged = false;
    _last = global;
}

void BoxHandle::_pointerMove(qint64 id, QPointF global)
{
    if (_dragPointer != id)
        return;
    // Measured in global coordinates because the handle itself moves with the drag, which would
    // shift local ones. Each call reports the step since the last: global x 100, 103, 101 gives
    // +3, then -2.
    const QPointF movement = global - _last;
    _last = global;
    if (movement.isNull())
        return;
    // One step of any size makes this a drag for good, so moving back to the start does not turn
    // it into a tap again.
    _dragged = true;
    if (_onDrag)
        _onDrag(movement);
}

void BoxHandle::_pointerUp(qint64 id)
{
    if (_dragPointer != id)
        return;
    _dragPointer.reset();
    if (!_dragged && _onTap)
        _onTap();
}

// Ends the press without a tap, whether or not it had moved.
void BoxHandle::_pointerCancel(qint64 id)
{
    if (_dragPointer == id)
        _dragPointer.reset();
}

// Follows one finger at a time, kept apart from the pen and mouse state. A cancelled touch ends
// without a tap, and fingers that land later are passed over while the first is down.
void BoxHandle::_touch(QEvent *event)
{
    auto *touch = static_cast<QTouchEvent *>(event);
    if (event->type() == QEvent::TouchCancel) {
        _finger.reset();
        return;
    }
    for (const QEventPoint &p : touch->points()) {
        if (!_finger && p.state() == QEventPoint::State::Pressed) {
            _finger = p.id();
            // _fingerStart stays put to measure the slop; _fingerLast follows the finger once it
            // pans.
            _fingerStart = _fingerLast = p.globalPosition();
            _panning = false;
            continue;
        }
        // An unset _finger compares unequal to every id, so points are skipped here while no
        // finger is followed.
        if (_finger != p.id())
            continue;
        if (p.state() == QEventPoint::State::Updated) {
            const QPointF at = p.globalPosition();
            // The distance is taken from the press, not from the last event, so a slow drag made
            // of tiny steps still passes the slop.
            if (!_panning && QLineF(_fingerStart, at).length() >= kTouchSlop)
                _panning = true;
            if (_panning) {
                // The first step carries the whole way from the press, so the box does not lag
                // behind the finger: positions 5 and then 9 pixels from the start report nothing
                // and then 9.
                const QPointF movement = at - _fingerLast;
                _fingerLast = at;
                if (_onDrag && !movement.isNull())
                    _onDrag(movement);
            }
        } else if (p.state() == QEventPoint::State::Released) {
            const bool tap = !_panning;
            _finger.reset();
            if (tap && _onTap)
                _onTap();
        }
    }
}

// ---------------------------------------------------------------------------
// Pieces of the view

namespace {

// An icon, or an icon and a title, drawn in the box's ink.
class HandleFace : public KitWidget {
public:
    HandleFace(QString icon, int iconSize, AppText *title = nullptr)
        : _icon(std::move(icon)), _iconSize(iconSize), _title(title)
    {
        if (_title) {
            auto *row = new QHBoxLayout(this);
            // Leaves room on the left for the icon, whose box in paintEvent() spans x 8 to 32.
            row->setContentsMargins(34, 0, 0, 0);
            row->addWidget(_title, 1, Qt::AlignVCenter);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRectF iconBox = _title ? QRectF(8, 0, 24, height()) : QRectF(rect());
        icons::paint(p, iconBox, _icon, _iconSize, argb(kBlueGrey));
    }

private:
    QString _icon;
    int _iconSize;
    AppText *_title;
};

} // namespace

// The box's text, scrolling, in the box's font; a tap selects the box.
class BoxTextArea : public QScrollArea {
public:
    explicit BoxTextArea(std::function<void()> onTap) : _onTap(std::move(onTap))
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
        viewport()->setAutoFillBackground(false);
        _content = new Content(this);
        setWidget(_content);
        _content->setAutoFillBackground(false);
        // The content lets mouse events through, so they arrive at the viewport, and the filter
        // sees them there.
        viewport()->installEventFilter(this);
    }

    // Sets the text and hides QWidget::show() for this type. pixelSize comes already multiplied by
    // the zoom: a 20 unit font at zoom 1.5 is passed as 30 and gets lines of 42. An empty text
    // shows the translated placeholder in the body style, whatever the box's font.
    void show(const QString &text, const QString &fontKey, double pixelSize)
    {
        const bool empty = text.isEmpty();
        TextStyle style;
        style.font = empty ? AppType::bodyMedium().font : text_font::forFamily(fontKey, pixelSize, this);
        style.lineHeight = empty ? AppType::bodyMedium().lineHeight : kLineHeight * pixelSize;
        _content->block = TextBlock(empty ? app_language::tr(this, QStringLiteral(
                                                                  "El texto aparecerá aquí, agrupado en párrafos."))
                                          : text,
                                    style);
        _content->color = argb(empty ? kBlueGrey : kInk);
        // The scroll area has to learn the new height for its range; the repaint that follows is
        // also needed when the height stays the same and only the font or colour changed.
        _content->updateGeometry();
        _content->update();
    }

    QString shownText() const { return _content->block.text(); }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == viewport() && e->type() == QEvent::MouseButtonRelease && _onTap)
            _onTap();
        return QScrollArea::eventFilter(watched, e);
    }

private:
    class Content : public QWidget {
    public:
        explicit Content(BoxTextArea *area) : _area(area) { setAttribute(Qt::WA_TransparentForMouseEvents); }
        TextBlock block;
        QColor color;
        bool hasHeightForWidth() const override { return true; }
        // The text wraps inside margins of 14 on each side. At a width of 300 it wraps at 272, and
        // a text height of 55.2 is rounded up to 56 and gives 84. The lower limit of 1 keeps the
        // wrap width positive in a very narrow box.
        int heightForWidth(int w) const override
        {
            return int(std::ceil(block.heightForWidth(std::max(1, w - 28)))) + 28;
        }
        QSize sizeHint() const override { return QSize(100, heightForWidth(_area->viewport()->width())); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            block.paint(p, QRectF(14, 14, width() - 28, height() - 28), color);
        }

    private:
        BoxTextArea *_area;
    };

    std::function<void()> _onTap;
    Content *_content;
};

// The status line: 12 high text, at most two lines, cut with an ellipsis.
class BoxStatusText : public KitWidget {
public:
    // Stores the Spanish text and leaves translation to paintEvent(), so a change of language
    // needs no more than a repaint.
    void setText(const QString &spanish)
    {
        _text = spanish;
        update();
    }
    QString shownText() const { return app_language::tr(_text); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        TextStyle style = AppType::labelMedium();
        style.lineHeight = 15;
        const QString shown = translate(_text);
        // The real height, of one line or two, is measured first so that the text can be centred
        // in the status row.
        const qreal h = elided_lines::height(shown, style, width(), 2);
        elided_lines::paint(p, QRectF(0, (height() - h) / 2, width(), h), shown, style, argb(kBlueGrey), 2);
    }
    void retranslate() override { update(); }

private:
    QString _text;
};

namespace {

// The correction field: plain text in the box's font, 3 to 10 lines high.
class CorrectionField : public QPlainTextEdit {
public:
    CorrectionField(TextController *holder, const QFont &font) : _holder(holder)
    {
        setObjectName(QStringLiteral("box-edit-field"));
        setFont(font);
        // Filled before textChanged is connected, so the first fill is not written back to the
        // holder.
        setPlainText(holder->text());
        setFixedWidth(480);
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            // Every edit is copied to the holder at once, because the save button reads the text
            // from there and not from this field.
            if (_holder)
                _holder->setText(toPlainText());
            fitLines();
        });
        // Wrapping can change the number of lines as well, so the height also follows the layout.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fitLines(); });
        fitLines();
    }

    QSize sizeHint() const override { return QSize(480, height()); }

private:
    void fitLines()
    {
        // The layout of a plain text document gives its height in lines, not pixels. One line
        // counts as 3 and fourteen as 10, beyond which the field scrolls. With 5 lines, a spacing
        // of 20, a margin of 4 and a frame of 1 the height is 100 + 8 + 2 = 110.
        const int lines = std::clamp(int(std::ceil(document()->documentLayout()->documentSize().height())), 3, 10);
        const int h = int(std::ceil(lines * fontMetrics().lineSpacing() + 2 * document()->documentMargin() +
                                    2 * frameWidth()));
        // Resizing can make the layout report its size again; stopping at an unchanged height
        // keeps that from going round in circles.
        if (h != height()) {
            setFixedHeight(h);
            updateGeometry();
        }
    }

    // The holder belongs to the view's dialog code and may be deleted first, so it is watched and
    // not owned.
    QPointer<TextController> _holder;
};

// The text in a font family and size (the settings sheet's preview).
class FontPreview : public KitWidget {
public:
    explicit FontPreview(InkTextBoxPtr box) : _box(std::move(box))
    {
        setObjectName(QStringLiteral("ink-text-preview"));
        setMinimumHeight(56);
    }
    QString shownText() { return translate(QStringLiteral("Así se verá tu texto")); }
    void refresh()
    {
        // Follows the chosen size, without the page's zoom: a 20 pixel font needs 28 for its line
        // plus 16 of padding, so 44.
        setMinimumHeight(int(std::ceil(_box->fontSize * kLineHeight)) + 16);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        panel::paintOutlined(p, QRectF(rect()), 12, colors().surfaceSunken, colors().line);
        p.setFont(text_font::forFamily(_box->font, _box->fontSize, this));
        p.setPen(colors().ink);
        p.drawText(QRectF(rect()).adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, shownText());
    }
    void retranslate() override { update(); }

private:
    InkTextBoxPtr _box;
};

// The settings sheet's content; every change goes into the box at once.
class InkTextSettings : public KitWidget {
public:
    InkTextSettings(InkTextBoxPtr box, std::function<void()> onChanged)
        : _box(std::move(box)), _onChanged(std::move(onChanged))
    {
        setObjectName(QStringLiteral("ink-text-settings"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 8, 24, 24);
        column->setSpacing(12);
        column->addWidget(new AppText(QStringLiteral("Trazo a texto"), AppType::title()));

        column->addWidget(new AppText(QStringLiteral("Tipo de fuente"), AppType::labelLarge()));
        _font = new QComboBox;
        _font->setObjectName(QStringLiteral("ink-text-font"));
        for (const auto &[key, label] : {std::pair{"sans-serif", "Estándar"}, std::pair{"serif", "Serif"},
                                         std::pair{"monospace", "Monoespaciada"}}) {
            // The visible text stays empty here. retranslate() fills it from the Spanish label
            // kept in UserRole + 1, while the default data role holds the key that goes into the
            // box.
            _font->addItem(QString(), QString::fromLatin1(key));
            _font->setItemData(_font->count() - 1, QString::fromUtf8(label), Qt::UserRole + 1);
            // Each family is listed in its own typeface at 16 pixels.
            _font->setItemData(_font->count() - 1, text_font::forFamily(QString::fromLatin1(key), 16, this),
                               Qt::FontRole);
        }
        column->addWidget(_font);

        _sizeLabel = new AppText(QString(), AppType::labelLarge());
        _sizeLabel->setObjectName(QStringLiteral("ink-text-size-label"));
        column->addWidget(_sizeLabel);
        _size = new QSlider(Qt::Horizontal);
        _size->setObjectName(QStringLiteral("ink-text-size"));
        _size->setRange(14, 40);
        _size->setSingleStep(1);
        _size->setPageStep(1);
        _size->setMinimumHeight(32);
        column->addWidget(_size);

        column->addWidget(new AppText(QStringLiteral("Idioma de escritura"), AppType::labelLarge()));
        _language = new QComboBox;
        _language->setObjectName(QStringLiteral("ink-text-language"));
        _language->addItem(QString(), QStringLiteral("es"));
        _language->setItemData(0, QStringLiteral("Español"), Qt::UserRole + 1);
        _language->addItem(QString(), QStringLiteral("en"));
        _language->setItemData(1, QStringLiteral("Inglés"), Qt::UserRole + 1);
        column->addWidget(_language);

        _preview = new FontPreview(_box);
        column->addWidget(_preview);
        auto *help = new AppText(QStringLiteral("Escribe palabras completas. La conversión automática espera una "
                                                "pausa de un segundo. Puedes corregir el resultado desde el menú "
                                                "del cuadro."),
                                 AppType::bodySmall());
        help->setColorRole(ColorRole::inkSoft);
        column->addWidget(help);

        // activated fires for the user's choices only, so the setCurrentIndex() calls in sync() do
        // not come back here.
        connect(_font, &QComboBox::activated, this, [this](int index) {
            const QString key = _font->itemData(index).toString();
            if (key.isEmpty())
                return;
            _box->font = key;
            changed();
        });
        // valueChanged also fires for setValue(), hence the _syncing guard. Without it, opening
        // the sheet on a size of 17.6 would write the rounded 18 into the box and report a change
        // nobody made.
        connect(_size, &QSlider::valueChanged, this, [this](int value) {
            if (_syncing)
                return;
            _box->fontSize = value;
            changed();
        });
        connect(_language, &QComboBox::activated, this, [this](int index) {
            const QString key = _language->itemData(index).toString();
            if (key.isEmpty())
                return;
            _box->language = key;
            changed();
        });
        retranslate();
        sync();
    }

protected:
    void retranslate() override
    {
        for (QComboBox *combo : {_font, _language})
            for (int i = 0; i < combo->count(); ++i)
                combo->setItemText(i, translate(combo->itemData(i, Qt::UserRole + 1).toString()));
        sync();
    }

private:
    void changed()
    {
        // The sheet's own controls are brought up to date before the caller hears of the change.
        sync();
        if (_onChanged)
            _onChanged();
    }
    // Copies the box into the controls. It must not write to the box, so _syncing is held until
    // the slider has its value.
    void sync()
    {
        _syncing = true;
        // findData() gives -1 for a key that is not in the list, which leaves the combo box
        // without a selection and the box's own value untouched.
        _font->setCurrentIndex(_font->findData(_box->font));
        _language->setCurrentIndex(_language->findData(_box->language));
        // The slider takes whole numbers only; the box keeps its exact size until the slider is
        // moved.
        const int rounded = int(std::lround(_box->fontSize));
        _size->setValue(rounded);
        _size->setAccessibleName(translate(QStringLiteral("Tamaño de fuente: {0}"))
                                     .replace(QStringLiteral("{0}"), QString::number(rounded)));
        _size->setAccessibleDescription(QString::number(rounded));
        _sizeLabel->setText(
            app_language::tr(QStringLiteral("Tamaño de fuente: {0}")).replace(QStringLiteral("{0}"),
                                                                              QString::number(rounded)));
        _preview->refresh();
        _syncing = false;
    }

    InkTextBoxPtr _box;
    std::function<void()> _onChanged;
    QComboBox *_font;
    QSlider *_size;
    AppText *_sizeLabel;
    QComboBox *_language;
    FontPreview *_preview;
    bool _syncing = false;
};

} // namespace

// ---------------------------------------------------------------------------
// The view

InkTextBoxView::InkTextBoxView(Fields fields, QWidget *parent)
    : KitWidget(parent), _fields(std::move(fields)), _convertTimer(std::make_unique<core::timers::OneShot>()),
      _releaseTimer(std::make_unique<core::timers::OneShot>())
{
    // The card is white in every theme: its pieces draw in light colours.
    theme::setThemeFor(this, theme::buildLightTheme());
    setObjectName(QStringLiteral("text-box-") + _fields.box->id);

    _title = new AppText(QString(), AppType::labelLarge().withColor(argb(kInk)));
    _header = new BoxHandle(new HandleFace(QStringLiteral("drag_indicator"), 20, _title), {}, {}, this);
    _header->setObjectName(QStringLiteral("box-header"));
    _header->setOnTap([this] {
        if (_fields.onSelect)
            _fields.onSelect();
    });
    // Drags are in screen pixels and the box is in page units: at zoom 2 a drag of 30 pixels moves
    // it by 15. An inactive box can be tapped to select it but not moved.
    _header->setOnDrag([this](QPointF px) {
        if (_fields.active)
            moveBy(px / _zoom());
    });
    _menuButton = new IconButton(QStringLiteral("more_vert"), QStringLiteral("Opciones del cuadro"),
                                 [this] { _showMenu(); }, this);
    _menuButton->setObjectName(QStringLiteral("box-menu"));
    _doneButton = new IconButton(QStringLiteral("check"), QStringLiteral("Terminar cuadro"), [this] {
        if (_fields.onDone)
            _fields.onDone();
    }, this);
    _doneButton->setObjectName(QStringLiteral("box-done"));

    _text = new BoxTextArea([this] {
        if (_fields.onSelect)
            _fields.onSelect();
    });
    _text->setParent(this);
    _text->setObjectName(QStringLiteral("box-text"));

    // Starts on an empty page; _syncPad() below puts the box's pending strokes in.
    _pad = new InkCanvas(std::make_shared<NotePage>());
    _pad->setTool(InkTool::pen);
    _pad->setColor(kInk);
    _pad->setWidth(2.5);
    _pad->setPenStyle(PenStyle::ballpoint);
    _pad->setInputDisabled(false);
    _pad->setInstantErase(true);
    _pad->setShowText(false);
    _pad->setSnapShapes(false);
    _pad->setPencilOpacity(0.68);
    _pad->setOnChanged([this](const StrokeList &strokes) { _padChanged(strokes); });
    // The filter lets the view know which pointers are down on the pad, which holds back
    // conversion while someone is writing.
    _pad->installEventFilter(this);
    _padRegion = new PenInputRegion(_pad, true, this);
    _padRegion->setObjectName(QStringLiteral("box-pad-") + _fields.box->id);
    _padHint = new AppText(QStringLiteral("Escribe aquí con el lápiz"),
                           AppType::bodySmall().withColor(argb(kBlueGrey)), Qt::AlignHCenter, this);
    // The hint lies over the pad, so it has to let presses through or a stroke begun on the words
    // would be lost.
    _padHint->setAttribute(Qt::WA_TransparentForMouseEvents);

    _status = new BoxStatusText;
    _status->setParent(this);
    _status->setObjectName(QStringLiteral("box-status"));
    _convertButton = new AppButton(QStringLiteral("Convertir"), {}, AppButtonVariant::tonal, this);
    _convertButton->setObjectName(QStringLiteral("box-convert"));
    auto *expand = new HandleFace(QStringLiteral("open_in_full"), 20);
    expand->setFixedSize(36, 36);
    // A tap on this corner does nothing; it has a meaning only as a drag.
    _resize = new BoxHandle(expand, [] {}, [this](QPointF px) { resizeBy(px / _zoom()); }, this);
    _resize->setObjectName(QStringLiteral("box-resize"));
    _resize->setToolTip(translate(QStringLiteral("Cambiar tamaño del cuadro")));

    _pendingLine = new AppText(QStringLiteral("Tinta guardada pendiente de convertir"),
                               AppType::labelMedium().withColor(argb(kBlueGrey)), std::nullopt, this);

    // Kept as a copy because the settings sheet changes the shared box in place. Comparing old
    // fields with new ones in setFields() would see the same box twice and miss a new language.
    _language = _fields.box->language;
    _syncPad();
    _refresh();
    // Until the answer comes _ready is unset, and neither the button nor the timer can start a
    // conversion.
    _checkModel();
}

// Both timers hold callbacks that use this view, so they are stopped before its members go.
InkTextBoxView::~InkTextBoxView()
{
    _convertTimer->stop();
    _releaseTimer->stop();
}

const DeviceRecognitionService &InkTextBoxView::_recognition() const
{
    return _fields.recognition ? *_fields.recognition : DeviceRecognitionService::instance();
}

void InkTextBoxView::setFields(Fields fields)
{
    // Read before the fields are replaced, since the pause is started below only when the box
    // turns active and automatic. A plain refresh therefore does not restart a pause that is
    // already running.
    const bool wasBoth = _fields.active && _fields.autoConvert;
    const InkTextBoxPtr previousBox = _fields.box;
    _fields = std::move(fields);
    if (_fields.box != previousBox)
        setObjectName(QStringLiteral("text-box-") + _fields.box->id);
    if (_fields.box->language != _language) {
        _language = _fields.box->language;
        // The readiness and the message belong to the old language. Unset, and not false, since
        // nothing is known yet about the new one.
        _ready.reset();
        _message.reset();
        _checkModel();
    }
    const bool both = _fields.active && _fields.autoConvert;
    if (!both)
        _convertTimer->stop();
    // An inactive box hides its pad, so the release of a pointer may not arrive. An id left in the
    // set would hold back conversion from then on.
    if (!_fields.active)
        _padPointers.clear();
    _syncPad();
    _refresh();
    if (both && !wasBoth)
        _schedule();
}

QString InkTextBoxView::statusText() const
{
    // A running conversion comes before a stored message, and a message before the standing hint.
    // The texts are Spanish and translated by the status line.
    if (_converting)
        return QStringLiteral("Convirtiendo…");
    if (_message)
        return *_message;
    return _fields.autoConvert ? QStringLiteral("Automático al hacer una pausa")
                               : QStringLiteral("Pulsa Convertir cuando termines");
}

bool InkTextBoxView::conversionScheduled() const { return _convertTimer->isActive(); }

QWidget *InkTextBoxView::textArea() const { return _text; }

QMenu *InkTextBoxView::openMenu() const { return _menu; }

// Screen pixels for one page unit, as last measured by resizeEvent().
double InkTextBoxView::_zoom() const { return _scale; }

// --- moving and resizing -------------------------------------------------------

void InkTextBoxView::moveBy(QPointF delta)
{
    InkTextBox &box = *_fields.box;
    // The delta is in page units. On a page 800 wide, a box 300 wide at x 450 moved by 100 would
    // reach 550 and is held at 500, where its right edge meets the page's.
    box.x = clampRange(box.x + delta.x(), 0, _fields.pageSize.width() - box.width);
    box.y = clampRange(box.y + delta.y(), 0, _fields.pageSize.height() - box.height);
    if (_fields.onChanged)
        _fields.onChanged();
}

void InkTextBoxView::resizeBy(QPointF delta)
{
    InkTextBox &box = *_fields.box;
    // The top left corner stays where it is, so the room left is counted from there. If less than
    // the least size is left, the least size wins and the box reaches past the page.
    box.width = clampRange(box.width + delta.x(), minWidth, std::min(_fields.pageSize.width() - box.x, maxWidth));
    box.height = clampRange(box.height + delta.y(), minHeight, _fields.pageSize.height() - box.y);
    if (_fields.onChanged)
        _fields.onChanged();
    // The pad's page is as wide as the box, so a new width needs a new page.
    _syncPad();
}

// --- what is shown -------------------------------------------------------------

bool InkTextBoxView::_isEmpty() const
{
    // White space alone counts as empty, but pending ink does not. paintEvent() and _syncPad() use
    // this to decide whether the page shows through the card.
    return _fields.box->text.trimmed().isEmpty() && _fields.box->pending.empty();
}

void InkTextBoxView::_syncPad()
{
    const InkTextBox &box = *_fields.box;
    // A temporary page carries the pending strokes to the pad in the box's own units. It is
    // rebuilt whenever the strokes, the width or the fields change, and the box remains the place
    // where the ink is kept.
    auto page = std::make_shared<NotePage>();
    page->id = box.id;
    page->createdAt = core::DateTime::now();
    page->updatedAt = page->createdAt;
    page->paper = PaperStyle::blank;
    // An empty box lets the page show through: the card's own see-through
    // white is all there is under the pad then.
    page->paperColor = _isEmpty() ? kPadPaper & 0x00FFFFFF : kPadPaper;
    page->strokes = box.pending;
    page->width = box.width;
    page->height = padHeight;
    _pad->setStylusOnly(_fields.stylusOnly);
    _pad->setLogicalSize(QSizeF(box.width, padHeight));
    _pad->setPage(std::move(page));
}

// Brings every piece in line with the box and the view's state, and can be called after any
// change. It reads the state and does not touch the timer, so callers that change a condition for
// converting call _schedule() themselves.
void InkTextBoxView::_refresh()
{
    const InkTextBox &box = *_fields.box;
    const bool active = _fields.active;
    _title->setText(active ? QStringLiteral("Escribe en el cuadro") : QStringLiteral("Cuadro de texto"));
    _menuButton->setVisible(active);
    _doneButton->setVisible(active);
    _text->show(box.text, box.font, box.fontSize * _zoom());
    _padRegion->setVisible(active);
    _padHint->setVisible(active && box.pending.empty());
    _status->setVisible(active);
    _status->setText(statusText());
    _convertButton->setVisible(active);
    // _ready has three states: unset while the answer is awaited, false and true. Only true lets
    // the button work.
    const bool canConvert = !_converting && _ready == true && !box.pending.empty();
    // The handler is present only while a press could start a conversion.
    _convertButton->setOnPressed(canConvert ? std::function<void()>([this] { (void)_convert(); })
                                            : std::function<void()>());
    _resize->setVisible(active);
    _pendingLine->setVisible(!active && !box.pending.empty());
    // Comes after the visibility calls, because _layout() asks whether the pending line is shown
    // before it reserves room for it.
    _layout();
    update();
}

// Stacks the pieces from both ends: the header from the top, then status row, pad and divider from
// the bottom, with the text taking what is left between. Header and status row keep their pixel
// heights at every zoom, while the pad grows with it.
void InkTextBoxView::_layout()
{
    // The same widths as the outline in paintEvent(), so that no piece covers it.
    const int border = _fields.active ? 2 : 1;
    const int w = width() - 2 * border;
    const int left = border;
    int top = border;
    const int header = headerHeight - border;
    // An active box gives up 96 on the right for the two 48 wide button slots.
    _header->setGeometry(left, top, std::max(0, w - (_fields.active ? 96 : 0)), header);
    // The buttons keep inside the header: as high as it is, centred in slots 48 wide.
    const int button = std::min(48, header);
    _menuButton->setGeometry(left + w - 96 + (48 - button) / 2, top + (header - button) / 2, button, button);
    _doneButton->setGeometry(left + w - 48 + (48 - button) / 2, top + (header - button) / 2, button, button);
    top += header;

    int bottom = height() - border;
    if (_fields.active) {
        const int statusTop = bottom - statusHeight;
        const int buttonW = std::max(_convertButton->sizeHint().width(), 96);
        _resize->setGeometry(left + w - 40, statusTop + (statusHeight - 36) / 2, 36, 36);
        _convertButton->setGeometry(left + w - 44 - buttonW, statusTop + (statusHeight - 40) / 2, buttonW, 40);
        // With w 400 and a 96 wide button, counted from the left border, the status text spans 12
        // to 252, the button 260 to 356 and the resize handle 360 to 396. In a narrow box the text
        // shrinks to nothing before the others move.
        _status->setGeometry(left + 12, statusTop, std::max(0, w - 12 - 52 - buttonW), statusHeight);
        const int pad = int(std::lround(padHeight * _zoom()));
        bottom = statusTop - pad;
        _padRegion->setGeometry(left, bottom, w, pad);
        const int hintH = 22;
        _padHint->setGeometry(left, bottom + pad - hintH - 8, w, hintH);
        bottom -= 1; // the divider
    } else if (_pendingLine->isVisibleTo(this)) {
        // isVisibleTo() tells whether the line would be shown with the view, so the layout is
        // right even before the view itself is visible.
        const int lineH = 24;
        _pendingLine->setGeometry(left + 14, bottom - lineH, std::max(0, w - 28), lineH);
        bottom -= lineH;
    }
    // A box too low for the other pieces leaves a text area of height 0, not a negative one.
    _text->setGeometry(left, top, w, std::max(0, bottom - top));
}

void InkTextBoxView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool active = _fields.active;
    const double line = active ? 2 : 1;
    // The outline is drawn centred on its path, so the path is moved in by half the line's width:
    // a line of 2 needs 1 on each side, or its outer half would be cut off.
    const QRectF card = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPainterPath path;
    path.addRoundedRect(card, kRadius, kRadius);
    // An empty box never hides the ink under it: unfilled while it rests,
    // see-through while it is written in.
    QColor fill(Qt::white);
    if (_isEmpty())
        fill.setAlpha(active ? kEmptyAlpha : 0);
    p.fillPath(path, fill);
    if (active) {
        // The middle of the pixel row that _layout() keeps free above the pad: with the pad at 200
        // the line runs at 199.5 and fills row 199 exactly.
        const double y = _padRegion->geometry().top() - 0.5;
        p.setPen(QPen(argb(kBorder), 1));
        p.drawLine(QPointF(line, y), QPointF(width() - line, y));
    }
    p.setPen(QPen(argb(active ? kAccent : kBorder), line));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void InkTextBoxView::retranslate()
{
    // The tool tip was stored already translated, so it has to be set again; _refresh() renews the
    // placeholder in the text area.
    _resize->setToolTip(translate(QStringLiteral("Cambiar tamaño del cuadro")));
    _refresh();
}

// A box 240 units wide shown at 360 pixels gives a zoom of 1.5. While either width is 0 the last
// zoom stays in use, which keeps drags from dividing by zero.
void InkTextBoxView::resizeEvent(QResizeEvent *)
{
    // The owner sizes the view at the box's size times its zoom. While a
    // handle is dragged the box changes first, so the zoom is taken here.
    if (width() > 0 && _fields.box->width > 0)
        _scale = width() / _fields.box->width;
    _text->show(_fields.box->text, _fields.box->font, _fields.box->fontSize * _zoom());
    _layout();
}

// --- readiness and conversion ------------------------------------------------------

void InkTextBoxView::_checkModel()
{
    // The new number makes the answers to earlier checks out of date, so only the latest one
    // counts.
    const int check = ++_checks;
    (void)_awaitReadiness(check, _language);
}

// The language is taken by value because the coroutine goes on after its caller has returned, when
// a reference could have lost its object.
QCoro::Task<void> InkTextBoxView::_awaitReadiness(int check, QString language)
{
    QPointer<InkTextBoxView> self(this);
    bool answer = false;
    try {
        QCoro::Task<bool> asking = _recognition().isModelDownloaded(language);
        answer = co_await std::move(asking);
    } catch (...) {
        // A check that fails counts as not ready; pressing the menu's check entry asks again.
        answer = false;
    }
    // The view is tested first, since _checks is one of its members. If the language changes while
    // check 1 is waiting, check 2 starts and the answer to check 1 is dropped here.
    if (!self || check != _checks)
        co_return;
    _ready = answer;
    _refresh();
    // Ink may have been waiting for this answer, so the pause starts now if everything else allows
    // it.
    _schedule();
}

void InkTextBoxView::_schedule()
{
    // Each call starts the pause again from the beginning or leaves it stopped, so two quick
    // strokes lead to one conversion after the second. It can be called whenever one of the
    // conditions below may have changed.
    _convertTimer->stop();
    const bool due = _fields.active && _fields.autoConvert && !_blocked && _padPointers.isEmpty() &&
                     _ready == true && !_converting && !_fields.box->pending.empty();
    if (due)
        _convertTimer->start(convertDelayMs, [this] { (void)_convert(); });
}

QCoro::Task<void> InkTextBoxView::_convert()
{
    _convertTimer->stop();
    // The conditions of _schedule() again, as things may have changed during the pause, but
    // without autoConvert, since the button converts too.
    if (_converting || _blocked || !_padPointers.isEmpty() || _fields.box->pending.empty() || !_fields.active)
        co_return;
    // Asks for the model again instead of converting. When the answer is yes, _awaitReadiness()
    // calls _schedule(), and an automatic box then converts after its pause.
    if (_ready != true) {
        _checkModel();
        co_return;
    }
    // A snapshot of what the result will depend on. Holding the pointer keeps this box alive and
    // lets the check below notice that the view was given another one.
    const InkTextBoxPtr box = _fields.box;
    const StrokeList strokes = box->pending;
    const QString language = box->language;
    const QString text = box->text;
    NotePagePtr page = NotePage::fresh(1);
    page->strokes = strokes;
    // Set before the wait, so neither the button nor the timer can begin a second conversion of
    // the same strokes.
    _converting = true;
    _message.reset();
    _refresh();

    QPointer<InkTextBoxView> self(this);
    const DeviceRecognitionService &service = _recognition();
    QString result;
    bool failed = false;
    try {
        QCoro::Task<QString> recognition = service.recognize(page, language);
        result = co_await std::move(recognition);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    // The strokes stay pending, and _schedule() is left out on purpose of the flow: calling it
    // would repeat a failing request after every pause. New ink or the button tries again.
    if (failed) {
        _message = kFailed;
        _converting = false;
        _refresh();
        co_return;
    }
    // Line breaks and runs of white space become single spaces, so "a\n b" turns into "a b", and a
    // result of white space alone becomes empty.
    result = result.simplified();

    // The user could write, edit, switch box or change the language during the wait. With a third
    // stroke added to the two being read, for instance, the result lacks a word or part of one, so
    // it is dropped and all three are converted later.
    const InkTextBox &now = *_fields.box;
    if (!_fields.active || _blocked || !_padPointers.isEmpty() || _fields.box != box ||
        !samePending(now.pending, strokes) || now.language != language || now.text != text) {
        // Cleared before _schedule(), which refuses to start while a conversion is marked as
        // running.
        _converting = false;
        _refresh();
        _schedule();
        co_return;
    }
    // The ink is kept, and the pause is not started again, as the same strokes would be sent over
    // and over.
    if (result.isEmpty()) {
        _message = kEmptyResult;
        _converting = false;
        _refresh();
        co_return;
    }
    // New text is joined with exactly one space: "hola " and "mundo" give "hola mundo". A box with
    // only white space takes the result alone.
    box->text = text.trimmed().isEmpty() ? result : trimmedRight(text) + u' ' + result;
    // The converted strokes move to the end of originalInk before pending is emptied, so the box
    // keeps its ink in the order of writing.
    box->originalInk.insert(box->originalInk.end(), strokes.begin(), strokes.end());
    box->pending = {};
    if (_fields.onChanged)
        _fields.onChanged();
    // onChanged is the caller's code and may have deleted the view, so it is tested again before
    // any member is used.
    if (!self)
        co_return;
    _syncPad();
    _refresh();
    _scrollToEnd();
    // The status line has shown the conversion up to here; the second refresh brings back its
    // usual text.
    _converting = false;
    _refresh();
}

void InkTextBoxView::_scrollToEnd()
{
    QPointer<BoxTextArea> area(_text);
    // The scroll range follows the longer text only after the layout has run, so the jump waits
    // for the next turn of the event loop. Done at once, it would stop at the old end.
    QTimer::singleShot(0, _text, [area] {
        if (area)
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    });
}

// --- the pad ---------------------------------------------------------------------

void InkTextBoxView::_padChanged(const StrokeList &strokes)
{
    // The strokes are the pad's whole list, not just the new one, so they replace the pending ink.
    _fields.box->pending = strokes;
    if (_fields.onChanged)
        _fields.onChanged();
    // A message about an earlier attempt no longer fits the changed ink.
    _message.reset();
    _syncPad();
    _refresh();
    _schedule();
}

bool InkTextBoxView::eventFilter(QObject *watched, QEvent *event)
{
    // The pad still handles its events; the view only notes which pointers are down.
    if (watched == _pad)
        _padPointer(event);
    return KitWidget::eventFilter(watched, event);
}

void InkTextBoxView::_padPointer(QEvent *event)
{
    const auto down = [this](qint64 id, bool finger) {
        // With stylusOnly set a finger does not write, so it must not hold back the conversion.
        if (finger && _fields.stylusOnly)
            return;
        _padPointers.insert(id);
        _convertTimer->stop();
    };
    // Removing an id that is not in the set does nothing, so a release without a counted press is
    // harmless. The pause begins when the last pointer has lifted, because _schedule() checks that
    // the set is empty.
    const auto up = [this](qint64 id) {
        _padPointers.remove(id);
        _schedule();
    };
    switch (event->type()) {
    case QEvent::TabletPress:
        down(tabletPointer(static_cast<QTabletEvent *>(event)), false);
        break;
    case QEvent::TabletRelease:
        up(tabletPointer(static_cast<QTabletEvent *>(event)));
        break;
    case QEvent::MouseButtonPress: {
        const auto *m = static_cast<QMouseEvent *>(event);
        // True for the first button only. Further buttons are the same pointer, which stays down
        // until the last is let go; synthesized events are left out because fingers and pens are
        // counted by their own events.
        if (m->source() == Qt::MouseEventNotSynthesized && m->buttons() == m->button())
            down(kMousePointer, false);
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto *m = static_cast<QMouseEvent *>(event);
        if (m->source() == Qt::MouseEventNotSynthesized && m->buttons() == Qt::NoButton)
            up(kMousePointer);
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        const auto *touch = static_cast<QTouchEvent *>(event);
        for (const QEventPoint &p : touch->points()) {
            if (p.state() == QEventPoint::State::Pressed)
                down(touchPointer(touch, p), true);
            else if (p.state() == QEventPoint::State::Released)
                up(touchPointer(touch, p));
        }
        break;
    }
    case QEvent::TouchCancel: {
        const auto *touch = static_cast<QTouchEvent *>(event);
        // A cancel concerns the whole device, not one finger. The blank point's id disappears with
        // the low 24 bits, which leaves the device's key; entries with that key are removed, while
        // a pen or mouse that is still down stays counted.
        const qint64 source = touchPointer(touch, QEventPoint()) & ~qint64(0xFFFFFF);
        for (auto it = _padPointers.begin(); it != _padPointers.end();) {
            if ((*it & ~qint64(0xFFFFFF)) == source)
                it = _padPointers.erase(it);
            else
                ++it;
        }
        _schedule();
        break;
    }
    default:
        break;
    }
}

// --- the menu and its dialogs ---------------------------------------------------------

void InkTextBoxView::_showMenu()
{
    if (!_fields.active)
        return;
    // deleteLater() waits for the event loop, so a menu still busy with an event is not destroyed
    // in the middle of it.
    if (_menu)
        _menu->deleteLater();
    _menu = new QMenu(this);
    _menu->setObjectName(QStringLiteral("box-menu-items"));
    _menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::pair<const char *, const char *> items[] = {
        {"font", "Fuente, tamaño e idioma"}, {"edit", "Corregir texto"},
        {"undo-ink", "Quitar último trazo pendiente"}, {"check", "Comprobar idioma"},
        {"delete", "Eliminar cuadro"},
    };
    for (const auto &[value, label] : items) {
        if (QLatin1String(value) == QLatin1String("delete"))
            _menu->addSeparator();
        QAction *action = _menu->addAction(app_language::tr(QString::fromUtf8(label)));
        // The same untranslated value names the action and is passed to _menuChosen(), so the
        // choice does not depend on the language shown.
        action->setObjectName(QString::fromLatin1(value));
        connect(action, &QAction::triggered, this, [this, v = QString::fromLatin1(value)] { _menuChosen(v); });
    }
    // popup() returns at once; the choice arrives later through the triggered signal.
    _menu->popup(_menuButton->mapToGlobal(QPoint(0, _menuButton->height())));
}

// The dialogs are coroutines whose tasks are let go here; they run on after this method has
// returned.
void InkTextBoxView::_menuChosen(const QString &value)
{
    if (value == QLatin1String("font"))
        (void)_settings();
    else if (value == QLatin1String("edit"))
        (void)_edit();
    else if (value == QLatin1String("undo-ink"))
        _undoInk();
    else if (value == QLatin1String("check"))
        _checkModel();
    else if (value == QLatin1String("delete"))
        (void)_confirmDelete();
}

void InkTextBoxView::_undoInk()
{
    StrokeList &pending = _fields.box->pending;
    // pop_back() on an empty list is undefined, and the menu offers this entry even without ink.
    if (pending.empty())
        return;
    // Takes back the newest stroke that is not yet converted; ink already in originalInk is left
    // alone.
    pending.pop_back();
    if (_fields.onChanged)
        _fields.onChanged();
    _syncPad();
    _refresh();
    _schedule();
}

void InkTextBoxView::_changed()
{
    if (_fields.onChanged)
        _fields.onChanged();
    // The settings sheet has changed the box in place, so the current fields are applied again as
    // a copy. setFields() then finds a new language by comparing the box with _language and starts
    // a fresh check.
    setFields(Fields(_fields));
}

QCoro::Task<void> InkTextBoxView::_settings()
{
    QPointer<InkTextBoxView> self(this);
    // The sheet may still report a change after the view has gone, so the callback tests for it.
    // Conversion is not blocked while the sheet is open, unlike in the edit and delete dialogs.
    auto changed = [self] {
        if (self)
            self->_changed();
    };
    QCoro::Task<void> sheet = ink_text_box::showInkTextSettings(this, _fields.box, std::move(changed));
    co_await std::move(sheet);
}

QCoro::Task<void> InkTextBoxView::_edit()
{
    _convertTimer->stop();
    // Stops new conversions, and makes one that is already running drop its result, so the text
    // does not change behind the open dialog.
    _blocked = true;
    _refresh();
    const InkTextBox &box = *_fields.box;
    // The holder links the field, which writes each edit into it, with the save button, which
    // reads it. It is deleted by the release timer below.
    auto *holder = new TextController(box.text, this);
    auto *field = new CorrectionField(holder, text_font::forFamily(box.font, box.fontSize, this));
    // An empty value closes the dialog without a result, which keeps cancelling apart from saving
    // an empty text.
    auto *cancel = closingButton(QStringLiteral("Cancelar"), "box-edit-cancel", AppButtonVariant::ghost,
                                 [] { return std::any(); });
    auto *save = closingButton(QStringLiteral("Guardar"), "box-edit-save", AppButtonVariant::primary,
                               [holder = QPointer<TextController>(holder)] {
                                   return holder ? std::any(holder->text()) : std::any();
                               });
    auto *dialog = new AppDialog(QStringLiteral("Corregir texto del cuadro"), field, {cancel, save});
    dialog->setObjectName(QStringLiteral("box-edit-dialog"));

    QPointer<InkTextBoxView> self(this);
    QCoro::Task<std::optional<QString>> asking = core::showAppDialog<QString>(this, dialog);
    const std::optional<QString> text = co_await std::move(asking);
    if (!self)
        co_return;
    // The field's text holder stays a moment after the dialog has gone.
    _releaseTimer->start(releaseDelayMs, [this, holder, text] {
        delete holder;
        // Conversion stays blocked from the opening of the dialog up to this point, so none can
        // start between closing it and storing the corrected text.
        _blocked = false;
        // A saved empty text is a result too and clears the box's text; only closing without a
        // result leaves it as it was.
        if (text) {
            _fields.box->text = *text;
            if (_fields.onChanged)
                _fields.onChanged();
        }
        _refresh();
        _schedule();
    });
}

QCoro::Task<void> InkTextBoxView::_confirmDelete()
{
    _convertTimer->stop();
    // Holds conversion back while the question is open, as in _edit().
    _blocked = true;
    _refresh();
    auto *text = new AppText(QStringLiteral("Se eliminarán el texto y los trazos de este cuadro."));
    auto *cancel = closingButton(QStringLiteral("Cancelar"), "box-delete-cancel", AppButtonVariant::ghost,
                                 [] { return std::any(false); });
    auto *remove = closingButton(QStringLiteral("Eliminar cuadro"), "box-delete-confirm", AppButtonVariant::danger,
                                 [] { return std::any(true); });
    auto *dialog = new AppDialog(QStringLiteral("¿Eliminar cuadro de texto?"), text, {cancel, remove});
    dialog->setObjectName(QStringLiteral("box-delete-dialog"));

    QPointer<InkTextBoxView> self(this);
    QCoro::Task<std::optional<bool>> asking = core::showAppDialog<bool>(this, dialog);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self)
        co_return;
    // Cancelling gives false and dismissing the dialog gives no answer; both keep the box.
    if (answer.value_or(false)) {
        if (_fields.onDelete)
            _fields.onDelete();
        // Nothing of the view is used after onDelete, which may have deleted it. _blocked stays
        // set, so a box on its way out is not converted any more.
        co_return;
    }
    _blocked = false;
    _refresh();
    _schedule();
}

namespace ink_text_box {

QCoro::Task<void> showInkTextSettings(QWidget *context, InkTextBoxPtr box, std::function<void()> onChanged)
{
    // The builder holds its own copies of the box pointer and the callback, so the box lives at
    // least as long as the sheet that edits it.
    auto build = [box, onChanged](QWidget *) -> QWidget * { return new InkTextSettings(box, onChanged); };
    QCoro::Task<std::optional<bool>> sheet = core::showAppSheet<bool>(context, std::move(build));
    // The sheet's result is not used, because each change went into the box when it was made.
    co_await std::move(sheet);
}

} // namespace ink_text_box
