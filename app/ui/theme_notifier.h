#pragma once

#include <QObject>

// Tells painted views that the colours of the application's theme changed (on
// every frame of a theme animation) or that a sub-tree's theme changed.
class ThemeNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};

namespace theme {

// The one notifier of the process.
ThemeNotifier &notifier();

} // namespace theme
