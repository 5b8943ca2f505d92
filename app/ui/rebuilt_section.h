#pragma once

#include "ui/kit_widget.h"

#include <QPointer>

class QVBoxLayout;

// A section of a screen built anew from what it shows whenever that changes:
// the changes of one turn of the event loop make one rebuild, and a hidden
// section waits until it shows again. Each build replaces the previous view.
class RebuiltSection : public KitWidget {
    Q_OBJECT
public:
    explicit RebuiltSection(QWidget *parent = nullptr);

    // Builds the section again now.
    void refresh();

protected:
    // The section's view as things are now; null shows nothing.
    virtual QWidget *build() = 0;
    // Asks for a rebuild; connect what the section follows to it.
    void scheduleRefresh();
    void showEvent(QShowEvent *e) override;

private:
    QVBoxLayout *_layout;
    QPointer<QWidget> _content;
    bool _stale = false;
    bool _queued = false;
};
