#pragma once

#include "ui/kit_widget.h"

#include <QList>

class AppText;
class StepsRow;

// The welcome card: title, text, a wrapping row of actions and optional steps,
// on an accentSoft box of radius 22.
class HeroCard : public KitWidget {
    Q_OBJECT
public:
    HeroCard(const QString &title, const QString &text, const QList<QWidget *> &actions,
             StepsRow *steps = nullptr, QWidget *parent = nullptr);

    AppText *titleText() const { return _title; }
    AppText *bodyText() const { return _text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    AppText *_title;
    AppText *_text;
};
