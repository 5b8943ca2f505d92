/*
 * Fills the page once, in the constructor: the program name with its version, then a card for each
 * entry in the order the licence registry returns them.
 */
#include "screens/account/licenses_page.h"

#include "app_version.h"
#include "screens/home/shell_parts.h"
#include "ui/app_type.h"
#include "ui/components/app_card.h"
#include "ui/license_registry.h"

#include <QVBoxLayout>

LicensesPage::LicensesPage(QWidget *parent) : ScreenPage(QStringLiteral("licenses-page"), 680, parent)
{
    column()->addWidget(new shell_parts::PlainText(QStringLiteral("Velora ") + app_version::text(), AppType::title()));
    for (const LicenseEntry &entry : license_registry::collect()) {
        auto *content = new QWidget;
        auto *l = new QVBoxLayout(content);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(10);
        l->addWidget(new shell_parts::PlainText(entry.packages.join(QStringLiteral(", ")), AppType::titleMedium()));
        // Each paragraph is a widget of its own, so the layout's spacing of 10 separates them.
        for (const QString &paragraph : entry.paragraphs)
            l->addWidget(new shell_parts::PlainText(paragraph, AppType::bodySmall(), Qt::AlignLeft, ColorRole::inkSoft));
        auto *card = new AppCard(content);
        card->setObjectName(QStringLiteral("license-entry"));
        column()->addWidget(card);
    }
    // Takes up the spare height, so a short list stays at the top.
    column()->addStretch(1);
}

QString LicensesPage::barTitle() const { return QStringLiteral("Licencias"); }
