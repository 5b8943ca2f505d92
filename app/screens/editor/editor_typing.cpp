// Typing on the page in text mode: where the text starts, how a press below
// it brings the caret down, and a view large enough to read what is typed.

#include "screens/editor/editor_screen.h"

#include "controller.h"
#include "handwriting/ink_geometry.h"
#include "page_painter.h"
#include "screens/editor/page_viewer.h"
#include "ui/components/text_controller.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The smallest size, in pixels on the screen, at which typed text is read
// without effort.
constexpr double readablePixels = 16;

// The blank lines that put the first line of the page text under the ink
// and the text boxes, half a line clear of them; none on a page without
// either, and never past the page's last line.
int linesUnderTheInk(const NotePage &page)
{
    double bottom = -1;
    if (const std::optional<QRectF> ink = ink_geometry::inkBounds(page.strokes))
        bottom = ink->bottom();
    for (const InkTextBoxPtr &box : page.textBoxes)
        bottom = std::max(bottom, box->y + box->height);
    if (bottom < page_text::top)
        return 0;
    const int lines = int(std::ceil((bottom + page_text::lineHeight / 2 - page_text::top) / page_text::lineHeight));
    const int last = int((page.height - page_text::top) / page_text::lineHeight) - 1;
    return std::clamp(lines, 0, std::max(0, last));
}

} // namespace

void EditorScreen::_startTyping()
{
    _typingPage = _page;
    QString text = _textController->text();
    if (text.trimmed().isEmpty()) {
        const int lines = linesUnderTheInk(*_page);
        if (text != QString(lines, QLatin1Char('\n'))) {
            text = QString(lines, QLatin1Char('\n'));
            _syncingText = true;
            _textController->setText(text);
            _syncingText = false;
            _controller.updateText(*_page, text);
        }
    }
    if (_textField->toPlainText() != text) {
        _syncingText = true;
        _textField->setPlainText(text);
        _syncingText = false;
    }
    _fitTextLines();
    _textField->moveCursor(QTextCursor::End);
}

void EditorScreen::_reachLine(int y)
{
    if (_page->width <= 0)
        return;
    QTextCursor end(_textField->document());
    end.movePosition(QTextCursor::End);
    const double line = page_text::lineHeight * _viewer->frame()->width() / _page->width;
    // The lines count from the field's top, as the page counts them from its
    // text's first line; the press then lands on the last of the new lines
    // and puts the caret there.
    const int pressed = int((y + _textField->verticalScrollBar()->value()) / line);
    const int last = int((_textField->cursorRect(end).center().y() + _textField->verticalScrollBar()->value()) / line);
    if (pressed > last)
        end.insertText(QString(pressed - last, QLatin1Char('\n')));
}

void EditorScreen::_fitTextLines()
{
    if (!_textField || _page->width <= 0)
        return;
    QTextBlockFormat format;
    format.setLineHeight(page_text::lineHeight * _viewer->frame()->width() / _page->width, QTextBlockFormat::FixedHeight);
    QTextCursor cursor(_textField->document());
    cursor.select(QTextCursor::Document);
    const bool syncing = std::exchange(_syncingText, true);
    cursor.mergeBlockFormat(format);
    _syncingText = syncing;
}

void EditorScreen::_endTyping()
{
    if (NotePagePtr page = std::exchange(_typingPage, nullptr)) {
        // Blank lines carried the caret down; with nothing typed after them
        // they go (all of them on a page where nothing was typed).
        static const QRegularExpression trailing(QStringLiteral("\\s+$"));
        QString text = page->recognizedText;
        text.remove(trailing);
        if (text != page->recognizedText) {
            _controller.updateText(*page, text);
            if (page == _page) {
                _syncingText = true;
                _textController->setText(text);
                _syncingText = false;
            }
        }
    }
    if (!_textMode && _viewBeforeTyping)
        _viewer->setTransform(*std::exchange(_viewBeforeTyping, std::nullopt));
}

void EditorScreen::_zoomForTyping()
{
    if (!_textField || _page->width <= 0)
        return;
    const double base = _viewer->baseFrame().width() / _page->width; // pixels per page unit at zoom 1
    const double wanted = readablePixels / (page_text::size * base);
    if (base <= 0 || _viewer->zoom() >= wanted)
        return;
    if (!_viewBeforeTyping)
        _viewBeforeTyping = _viewer->transform();
    // Zoomed in around the caret; then the text's column comes to the middle
    // of the view across, and the caret's line down.
    QWidget *frame = _viewer->frame();
    const QPointF caret = _textField->viewport()->mapTo(frame, _textField->cursorRect().center());
    const QPointF unit = caret / (frame->width() / _page->width);
    _viewer->zoomAt(frame->mapTo(_viewer, caret.toPoint()), std::min(wanted, PageViewer::maxZoom) / _viewer->zoom());
    const double scale = frame->width() / _page->width;
    const QPointF column((page_text::left + page_text::wrapWidth(_page->width) / 2) * scale, unit.y() * scale);
    const QPointF now = frame->mapTo(_viewer, column.toPoint());
    _viewer->panBy(QPointF(_viewer->width() / 2.0, _viewer->height() / 2.0) - now);
}
