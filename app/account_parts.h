#pragma once

#include "ui/app_type.h"
#include "ui/components/pressable.h"
#include "ui/kit_widget.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>

class AppText;
class AppTopBar;
class IconButton;
class QScrollArea;
class QVBoxLayout;

// Views and helpers shared by the account screens (profile, recovery, user
// administration).
namespace account_parts {

// The sentence a failed account operation shows: a format error's own
// message, else the operation's fixed sentence.
QString failureText(const std::exception_ptr &error, const QString &fallback);

// A full-height screen: the collapsing top bar over one scrolling column,
// centred and at most maxWidth wide. Pushed on a navigator it shows a back
// arrow that closes it; as a tab of the home view it shows none. The bar's
// title and actions are built again when the language changes.
class ScreenPage : public KitWidget {
    Q_OBJECT
public:
    ScreenPage(const QString &key, int maxWidth, QWidget *parent = nullptr);

    // The column the screen fills.
    QVBoxLayout *column() const { return _column; }
    QScrollArea *scrollArea() const { return _scroll; }
    AppTopBar *topBar() const;

    // Closes this page when it is a route of a navigator; false otherwise.
    bool closePage();

protected:
    // The bar's Spanish title (translated here, unless it is the user's own
    // text) and its actions (built anew each time).
    virtual QString barTitle() const = 0;
    virtual bool barTitleIsUserText() const { return false; }
    virtual QList<QWidget *> barActions() { return {}; }
    // Builds the bar again (title, actions, back arrow).
    void rebuildBar();
    // Called with each bar just built, before it shows.
    virtual void barBuilt(AppTopBar *) {}
    // What the back arrow does: closes the page, unless a screen asks first.
    virtual void backPressed() { closePage(); }

    void retranslate() override;
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    bool isRoute() const;
    void updateMargins();

    QString _key;
    QVBoxLayout *_root;
    QPointer<AppTopBar> _bar;
    QScrollArea *_scroll;
    QWidget *_columnBox;
    QVBoxLayout *_column;
    bool _barRoute = false;
};

// An entry of a settings card: an icon, the translated title, an optional
// subtitle and an optional forward chevron, all in one colour role. Without
// an action it is drawn faded and does not react.
class EntryRow : public Pressable {
    Q_OBJECT
public:
    struct Fields {
        QString icon;
        QString title;    // Spanish, translated
        QString subtitle; // Spanish, translated; optional
        bool chevron = false;
        ColorRole role = ColorRole::ink;
    };

    EntryRow(Fields fields, std::function<void()> onPressed, QWidget *parent = nullptr);

    void setOnPressed(std::function<void()> onPressed);
    bool isActive() const { return hasOnTap(); }
    const Fields &fields() const { return _fields; }
    // The title as shown now (translated).
    QString shownTitle() const;

protected:
    void retranslate() override;

private:
    Fields _fields;
    class EntryFace *_face;
    friend class EntryFace;
};

// A circle in the soft accent colour holding the initials of a name in the
// accent colour.
class Avatar : public KitWidget {
    Q_OBJECT
public:
    Avatar(int diameter, const TextStyle &style, QWidget *parent = nullptr);

    void setName(const QString &name);
    QString initials() const { return _initials; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _initials;
    TextStyle _style;
};

} // namespace account_parts
