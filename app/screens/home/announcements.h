#pragma once

#include "screens/account/account_parts.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class NotesController;

// A full-screen announcement: the mark, a headline, an intro, sections of
// rows (icon, title, text), an optional footnote and full-width buttons.
// Every text is Spanish, translated when shown.
class AnnouncementScreen : public account_parts::ScreenPage {
    Q_OBJECT
public:
    struct Row {
        QString icon;
        QString title;
        QString text;
    };
    struct Section {
        std::optional<QString> title;
        QList<Row> rows;
    };
    struct Action {
        QString key; // identifier of the button
        QString label;
        QString icon;
        bool primary = true;
        std::function<void(AnnouncementScreen *)> onPressed;
    };
    struct Fields {
        QString key;
        QString title;
        QString headline;
        QString intro;
        QList<Section> sections;
        std::optional<QString> footnote;
        QList<Action> actions;
    };

    explicit AnnouncementScreen(Fields fields, QWidget *parent = nullptr);
    const Fields &fields() const { return _fields; }

protected:
    QString barTitle() const override;

private:
    Fields _fields;
};

namespace announcements {

// The two screens' descriptions (without their actions' effects).
AnnouncementScreen::Fields whatsNew();
AnnouncementScreen::Fields comingSoon();

// Once per version after the home view's first frame: records the version,
// shows what is new when the library has notebooks, then offers the tours.
QCoro::Task<void> announceRelease(QWidget *context, NotesController &controller);
// What's new; "Ver lo que viene" goes on to the coming-soon screen.
QCoro::Task<void> showWhatsNew(QWidget *context);
QCoro::Task<void> showComingSoon(QWidget *context);
// The sheet that offers the tours: true only for "Empezar el recorrido".
QCoro::Task<bool> offerTour(QWidget *context);

} // namespace announcements
