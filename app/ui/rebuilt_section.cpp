/*
 * Swaps a section's content for a freshly built view, at once or through a queued, merged request.
 * A request made while hidden only marks the section stale, and showing it then rebuilds.
 */
#include "ui/rebuilt_section.h"

#include <QTimer>
#include <QVBoxLayout>

RebuiltSection::RebuiltSection(QWidget *parent) : KitWidget(parent), _layout(new QVBoxLayout(this))
{
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
}

void RebuiltSection::refresh()
{
    _stale = false;
    if (_content) {
        _content->hide();
        // Deletion waits for the event loop, as the rebuild may start from a signal of the old
        // content.
        _content->deleteLater();
        _content = nullptr;
    }
    if (QWidget *content = build()) {
        _content = content;
        _layout->addWidget(content);
    }
    updateGeometry();
}

void RebuiltSection::scheduleRefresh()
{
    if (!isVisible()) {
        _stale = true;
        return;
    }
    if (_queued)
        return;
    _queued = true;
    QTimer::singleShot(0, this, [this] {
        _queued = false;
        refresh();
    });
}

void RebuiltSection::showEvent(QShowEvent *e)
{
    KitWidget::showEvent(e);
    if (_stale)
        refresh();
}
