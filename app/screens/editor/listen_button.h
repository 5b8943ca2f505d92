#pragma once

#include "ui/components/app_button.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

class SpeechService;

// The read-aloud button: "Escuchar" reads its parts aloud in its language,
// "Detener lectura" stops. Leaving the screen stops the speech it started.
class ListenButton : public AppButton {
    Q_OBJECT
public:
    ListenButton(QStringList parts, QString language, QWidget *parent = nullptr);
    // With a speech service of the caller's (the process's one otherwise).
    ListenButton(QStringList parts, QString language, SpeechService &service, QWidget *parent = nullptr);
    ~ListenButton() override;

    bool speaking() const { return _speaking; }
    bool starting() const { return _starting; }

private:
    void pressed();
    QCoro::Task<void> start();
    void sync();

    QStringList _parts;
    QString _language;
    SpeechService &_service;
    bool _speaking = false;
    bool _starting = false;
};
