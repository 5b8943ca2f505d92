/*
 * Builds a pressable row from a plain face widget holding an optional icon, a label and, if asked
 * for later, a trailing icon. The face lets the pointer through, so that Pressable handles hover
 * and taps for the whole row.
 */
#include "ui/components/menu_row.h"

#include "ui/app_type.h"
#include "ui/components/app_text.h"
#include "ui/components/icon_glyph.h"
#include "ui/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

MenuRow::MenuRow(const QString &icon, const QString &label, std::function<void()> onPressed, ColorRole role,
                 QWidget *parent)
    : Pressable(nullptr, parent), _icon(icon), _text(label), _role(role)
{
    auto *face = new QWidget;
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->setMinimumHeight(52);
    auto *row = new QHBoxLayout(face);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(16);
    if (!icon.isEmpty())
        row->addWidget(new IconGlyph(icon, role), 0, Qt::AlignVCenter);
    _label = new AppText(label, AppType::bodyLarge());
    _label->setColorRole(role);
    row->addWidget(_label, 1, Qt::AlignVCenter);
    _row = row;
    setChild(face);
    setHoverTint(ColorRole::ink, 10);
    setOnTap(std::move(onPressed));
    retranslate();
}

void MenuRow::retranslate() { setSemanticLabel(translate(_text)); }

void MenuRow::changeEvent(QEvent *e)
{
    Pressable::changeEvent(e);
    // The label has to be told its opacity, whereas the icon glyphs check the enabled state
    // themselves when they paint.
    if (e->type() == QEvent::EnabledChange)
        _label->setOpacity(isEnabled() ? 1.0 : disabledOpacity);
}

void MenuRow::setTrailingIcon(const QString &icon)
{
    _trailing = icon;
    // Lands at the far end because the label before it takes all the spare width. Each call
    // appends another glyph.
    _row->addWidget(new IconGlyph(icon, ColorRole::inkSoft), 0, Qt::AlignVCenter);
}
