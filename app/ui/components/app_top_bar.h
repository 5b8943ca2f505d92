#pragma once

#include "ui/app_type.h"
#include "ui/kit_widget.h"

#include <QList>
#include <QPointer>

class QAbstractScrollArea;
class QBoxLayout;

// The collapsing top bar of a full-height screen: 104 high with the title in
// the headline style while the screen is at its top, shrinking as the screen
// scrolls to a 56 high tool bar with a smaller title and a bottom border. The
// back button sits at the start and the actions at the end.
class AppTopBar : public KitWidget {
    Q_OBJECT
public:
    static constexpr int expandedHeight = 104;
    static constexpr int collapsedHeight = 56;

    AppTopBar(const QString &title, const QList<QWidget *> &actions, QWidget *leading, QWidget *parent = nullptr);

    // Puts next where current stands in layout (first in it when current is
    // null) and lets the old bar go; gives next. How a screen rebuilds its
    // bar when its language or state changes.
    static AppTopBar *replace(QBoxLayout *layout, AppTopBar *current, AppTopBar *next);
    // The bar of a pushed screen: its back button (named backKey) takes route
    // off its navigator.
    static AppTopBar *ofRoute(QWidget *route, const QString &title, const QList<QWidget *> &actions,
                              const QString &backKey);

    // Follows the vertical scrolling of a screen's scroll area.
    void follow(QAbstractScrollArea *area);
    // Sets how far the screen has scrolled (the bar shrinks by as much).
    void setScrollOffset(qreal offset);
    // The top safe-area inset (zero on a desktop window).
    void setTopInset(int inset);

    QString title() const { return _title; } // user text, shown untranslated
    int currentHeight() const { return height(); }
    bool isCollapsed() const;
    bool showsBorder() const { return isCollapsed(); }
    // Whether the large title shows whole under the tool-bar row; once the
    // bar has shrunk so far that it would be cut, the small title shows in
    // the row instead (a screen scrolled a little to show what comes next
    // never leaves its title half hidden).
    bool showsLargeTitle() const;
    // The style of the title as drawn now.
    const TextStyle &titleStyle() const;
    QRectF titleRect() const;
    // The top of the area left to the large title: below the tool-bar row's
    // back button and actions.
    qreal expandedTitleTop() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void relayout();

    QString _title;
    QList<QWidget *> _actions;
    QWidget *_leading;
    QPointer<QAbstractScrollArea> _area;
    qreal _offset = 0;
    int _inset = 0;
};
