#pragma once

#include "ui/components/pressable.h"
#include "ui/text_block.h"

#include <functional>

// A choice chip: an outlined rounded label, filled and checked when chosen.
// The label is a Spanish source text (translated by the chip); the optional
// suffix (a count such as " (3)") is shown as it is after it. An optional
// icon leads the label and gives way to the check mark while chosen.
// How a chip is drawn (setLook):
// - plain: ink label on an outline; chosen, the soft accent fill and accent label;
// - onAccentArea: for a chip standing on an area filled with the accent, in
//   that area's ink; chosen, filled with that ink under a label in the area's fill;
// - accentToggle: a toggle in the accent: accent label and icon on an outline;
//   chosen, the full accent fill under onAccent.
enum class ChipLook { plain, onAccentArea, accentToggle };

class ChoiceChip : public Pressable {
    Q_OBJECT
public:
    static constexpr int height = 32;

    ChoiceChip(const QString &label, std::function<bool()> selected, std::function<void()> onTap,
               const QString &icon = QString(), const QString &suffix = QString(), QWidget *parent = nullptr);

    // Whether a chosen chip shows the check mark (it does unless told not to).
    void setCheckMark(bool shown);
    void setLook(ChipLook look);
    ChipLook look() const { return _look; }
    // Reads the chosen state again.
    void sync();
    bool isSelected() const { return _on; }
    QString shownLabel() const { return _block.text(); }
    QString icon() const { return _icon; }

protected:
    void retranslate() override { sync(); }
    void themeChanged() override;

private:
    QString _label, _icon, _suffix;
    std::function<bool()> _selected;
    bool _on = false;
    bool _checkMark = true;
    ChipLook _look = ChipLook::plain;
    TextBlock _block;
    QWidget *_face;
    friend class ChipFace;
};
