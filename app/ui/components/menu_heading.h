#pragma once

#include "ui/kit_widget.h"

// The heading row of a list of choices: the translated title in 18 px bold
// accent on an accentSoft band of radius 10. Does not react to taps.
class MenuHeading : public KitWidget {
    Q_OBJECT
public:
    explicit MenuHeading(const QString &title, QWidget *parent = nullptr);

    QString title() const { return _title; }
    QString shownTitle() const { return _shown; }
    static QFont headingFont();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void retranslate() override;

private:
    QString _title;
    QString _shown;
};
