#pragma once

#include "ui/components/pressable.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

class NotesController;
class Pulse;
class SaveFace;

// Tells whether the library is saved on this device: an icon (and, unless
// compact or on a window narrower than 600, the status text) for "saved",
// "saving" (a sync icon that pulses once as each save starts) and "failed".
// The tooltip adds when the last backup was made. A tap opens a sheet: after
// a failed save it shows the error and a retry that saves again; otherwise it
// explains where the notebooks are kept.
class SaveIndicator : public Pressable {
    Q_OBJECT
public:
    enum class Status { saving, saved, failed };

    explicit SaveIndicator(NotesController *controller, bool compact = false, QWidget *parent = nullptr);

    Status status() const { return _status; }
    // The Spanish status text of a status.
    static QString statusText(Status status);
    QString shownStatus() const; // translated
    // "Aún no tienes copia de seguridad." or "Última copia de seguridad: <date>", translated.
    QString backupLine() const;
    // The same line for a controller (none: no backup yet).
    static QString backupLineFor(const NotesController *controller);
    // Whether the status text shows beside the icon.
    bool showsLabel() const;
    Pulse *pulse() const { return _pulse; }
    QString iconName() const;

protected:
    void retranslate() override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *obj, QEvent *e) override;

private:
    void sync();
    QCoro::Task<void> _openSheet();

    QPointer<NotesController> _controller;
    bool _compact;
    Status _status = Status::saved;
    SaveFace *_face;
    Pulse *_pulse;
    QPointer<QWidget> _watchedWindow;
    friend class SaveFace;
};
