/*
 * Wraps one Qt editor, a QLineEdit or a QPlainTextEdit chosen once in the constructor, and paints
 * the box, label, counter and lower text around it. Typed text runs from the editor through
 * onEditorText() to the controller, the counter and onChanged; a change in the controller runs the
 * other way into the editor. The _syncing flag marks a transfer in progress, so that neither side
 * echoes it back. Focus is followed application-wide and drives the floating label, the border and
 * the halo. Painting, child layout and halo all take their geometry from boxRect(), so they move
 * together.
 */
#include "ui/components/app_text_field.h"

#include "ui/app_motion.h"
#include "ui/app_shadow.h"
#include "ui/components/icon_button.h"
#include "ui/components/text_controller.h"
#include "ui/icons.h"
#include "ui/native_widgets.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QValidator>
#include <QVariantAnimation>

#include <cmath>

namespace {
constexpr int kHalo = 3;      // focus halo around the box, outside the view
constexpr int kTop = 8;       // room for the floating label above the box
constexpr int kPad = 16;      // content padding
constexpr int kLine = 24;     // line height of the input text
constexpr int kIconArea = 48; // leading icon / reveal button
constexpr qreal kRadius = 10;

TextStyle belowStyle()
{
    TextStyle s = AppType::bodySmall();
    s.font.setPixelSize(12);
    s.lineHeight = 16;
    return s;
}

TextStyle floatingLabelStyle()
{
    TextStyle s = AppType::bodySmall();
    s.font.setPixelSize(12);
    s.lineHeight = 16;
    return s;
}

QString css(const QColor &c) { return c.name(QColor::HexRgb); }

// Keeps a line at most `max` letters long: an edit past the limit is refused
// when the text was already full, otherwise (a paste) cut at the limit. The
// line already holds the edit while it is checked, so the last accepted text
// is kept here.
class LetterLimit : public QValidator {
public:
    // Starts from the text already in the line, so the initial text has to be set before the
    // validator is created; a line that is full from the start then refuses the next letter.
    LetterLimit(int max, QLineEdit *line) : QValidator(line), _max(max), _accepted(line->text()) {}

    State validate(QString &input, int &pos) const override
    {
        if (AppTextField::letterCount(input) > _max) {
            // With a limit of 5, pasting 3 letters into "hola" makes 7 and is cut to 5. From then
            // on the accepted text is full, and one more letter is refused outright.
            if (AppTextField::letterCount(_accepted) >= _max)
                return Invalid;
            input = AppTextField::firstLetters(input, _max);
            // The cut may have removed the place where the caret stood, so it is pulled back to
            // the new end.
            pos = std::min(pos, int(input.size()));
        }
        _accepted = input;
        // Short texts are Acceptable too, not Intermediate: QLineEdit emits returnPressed only for
        // acceptable input, and onEditingComplete hangs on that signal.
        return Acceptable;
    }

private:
    int _max;
    // Mutable because validate() is const in QValidator but has to remember the last accepted
    // text.
    mutable QString _accepted;
};
} // namespace

// Counts grapheme boundaries rather than QChars: an "e" followed by a combining accent has size 2
// but counts as 1. An empty text has no next boundary and gives 0.
qsizetype AppTextField::letterCount(const QString &text)
{
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (letters.toNextBoundary() >= 0)
        ++n;
    return n;
}

// Cuts on a grapheme boundary, so an accent or a joined emoji is not split from its base. A count
// beyond the end returns the whole text, and 0 returns an empty one.
QString AppTextField::firstLetters(const QString &text, qsizetype count)
{
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype n = 0; n < count; ++n) {
        const qsizetype next = letters.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

AppTextField::AppTextField(Fields fields, QWidget *parent) : KitWidget(parent), _fields(std::move(fields))
{
    // The focus halo: a solid ring (spread, no blur) around the box, painted
    // outside the view so that the box lines up with its neighbours.
    ShadowCaster::attach(this, [this]() -> QList<ShadowShape> {
        if (_haloT <= 0)
            return {};
        return {ShadowShape{boxRect(), kRadius, {BoxShadow{colors().accentSoft, QPointF(), 0, kHalo}}, _haloT}};
    });
    _controller = _fields.controller;
    if (!_controller) {
        _ownController = new TextController(QString(), this);
        _controller = _ownController;
    }
    // A password stays on one line whatever maxLines says, because the echo mode that hides it
    // exists only in QLineEdit.
    const bool multi = !_fields.password &&
                       (_fields.maxLines > 1 || _fields.keyboardType == KeyboardKind::multiline);
    if (multi) {
        _plain = new QPlainTextEdit(this);
        native_widgets::setOwnFrame(_plain); // the field paints the frame
        _plain->setFrameShape(QFrame::NoFrame);
        _plain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        _plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _plain->document()->setDocumentMargin(0);
        _plain->setTabChangesFocus(true);
        // Set before the signals are connected, so filling in the initial text does not call
        // onChanged. The single-line branch keeps the same order.
        _plain->setPlainText(_controller->text());
        connect(_plain, &QPlainTextEdit::textChanged, this, [this] { onEditorText(_plain->toPlainText()); });
        connect(_plain, &QPlainTextEdit::cursorPositionChanged, this, &AppTextField::reportSelection);
        connect(_plain, &QPlainTextEdit::selectionChanged, this, &AppTextField::reportSelection);
        connect(_plain->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] {
                    // The document size also changes without altering the number of lines shown,
                    // for example once the box has reached maxLines and scrolls. Comparing with
                    // the last laid-out count avoids needless relayouts.
                    if (visibleLines() != _shownLines) {
                        layoutChildren();
                        updateGeometry();
                        update();
                    }
                });
    } else {
        _line = new QLineEdit(this);
        native_widgets::setOwnFrame(_line); // the field paints the frame
        _line->setFrame(false);
        _line->setText(_controller->text());
        if (_fields.maxLength)
            _line->setValidator(new LetterLimit(*_fields.maxLength, _line));
        connect(_line, &QLineEdit::textChanged, this, &AppTextField::onEditorText);
        connect(_line, &QLineEdit::cursorPositionChanged, this, &AppTextField::reportSelection);
        connect(_line, &QLineEdit::selectionChanged, this, &AppTextField::reportSelection);
        connect(_line, &QLineEdit::returnPressed, this, [this] {
            if (_fields.onEditingComplete) {
                // Runs a copy, so the callable outlives the call even if it replaces the callback
                // or destroys this field.
                auto done = _fields.onEditingComplete;
                done();
            }
        });
        Qt::InputMethodHints hints;
        if (_fields.keyboardType == KeyboardKind::number)
            hints |= Qt::ImhFormattedNumbersOnly;
        if (_fields.password) {
            _line->setEchoMode(QLineEdit::Password);
            hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
            _reveal = new IconButton(QStringLiteral("visibility"), QStringLiteral("Mostrar contraseña"), [this] {
                _revealed = !_revealed;
                _line->setEchoMode(_revealed ? QLineEdit::Normal : QLineEdit::Password);
                _reveal->setIcon(_revealed ? QStringLiteral("visibility_off") : QStringLiteral("visibility"));
                _reveal->setTooltip(_revealed ? QStringLiteral("Ocultar contraseña")
                                              : QStringLiteral("Mostrar contraseña"));
            });
            _reveal->setParent(this);
        }
        _line->setInputMethodHints(hints);
    }
    editor()->setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(_controller, &TextController::textChanged, this, [this](const QString &t) {
        // Drops the echo of a text that came from the editor. For a real change, setting the
        // editor below still runs onEditorText(), which skips the controller but updates the
        // counter and calls onChanged.
        if (_syncing || t == text())
            return;
        _syncing = true;
        if (_line)
            _line->setText(t);
        else
            _plain->setPlainText(t);
        _syncing = false;
        update();
    });
    connect(_controller, &TextController::valueSet, this, [this] {
        // The selection must be applied before the focus arrives: gaining focus reports the
        // editor's caret to the controller, and in the other order the old caret would overwrite
        // the selection just set.
        showSelection();
        editor()->setFocus(Qt::OtherFocusReason);
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Focus on a child such as the reveal button counts as focus on the field, so the label
        // and halo stay put while moving between the two. When the application loses focus, now is
        // null and the field turns unfocused.
        setFocused(now && (now == this || isAncestorOf(now)));
        if (now == editor())
            reportSelection();
    });
    setFocusProxy(editor());
    setFocusPolicy(Qt::StrongFocus);
    _labelBlock.setStyle(AppType::bodySmall());
    _belowBlock.setStyle(belowStyle());
    _counterBlock.setStyle(belowStyle());
    _counterBlock.setAlignment(Qt::AlignRight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFieldEnabled(_fields.enabled);
    syncEditorStyle();
    retranslate();
}

AppTextField::~AppTextField()
{
    // Focus moves while the children are torn down; this field no longer listens.
    disconnect(qApp, nullptr, this, nullptr);
    // A controller passed in by the caller may already be gone; the QPointer is null then.
    if (_controller)
        disconnect(_controller, nullptr, this, nullptr);
}

// Exactly one of the two editors exists after the constructor, so callers can use the result
// without a null check.
QWidget *AppTextField::editor() const
{
    if (_line)
        return _line;
    return _plain;
}

QString AppTextField::text() const { return _line ? _line->text() : _plain->toPlainText(); }

// Goes into the editor alone; its textChanged signal carries the text on to the controller and
// onChanged.
void AppTextField::setText(const QString &text)
{
    if (_line)
        _line->setText(text);
    else
        _plain->setPlainText(text);
}

void AppTextField::reportSelection()
{
    // Moves made by showSelection() or by a text transfer are not reported, nor are those without
    // focus, so the controller keeps the last position the user had. The focus handler reports
    // once on arrival to catch up.
    if (_syncing || !_controller || !editor()->hasFocus())
        return;
    TextSelection s;
    if (_line) {
        // Without a selection QLineEdit gives -1 as its start, so the bare caret is reported as a
        // collapsed selection instead.
        if (_line->hasSelectedText())
            s = TextSelection{_line->selectionStart(), _line->selectionEnd()};
        else
            s = TextSelection::collapsed(_line->cursorPosition());
    } else {
        const QTextCursor c = _plain->textCursor();
        s = TextSelection{c.selectionStart(), c.selectionEnd()};
    }
    _controller->setSelection(s);
}

void AppTextField::showSelection()
{
    const TextSelection s = _controller ? _controller->selection() : TextSelection();
    if (!s.isValid())
        return;
    const int size = int(text().size());
    // The selection may have been set for a longer text: 2 to 9 in a text of size 4 becomes 2 to
    // 4.
    const int start = std::clamp(s.start, 0, size), end = std::clamp(s.end, 0, size);
    _syncing = true;
    if (_line) {
        if (start == end)
            _line->setCursorPosition(end);
        else
            _line->setSelection(start, end - start);
    } else {
        QTextCursor c = _plain->textCursor();
        // The first call drops the anchor at the start, the second drags the caret to the end and
        // leaves the text between them selected.
        c.setPosition(start);
        c.setPosition(end, QTextCursor::KeepAnchor);
        _plain->setTextCursor(c);
    }
    _syncing = false;
}

void AppTextField::onEditorText(const QString &t)
{
    QString value = t;
    if (_plain && _fields.maxLength && letterCount(value) > *_fields.maxLength) {
        value = firstLetters(value, *_fields.maxLength);
        // Emits textChanged at once and re-enters this method with the shortened text. That inner
        // run updates the controller and calls onChanged, so the outer one must return or both
        // would happen twice. Replacing the text sends the caret to the start, hence the move to
        // the end.
        _plain->setPlainText(value);
        _plain->moveCursor(QTextCursor::End);
        return; // the change above comes back here
    }
    if (!_syncing && _controller) {
        _syncing = true;
        _controller->setText(value);
        _syncing = false;
    }
    syncPlaceholder();
    retranslate();
    if (_fields.onChanged) {
        // Called last and through a copy, since the callback may change this field or destroy it.
        auto changed = _fields.onChanged;
        changed(value);
    }
}

void AppTextField::setErrorText(const QString &errorText)
{
    _fields.errorText = errorText;
    retranslate();
}

void AppTextField::setHelperText(const QString &helperText)
{
    _fields.helperText = helperText;
    retranslate();
}

void AppTextField::setFieldEnabled(bool enabled)
{
    _fields.enabled = enabled;
    editor()->setEnabled(enabled);
    if (_reveal)
        _reveal->setEnabled(enabled);
    syncEditorStyle();
    update();
}

bool AppTextField::isLabelFloating() const { return _focused || !text().isEmpty(); }

void AppTextField::setFocused(bool focused)
{
    // The focus signal fires for moves anywhere in the application; without this check each of
    // them would restart the halo animation.
    if (focused == _focused)
        return;
    _focused = focused;
    syncPlaceholder();
    if (_haloAnim) {
        _haloAnim->stop();
        delete _haloAnim;
        _haloAnim = nullptr;
    }
    const qreal target = focused ? 1 : 0;
    const int ms = AppMotion::duration(this);
    if (ms == 0) {
        _haloT = target;
    } else {
        _haloAnim = new QVariantAnimation(this);
        // Starts from the current strength, so focus lost halfway, say at 0.4, fades from 0.4 down
        // to 0 instead of jumping to 1 first.
        _haloAnim->setStartValue(_haloT);
        _haloAnim->setEndValue(target);
        _haloAnim->setDuration(ms);
        connect(_haloAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _haloT = v.toReal();
            ShadowCaster::update(this);
        });
        _haloAnim->start();
    }
    ShadowCaster::update(this);
    update();
}

void AppTextField::syncPlaceholder()
{
    // The hint shows only while the label floats above the box.
    const QString hint = isLabelFloating() ? translate(_fields.hint) : QString();
    if (_line)
        _line->setPlaceholderText(hint);
    else
        _plain->setPlaceholderText(hint);
}

void AppTextField::retranslate()
{
    _labelBlock.setText(translate(_fields.label));
    // An error takes the helper's place; clearing the error brings the helper back.
    const QString below = !_fields.errorText.isEmpty() ? translate(_fields.errorText) : translate(_fields.helperText);
    _belowBlock.setText(below);
    // Three letters out of ten read "3/10". This is why onEditorText() calls retranslate() on each
    // edit. Without a limit the text is empty, and both the size hint and the painting leave the
    // counter out.
    _counterBlock.setText(_fields.maxLength ? QStringLiteral("%1/%2").arg(letterCount(text())).arg(*_fields.maxLength)
                                            : QString());
    editor()->setAccessibleName(_labelBlock.text());
    setAccessibleName(_labelBlock.text());
    syncPlaceholder();
    updateGeometry();
    update();
}

void AppTextField::themeChanged()
{
    syncEditorStyle();
    if (_haloT > 0)
        ShadowCaster::update(this);
}

void AppTextField::syncEditorStyle()
{
    const AppColors c = colors();
    const QColor text = _fields.enabled ? c.ink : c.inkFaint;
    const QString type = _line ? QStringLiteral("QLineEdit") : QStringLiteral("QPlainTextEdit");
    // The text colours go through the palette: a colour in the style sheet
    // would also make the hint a faded copy of the text.
    editor()->setStyleSheet(QStringLiteral("%1 { border: none; background: transparent; padding: 0; margin: 0;"
                                           " selection-background-color: %2; selection-color: %3;"
                                           " lineedit-password-character: 8226; }")
                                .arg(type, css(c.accentSoft), css(c.ink)));
    QPalette pal = editor()->palette();
    pal.setColor(QPalette::PlaceholderText, c.inkSoft);
    pal.setColor(QPalette::Text, text);
    editor()->setPalette(pal);
    editor()->setFont(_fields.style ? _fields.style->font : AppType::bodyMedium().font);
}

int AppTextField::lineHeight() const
{
    // A style without a positive line height falls back to 24; a fractional one is rounded, so
    // 22.6 gives 23.
    return _fields.style && _fields.style->lineHeight > 0 ? int(std::lround(_fields.style->lineHeight)) : kLine;
}

int AppTextField::visibleLines() const
{
    if (!_plain)
        return 1;
    const int most = std::max(1, _fields.maxLines);
    if (_fields.minLines <= 0)
        return most;
    // The layout of a QPlainTextEdit measures its document height in lines, not pixels, and counts
    // wrapped lines too.
    const int typed = int(std::ceil(_plain->document()->documentLayout()->documentSize().height()));
    // With minLines 2 and maxLines 5, one typed line shows 2, three show 3 and eight show 5. The
    // inner min keeps the lower bound from passing the upper one, which std::clamp does not allow.
    return std::clamp(typed, std::min(_fields.minLines, most), most);
}

int AppTextField::boxHeight() const { return 2 * kPad + visibleLines() * lineHeight(); }

QRectF AppTextField::boxRect() const { return QRectF(0, kTop, width(), boxHeight()); }

QSize AppTextField::sizeHint() const
{
    int h = kTop + boxHeight();
    // The 4 px gap and 16 px row must match where paintEvent() puts the lower texts. A one-line
    // field at the default line height is 8 + 56 = 64 high, or 84 with that row.
    if (!_belowBlock.text().isEmpty() || !_counterBlock.text().isEmpty())
        h += 4 + 16;
    return QSize(280, h);
}

QSize AppTextField::minimumSizeHint() const { return QSize(120, sizeHint().height()); }

void AppTextField::resizeEvent(QResizeEvent *e)
{
    layoutChildren();
    KitWidget::resizeEvent(e);
}

void AppTextField::layoutChildren()
{
    const QRectF box = boxRect();
    const int left = int(box.left()) + (_fields.icon.isEmpty() ? kPad : kIconArea);
    const int right = int(box.right()) - (_reveal ? kIconArea : kPad);
    // Stored before the editor is resized, so a document size signal raised by the resize is
    // compared with the new count.
    _shownLines = visibleLines();
    // In a box 280 wide with neither icon nor reveal button the editor runs from 16 to 264. The
    // minimum of 10 keeps its width positive in a very narrow field.
    editor()->setGeometry(left, int(box.top()) + kPad, std::max(10, right - left), _shownLines * lineHeight());
    if (_reveal)
        _reveal->setGeometry(int(box.right()) - kIconArea, int(box.top() + (box.height() - 48) / 2), 48, 48);
}

void AppTextField::mousePressEvent(QMouseEvent *e)
{
    // Presses on the padding, the icon or the label land here rather than in the editor, and are
    // handed to it.
    if (_fields.enabled)
        editor()->setFocus(Qt::MouseFocusReason);
    e->accept();
}

void AppTextField::paintEvent(QPaintEvent *)
{
    const AppColors c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    const bool error = !_fields.errorText.isEmpty();

    QPainterPath outline;
    outline.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(outline, c.surface);

    // The floating label sits on the top border, which is cut behind it.
    const bool floating = isLabelFloating();
    const qreal textLeft = box.left() + (_fields.icon.isEmpty() ? kPad : kIconArea);
    QRectF notch;
    TextBlock floated;
    if (floating && !_labelBlock.text().isEmpty()) {
        floated = TextBlock(_labelBlock.text(), floatingLabelStyle());
        const qreal w = std::min(floated.naturalWidth(), box.width() - 2 * kPad);
        // Straddles the top border, 8 px above and 8 below. It starts at 12 and is 8 wider than
        // the label, so the label, inset by 4, begins at 16, in line with the content padding.
        notch = QRectF(box.left() + 12, box.top() - 8, w + 8, 16);
    }
    QColor border = error ? c.danger : (_focused ? c.accent : c.line);
    const qreal bw = _focused ? 1.5 : 1;
    if (!_fields.enabled)
        border.setAlphaF(0.5);
    p.save();
    // Leaves the notch out of the clip so that the border breaks behind the label. The restore
    // after the border lifts the clip again; otherwise the label itself would be cut away.
    if (!notch.isEmpty())
        p.setClipRegion(QRegion(rect()) - QRegion(notch.toAlignedRect()));
    p.setPen(QPen(border, bw));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen width, so the whole stroke stays inside the box at either thickness.
    p.drawRoundedRect(box.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), kRadius, kRadius);
    p.restore();

    if (!_fields.icon.isEmpty())
        icons::paint(p, QRectF(box.left(), box.top() + (box.height() - kIconArea) / 2, kIconArea, kIconArea),
                     _fields.icon, 22, c.inkSoft);

    const QColor labelColor = error ? c.danger : (_focused ? c.accent : c.inkSoft);
    if (!notch.isEmpty()) {
        floated.paint(p, notch.adjusted(4, 0, -4, 0), labelColor);
    } else if (!floating) {
        const qreal lh = AppType::bodySmall().lineHeight;
        const qreal right = box.right() - (_reveal ? kIconArea : kPad);
        // The resting label is centred in the first text line: with a line height of 20 it sits
        // (24 - 20) / 2 = 2 px below the padding.
        _labelBlock.paint(p, QRectF(textLeft, box.top() + kPad + (kLine - lh) / 2, right - textLeft, lh),
                          _fields.enabled ? c.inkSoft : c.inkFaint);
    }

    const qreal belowTop = box.bottom() + 4;
    if (!_counterBlock.text().isEmpty())
        _counterBlock.paint(p, QRectF(box.left() + kPad, belowTop, box.width() - 2 * kPad, 16), c.inkSoft);
    if (!_belowBlock.text().isEmpty()) {
        // The counter is right-aligned in the same row, so its width plus a 16 px gap is taken off
        // the lower text to keep the two from overlapping.
        const qreal counterW = _counterBlock.text().isEmpty() ? 0 : _counterBlock.naturalWidth() + 16;
        _belowBlock.paint(p, QRectF(box.left() + kPad, belowTop, box.width() - 2 * kPad - counterW, 16),
                          error ? c.danger : c.inkSoft);
    }
}
