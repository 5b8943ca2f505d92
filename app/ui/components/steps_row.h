#pragma once

#include "ui/kit_widget.h"

#include <QStringList>

class AppText;

// Numbered steps in a wrapping row: an accent circle with the number, then the
// translated step text.
class StepsRow : public KitWidget {
    Q_OBJECT
public:
    explicit StepsRow(const QStringList &steps, QWidget *parent = nullptr);
    const QStringList &steps() const { return _steps; }
    QList<AppText *> stepTexts() const { return _texts; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

private:
    QStringList _steps;
    QList<AppText *> _texts;
};
