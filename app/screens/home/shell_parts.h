#pragma once

#include "ui/app_type.h"
#include "ui/kit_widget.h"
#include "ui/text_block.h"

#include <QGraphicsEffect>
#include <QImage>

class AppText;
class LinearProgress;

// Small views shared by the root view, first-run setup, the home view, the
// tours and the announcements.
namespace shell_parts {

// A round soft-accent badge of the given diameter with an icon in the accent
// colour, half as large as the badge.
class IconBadge : public KitWidget {
    Q_OBJECT
public:
    IconBadge(const QString &icon, int diameter, QWidget *parent = nullptr);

    QString icon() const { return _icon; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _icon;
};

// A centred spinner that turns while shown.
class LoadingIndicator : public KitWidget {
    Q_OBJECT
public:
    explicit LoadingIndicator(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
    void timerEvent(QTimerEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QRectF _box() const;

    int _timer = 0;
    qint64 _startMs = 0;
};

// A card that says what long work keeps the person waiting (opening the
// library, bringing it to this version's kind of files) and how far it is:
// a title, a line below it and a bar. Texts are Spanish, shown translated.
class WorkNote : public KitWidget {
    Q_OBJECT
public:
    explicit WorkNote(QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &detail);
    // A bar filled to done of total; without a total, one that runs.
    void setProgress(int done, int total);
    QString title() const;
    QString detail() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override { return QSize(440, heightForWidth(440)); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    AppText *_title;
    AppText *_detail;
    LinearProgress *_bar;
};

// One icon of the icon font, centred in a square of the given size, in a
// colour role of the theme.
class IconView : public KitWidget {
    Q_OBJECT
public:
    IconView(const QString &icon, int size, ColorRole role = ColorRole::ink, QWidget *parent = nullptr);

    QString icon() const { return _icon; }
    void setIcon(const QString &icon);
    void setColorRole(ColorRole role);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _icon;
    int _size;
    ColorRole _role;
};

// The application's mark ("images/velora-mark.png" of the asset folder),
// tinted in the accent colour, in a square of the given size.
class MarkView : public KitWidget {
    Q_OBJECT
public:
    explicit MarkView(int size, QWidget *parent = nullptr);

    // The mark's picture (its alpha is the shape), loaded once.
    static const QImage &markImage();

protected:
    void paintEvent(QPaintEvent *) override;
};

// Paints the mark tinted with color into rect.
void paintMark(QPainter &p, const QRectF &rect, const QColor &color);

// A row spanning its parent with content in its middle, as wide as the row
// allows up to maxWidth.
QWidget *centred(QWidget *content, int maxWidth);

// A text shown exactly as given (never translated), wrapped at its width.
class PlainText : public KitWidget {
    Q_OBJECT
public:
    PlainText(const QString &text, const TextStyle &style, Qt::Alignment align = Qt::AlignLeft,
              ColorRole role = ColorRole::ink, QWidget *parent = nullptr);

    QString text() const { return _block.text(); }
    const TextStyle &style() const { return _block.style(); }
    void setStyle(const TextStyle &style);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TextBlock _block;
    ColorRole _role;
};

// Draws a view faded, scaled about its centre and moved, without changing
// its layout (entrance animations and step transitions).
class MotionEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit MotionEffect(QObject *parent = nullptr) : QGraphicsEffect(parent) {}

    void set(qreal opacity, qreal scale, qreal dx, qreal dy);
    qreal opacity() const { return _opacity; }
    qreal scale() const { return _scale; }
    qreal dx() const { return _dx; }
    qreal dy() const { return _dy; }

    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *p) override;

private:
    qreal _opacity = 1, _scale = 1, _dx = 0, _dy = 0;
};

} // namespace shell_parts
