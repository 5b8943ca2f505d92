#pragma once

#include "ui/components/pressable.h"

class AppText;

// A flat text button (no fill, label large), as used for the actions of
// inline messages, snack messages and the segments of SegmentedPills.
class TextButton : public Pressable {
    Q_OBJECT
public:
    TextButton(const QString &label, std::function<void()> onPressed, ColorRole color = ColorRole::accent,
               QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setColorRole(ColorRole role);
    void setOnPressed(std::function<void()> onPressed);
    QString shownLabel() const;
    // The label stays on one line, shrunk and then cut to fit (AppText::setOneLine).
    void setOneLine(int minPixelSize);
    AppText *label() const { return _label; }

protected:
    void retranslate() override;

private:
    AppText *_label;
};
