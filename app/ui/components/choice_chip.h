#pragma once

#include "ui/components/pressable.h"
#include "ui/text_block.h"

#include <functional>

// A choice chip: an outlined rounded label, filled and checked when chosen.
// The label is a Spanish source text (translated by the chip); the optional
// suffix (a count such as " (3)") is shown as it is after it. An optional
// icon leads the label and gives way to the check mark while chosen.
class ChoiceChip : public Pressable {
    Q_OBJECT
public:
    static constexpr int height = 32;

    ChoiceChip(const QString &label, std::function<bool()> selected, std::function<void()> onTap,
               const QString &icon = QString(), const QString &suffix = QString(), QWidget *parent = nullptr);

    // Whether a chosen chip shows the check mark (it does unless told not to).
    void setCheckMark(bool shown);
    // Reads the chosen state again.
    void sync();
    bool isSelected() const { return _on; }
    QString shownLabel() const { return _block.text(); }
    QString icon() const { return _icon; }

protected:
    void retranslate() override { sync(); }

private:
    QString _label, _icon, _suffix;
    std::function<bool()> _selected;
    bool _on = false;
    bool _checkMark = true;
    TextBlock _block;
    QWidget *_face;
    friend class ChipFace;
};
