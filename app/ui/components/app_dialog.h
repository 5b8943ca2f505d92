#pragma once

#include "ui/kit_widget.h"

#include <QList>

class AppText;
class QScrollArea;

// The dialog: translated title in the title style, scrollable content and a
// row of actions, on a surface box of radius 28. Shown with core::showAppDialog.
class AppDialog : public KitWidget {
    Q_OBJECT
public:
    AppDialog(const QString &title, QWidget *content, const QList<QWidget *> &actions, QWidget *parent = nullptr);

    AppText *titleText() const { return _title; }
    QWidget *content() const { return _content; }
    QScrollArea *scrollArea() const { return _scroll; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    AppText *_title;
    QWidget *_content;
    QScrollArea *_scroll;
};
