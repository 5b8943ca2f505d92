#pragma once

#include "ui/kit_widget.h"

#include <QTextLayout>
#include <QUrl>

#include <functional>
#include <memory>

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

namespace profile_screen {

// The initials of a name: the first user-perceived character of each of its
// first two words, upper-cased ("ana maría lópez" gives "AM").
QString _initials(const QString &name);

} // namespace profile_screen
