#pragma once

#include "ui/components/pressable.h"

#include <qcoro/qcorotask.h>

// The information button beside a generated statement: shows where it comes
// from (the source's name and the quoted passage), in a sheet on a window
// narrower than 600 and in a popup under the button otherwise, with an
// optional "Abrir original" that closes the panel and then opens the source.
class SourceInfoButton : public Pressable {
    Q_OBJECT
public:
    static constexpr int panelWidth = 320;

    SourceInfoButton(const QString &sourceLabel, const QString &quote, std::function<void()> onOpen = {},
                     QWidget *parent = nullptr);

    // The source panel; onOpenPressed (none: no "Abrir original") runs when
    // its button is pressed.
    static QWidget *buildPanel(const QString &sourceLabel, const QString &quote,
                               std::function<void()> onOpenPressed);

protected:
    void retranslate() override;

private:
    QCoro::Task<void> _show();

    QString _sourceLabel;
    QString _quote;
    std::function<void()> _onOpen;
};
