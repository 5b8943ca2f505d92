#pragma once

#include "screens/account/account_parts.h"

#include <qcoro/qcorotask.h>

class NoticeCenter;
struct Notice;
struct UpdateOffer;

// "Avisos": the update offer and every notice of a centre, fetched afresh
// when the screen opens (and on a pull at its top), all marked seen.
class NoticesScreen : public account_parts::ScreenPage {
    Q_OBJECT
public:
    explicit NoticesScreen(NoticeCenter &center, QWidget *parent = nullptr);

    bool loading() const { return _loading; }
    bool offline() const { return _offline; }
    // Fetches again (what a pull at the top does).
    QCoro::Task<void> _refresh();

protected:
    QString barTitle() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _rebuild();

    NoticeCenter &_center;
    bool _loading = true;
    bool _offline = false;
    QWidget *_body = nullptr;
};

namespace notices {
// The dialog of one notice and the update dialog (for checkNotices and tests).
QWidget *_noticeDialog(const Notice &notice);
QWidget *_updateDialog(const UpdateOffer &offer);
// "dd/MM/yyyy" of a time in milliseconds since the epoch (local time).
QString _date(qint64 created);
} // namespace notices
