#pragma once

// A watch on the material viewer's frames, for the viewer's tests and its road.
#include "screens/study/study_material.h"
#include "ui/components/app_card.h"

#include <QEvent>
#include <QHash>
#include <QRect>
#include <QScrollArea>
#include <QStringList>

// Each frame of the viewer's scrolled page while the filter is installed:
// what the first one holds (the items built, whether they reach the bottom of
// the view, where the connection cards, the items and the scroll area are),
// and every connection card or item drawn lower than its content needs at
// its width.
class ViewerFrames : public QObject {
public:
    int frames = 0;
    int built = -1;
    int count = -1;
    bool covered = false;
    QHash<QString, QRect> first;
    QStringList squeezed;

    // The connection cards and reading items shown, and the scroll area, by
    // name, with their place in the viewer.
    static QHash<QString, QRect> places(StudyMaterialScreen *viewer)
    {
        QHash<QString, QRect> out;
        for (QWidget *w : viewer->findChildren<QWidget *>()) {
            const QString name = w->objectName();
            if (w->isVisible()
                && ((name.startsWith(QStringLiteral("connection-")) && qobject_cast<AppCard *>(w))
                    || name.startsWith(QStringLiteral("material-item-")) || w == viewer->scrollArea()))
                out.insert(name, QRect(w->mapTo(viewer, QPoint()), w->size()));
        }
        return out;
    }

    // What the first frame showed in view: the entries of `first` that begin
    // above the bottom of the scroll area. Cards laid out below it move down
    // as the items above them are built, where nobody sees them move.
    QHash<QString, QRect> firstInView(StudyMaterialScreen *viewer) const
    {
        const QRect view = first.value(viewer->scrollArea()->objectName());
        QHash<QString, QRect> out;
        for (auto it = first.cbegin(); it != first.cend(); ++it)
            if (!view.isEmpty() && it.value().top() <= view.bottom())
                out.insert(it.key(), it.value());
        return out;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto *page = static_cast<QWidget *>(watched);
        StudyMaterialScreen *viewer = nullptr;
        for (QWidget *w = page->parentWidget(); w && !viewer; w = w->parentWidget())
            viewer = qobject_cast<StudyMaterialScreen *>(w);
        if (!viewer || viewer->scrollArea()->widget() != page)
            return false;
        if (++frames == 1) {
            built = viewer->builtItems();
            count = viewer->itemCount();
            const QWidget *viewport = viewer->scrollArea()->viewport();
            const auto *last = viewer->findChild<QWidget *>(QStringLiteral("material-item-") + QString::number(built - 1));
            covered = built == count
                || (last && last->isVisible() && last->mapTo(viewport, QPoint(0, last->height())).y() >= viewport->height());
            first = places(viewer);
        }
        for (QWidget *w : viewer->findChildren<QWidget *>()) {
            const QString name = w->objectName();
            if (w->isVisible() && w->hasHeightForWidth() && w->height() < w->heightForWidth(w->width())
                && (name.startsWith(QStringLiteral("connection-")) || name.startsWith(QStringLiteral("material-item-"))))
                squeezed.append(QStringLiteral("%1 in frame %2: %3 < %4")
                                    .arg(name)
                                    .arg(frames)
                                    .arg(w->height())
                                    .arg(w->heightForWidth(w->width())));
        }
        return false;
    }
};
