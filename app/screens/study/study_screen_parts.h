#pragma once

#include "ui/kit_widget.h"

#include <QString>
#include <QStringList>

// What the study screen's own files share.
namespace study_screen {

// The Spanish text translated, each "{n}" replaced by values[n].
QString filled(const QString &spanish, const QStringList &values);

} // namespace study_screen

// The strip over the screen: its three steps, lit up to the current one.
class StudyStepStrip : public KitWidget {
public:
    StudyStepStrip();
    void setStep(int step);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int _step = 0;
};
