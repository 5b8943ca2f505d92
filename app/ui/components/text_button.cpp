/*
 * Puts a padded text label inside a Pressable, which supplies the tap and the hover tint. The
 * label holds the shown text, and the semantic label is copied from it, so a change of text or
 * language must go through retranslate.
 */
#include "ui/components/text_button.h"

#include "ui/components/app_text.h"

#include <QHBoxLayout>

TextButton::TextButton(const QString &label, std::function<void()> onPressed, ColorRole color, QWidget *parent)
    : Pressable(nullptr, parent)
{
    auto *box = new QWidget;
    // Lets the press reach the Pressable instead of stopping at the label's box.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 8, 12, 8);
    _label = new AppText(label, AppType::labelLarge(), Qt::AlignHCenter);
    _label->setColorRole(color);
    row->addWidget(_label, 0, Qt::AlignCenter);
    box->setMinimumSize(48, 48);
    setChild(box);
    setHoverTint(color);
    setOnPressed(std::move(onPressed));
    retranslate();
}

void TextButton::setLabel(const QString &label)
{
    _label->setText(label);
    retranslate();
}

void TextButton::setColorRole(ColorRole role)
{
    _label->setColorRole(role);
    // The tint follows the label's colour, as it does in the constructor.
    setHoverTint(role);
}

void TextButton::setOnPressed(std::function<void()> onPressed) { setOnTap(std::move(onPressed)); }

QString TextButton::shownLabel() const { return _label->shownText(); }

void TextButton::setOneLine(int minPixelSize) { _label->setOneLine(minPixelSize); }

void TextButton::retranslate() { setSemanticLabel(_label->shownText()); }
