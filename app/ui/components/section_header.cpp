/*
 * Builds the heading once, in the constructor: a text column that takes the spare width and an
 * optional button beside it. Eyebrow and action are created only for non-empty strings; otherwise
 * their pointers stay null and they take no room.
 */
#include "ui/components/section_header.h"

#include "ui/components/app_button.h"
#include "ui/components/app_text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

SectionHeader::SectionHeader(const QString &title, const QString &eyebrow, const QString &actionLabel,
                             std::function<void()> onAction, QWidget *parent)
    : KitWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 16, 0, 16);
    row->setSpacing(12);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    if (!eyebrow.isEmpty()) {
        _eyebrow = new AppText(eyebrow, AppType::labelSmall());
        _eyebrow->setUpperCase(true);
        _eyebrow->setColorRole(ColorRole::inkSoft);
        column->addWidget(_eyebrow);
    }
    _title = new AppText(title, AppType::title());
    column->addWidget(_title);
    row->addLayout(column, 1);
    if (!actionLabel.isEmpty()) {
        // The label decides: an onAction passed without one is dropped.
        _action = new AppButton(actionLabel, std::move(onAction), AppButtonVariant::ghost);
        row->addWidget(_action, 0, Qt::AlignVCenter);
    }
}
