#include "screens/study/reading_text.h"

#include "ui/app_type.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace reading_text {

namespace {

// A plain text for reading that selects with the mouse and the keyboard (the
// word definition finds it). A selectable label lays its text out through a
// text document of its own, so it becomes one when the pointer first comes
// over it or the keyboard first reaches it: a long set's texts stay light
// until then, and still take focus from Tab.
class ReadingText : public QLabel {
public:
    ReadingText(const QString &value, const TextStyle &style, const QColor &color)
    {
        setText(value);
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setFont(style.font);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        setPalette(palette);
        setCursor(Qt::IBeamCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    void makeSelectable()
    {
        if (!(textInteractionFlags() & Qt::TextSelectableByMouse)) {
            setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            _drawn.reset();
            // Selectable labels take focus on a click only: Tab keeps reaching it.
            setFocusPolicy(Qt::StrongFocus);
        }
    }
    // Hints that lay nothing out. The layouts that hold a reading text give it
    // a width and take its height for that width; a label's own hints would
    // lay its whole text out at several trial widths first. The hint is the
    // last size laid out (before any, a line of about 80 characters), the
    // least a few characters wide and a line high.
    QSize sizeHint() const override
    {
        if (!_measures.empty())
            return QSize(_measures.back().width, _measures.back().height);
        const QFontMetrics metrics = fontMetrics();
        const QMargins m = contentsMargins();
        return QSize(std::min(metrics.averageCharWidth() * 80 + m.left() + m.right(), maximumWidth()),
                     metrics.lineSpacing() + m.top() + m.bottom());
    }
    QSize minimumSizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        const QMargins m = contentsMargins();
        return QSize(metrics.averageCharWidth() * 4 + m.left() + m.right(), metrics.lineSpacing() + m.top() + m.bottom());
    }
    // The text never changes: its height at a width is laid out once (the
    // layouts ask for the same few widths many times), measured as the label
    // measures a plain text that wraps. A narrower width that still holds
    // the widest line breaks the text in the same places (each line still
    // fits, and none could take one more word), so it has the same height
    // without a second layout: the size hints above ask for one.
    int heightForWidth(int width) const override
    {
        for (const Measure &m : _measures)
            if (m.width == width || (m.widest < width && width < m.width))
                return m.height;
        const QMargins margins = contentsMargins();
        const int sides = margins.left() + margins.right();
        const QRect lines = fontMetrics().boundingRect(QRect(0, 0, std::max(width - sides, 0), 2000),
                                                       Qt::AlignLeft | Qt::TextWordWrap | Qt::TextExpandTabs, text());
        const int height = std::max(lines.height() + margins.top() + margins.bottom(), minimumHeight());
        if (_measures.size() >= 4)
            _measures.erase(_measures.begin());
        _measures.push_back({width, height, lines.width() + sides});
        return height;
    }

protected:
    // A label that takes focus gets a text document of its own when it is
    // polished, and that document lays the whole text out again for every
    // height asked and once more to go back to its own width. Until the text
    // is selectable it is polished as a label without focus would be: its
    // heights (the same, line for line) and its painting take the label's
    // plain path, and the document comes with the selection.
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::Polish || (textInteractionFlags() & Qt::TextSelectableByMouse))
            return QLabel::event(e);
        const Qt::FocusPolicy policy = focusPolicy();
        setFocusPolicy(Qt::NoFocus);
        const bool done = QLabel::event(e);
        setFocusPolicy(policy);
        return done;
    }
    // Until it is selectable, the text is drawn from a layout of its own,
    // kept while its width stays, line for line where the label's text
    // document draws it once selectable (the label's plain drawing stands a
    // pixel lower in some sizes: pointing at a text would move it).
    void paintEvent(QPaintEvent *e) override
    {
        if (textInteractionFlags() & Qt::TextSelectableByMouse) {
            QLabel::paintEvent(e);
            return;
        }
        const QRect area = contentsRect();
        if (!_drawn || _drawnWidth != area.width()) {
            QString lines = text();
            lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
            _drawn = std::make_unique<QTextLayout>(lines, font());
            QTextOption option(Qt::AlignLeft);
            option.setWrapMode(QTextOption::WordWrap);
            _drawn->setTextOption(option);
            _drawn->beginLayout();
            _drawnHeight = 0;
            for (QTextLine line = _drawn->createLine(); line.isValid(); line = _drawn->createLine()) {
                line.setLineWidth(area.width());
                line.setPosition(QPointF(0, _drawnHeight));
                _drawnHeight += line.height();
            }
            _drawn->endLayout();
            _drawnWidth = area.width();
        }
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        // The label centres its text in a taller box.
        const qreal top = std::max((area.height() - _drawnHeight) / 2, qreal(0));
        _drawn->draw(&painter, QPointF(area.left(), area.top() + top));
    }
    void enterEvent(QEnterEvent *e) override
    {
        makeSelectable();
        QLabel::enterEvent(e);
    }
    void focusInEvent(QFocusEvent *e) override
    {
        makeSelectable();
        QLabel::focusInEvent(e);
    }
    void changeEvent(QEvent *e) override
    {
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
            _measures.clear();
            _drawn.reset();
        }
        QLabel::changeEvent(e);
    }

private:
    struct Measure {
        int width;
        int height;
        // The widest line at that width.
        int widest;
    };
    mutable std::vector<Measure> _measures;
    std::unique_ptr<QTextLayout> _drawn;
    int _drawnWidth = 0;
    qreal _drawnHeight = 0;
};

} // namespace

QLabel *readingText(const QString &value, const TextStyle &style, const QColor &color)
{
    return new ReadingText(value, style, color);
}

QSize TextBox::sizeHint() const
{
    const QMargins m = contentsMargins();
    if (!layout())
        return QWidget::sizeHint();
    QSize hint = layout()->sizeHint() + QSize(m.left() + m.right(), m.top() + m.bottom());
    // Once laid out, the width it has: the layouts above that ask for
    // its height at its hint's width then ask for the height it has.
    if (testAttribute(Qt::WA_Resized))
        hint.setWidth(width());
    return hint;
}

int heightAt(const QWidget *widget, int width)
{
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

} // namespace reading_text
