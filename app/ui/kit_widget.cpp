/*
 * Passes theme and language changes on to the hooks of the painted views, then schedules a
 * repaint.
 */
#include "ui/kit_widget.h"

#include "app_language.h"
#include "ui/theme.h"

#include <QEvent>

KitWidget::KitWidget(QWidget *parent) : QWidget(parent)
{
    connect(&theme::notifier(), &ThemeNotifier::changed, this, [this] {
        themeChanged();
        update();
    });
}

QString KitWidget::translate(const QString &spanish) { return app_language::tr(this, spanish); }

void KitWidget::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange) {
        retranslate();
        // Translated text may need another size, so layouts must ask again.
        updateGeometry();
        update();
    }
    QWidget::changeEvent(e);
}
