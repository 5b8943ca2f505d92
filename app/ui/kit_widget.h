#pragma once

#include "ui/app_colors.h"

#include <QWidget>

// Base of the kit's painted views: repaints when the theme's colours change,
// and retranslates in place when the UI language changes (texts shown through
// translate() make the view depend on the language).
class KitWidget : public QWidget {
    Q_OBJECT
public:
    explicit KitWidget(QWidget *parent = nullptr);

    // The colours of the theme that applies to this view.
    AppColors colors() const { return AppColorContext::colors(this); }

protected:
    // app_language::tr of a Spanish source text, made dependent on the language.
    QString translate(const QString &spanish);
    // Called after the language changed: refresh translated texts here.
    virtual void retranslate() {}
    // Called when the theme's colours changed (before the repaint).
    virtual void themeChanged() {}

    void changeEvent(QEvent *e) override;
};
