#pragma once

#include "ui/app_type.h"
#include "ui/back_guard.h"
#include "ui/components/pressable.h"
#include "ui/kit_widget.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTextLayout>
#include <QUrl>

#include <exception>
#include <functional>

class AppText;
class AppTextField;
class SegmentedPillsBase;
class TextButton;
class AppTopBar;
class IconButton;
class QScrollArea;
class QVBoxLayout;

// Views and helpers shared by the account screens (profile, recovery, user
// administration).
namespace account_parts {

// The initials of a name: the first user-perceived character of each of its
// first two words, upper-cased ("ana maría lópez" gives "AM").
QString initials(const QString &name);

// The sentence a failed account operation shows: a format error's own
// message, else the operation's fixed sentence.
QString failureText(const std::exception_ptr &error, const QString &fallback);

// A full-height screen: the collapsing top bar over one scrolling column,
// centred and at most maxWidth wide. Pushed on a navigator it shows a back
// arrow that closes it; as a tab of the home view it shows none. The bar's
// title and actions are built again when the language changes.
class ScreenPage : public KitWidget, public core::BackGuard {
    Q_OBJECT
public:
    ScreenPage(const QString &key, int maxWidth, QWidget *parent = nullptr);

    // The column the screen fills.
    QVBoxLayout *column() const { return _column; }
    QScrollArea *scrollArea() const { return _scroll; }
    AppTopBar *topBar() const;

    // Closes this page when it is a route of a navigator; false otherwise.
    bool closePage();
    // Escape goes back as the back arrow does.
    void goBack() override { backPressed(); }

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

// The box that accepts the privacy policy: a checkbox and the sentence
// "Acepto la Política de privacidad." whose link opens the policy in the
// browser. The box never changes its own value: its owner passes the new
// value back in (setValue).
class TermsCheckbox : public KitWidget {
    Q_OBJECT
public:
    TermsCheckbox(bool value, bool enabled, std::function<void(bool)> onChanged, QWidget *parent = nullptr);
    ~TermsCheckbox() override;

    bool value() const { return _value; }
    void setValue(bool value);
    bool isActive() const { return _active; }
    void setActive(bool enabled);

    // The address of the privacy page ("/privacidad" on the product's web site).
    static QUrl privacyUrl();
    // Opens the address in the default browser; the result is ignored.
    static void _open(const QUrl &url);

    // Where the checkbox and the link are now (for tests and hit tests).
    QRectF boxRect() const;
    QRectF linkRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void retranslate() override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void layoutText(qreal width) const;
    qreal textTop() const;
    bool overLink(const QPointF &pos) const;
    void toggle();

    bool _value;
    bool _active;
    std::function<void(bool)> _onChanged;
    QString _sentence;
    int _linkStart = 0, _linkLength = 0;
    mutable QTextLayout _layout;
    mutable qreal _laidOutWidth = -1;
};

namespace account_parts {

// The controls of the sign-in and create-account form, which the sign-in
// dialog and the signed-out profile lay out each in their own way, keyed
// "<prefix>-mode", "<prefix>-name", "<prefix>-username", "<prefix>-password",
// "<prefix>-forgot" and "terms-checkbox". The pills call onMode with true for
// "Crear cuenta", the terms box hands onTerms the value asked for, and Enter
// in the password calls onEnter.
struct SignInForm {
    SegmentedPillsBase *mode = nullptr;
    AppTextField *name = nullptr;
    AppTextField *username = nullptr;
    AppTextField *password = nullptr;
    TermsCheckbox *terms = nullptr;
    TextButton *forgot = nullptr;
};

SignInForm signInForm(const QString &prefix, bool registering, std::function<void(bool)> onMode,
                      std::function<void(bool)> onTerms, std::function<void()> onEnter);

} // namespace account_parts
