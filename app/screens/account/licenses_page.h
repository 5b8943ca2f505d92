#pragma once

#include "screens/account/account_parts.h"

// The licence notices of the components shipped with the program (those
// registered with the licence registry at start-up), one card each.
class LicensesPage : public account_parts::ScreenPage {
    Q_OBJECT
public:
    explicit LicensesPage(QWidget *parent = nullptr);

protected:
    QString barTitle() const override;
};
