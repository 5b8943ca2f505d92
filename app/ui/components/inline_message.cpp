/*
 * Lays out a tone icon beside a column of text and an optional action button, on a rounded box.
 * The tone picks everything that differs between messages: toneRole colours icon and text,
 * fillRole the box, and iconName the glyph. Height follows width through the layout, and showing
 * the widget sends an accessibility alert.
 */
#include "ui/components/inline_message.h"

#include "ui/components/app_text.h"
#include "ui/components/text_button.h"
#include "ui/icons.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
ColorRole toneRole(MessageTone t)
{
    switch (t) {
    case MessageTone::info:
        return ColorRole::accent;
    case MessageTone::success:
        return ColorRole::success;
    case MessageTone::warning:
        return ColorRole::warning;
    case MessageTone::error:
        return ColorRole::danger;
    }
    // Reached only by a value outside the enum; it gives such a value the colour of info.
    return ColorRole::accent;
}

ColorRole fillRole(MessageTone t)
{
    switch (t) {
    case MessageTone::info:
        return ColorRole::accentSoft;
    case MessageTone::success:
        return ColorRole::successSoft;
    case MessageTone::warning:
        return ColorRole::warningSoft;
    case MessageTone::error:
        return ColorRole::dangerSoft;
    }
    return ColorRole::accentSoft;
}

// Asks for its colour at paint time instead of storing it, so a repaint uses the current colours.
class ToneIcon : public KitWidget {
public:
    explicit ToneIcon(MessageTone tone) : _tone(tone) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        icons::paint(p, QRectF(rect()), InlineMessage::iconName(_tone), 22, colors().role(toneRole(_tone)));
    }

private:
    MessageTone _tone;
};
} // namespace

QString InlineMessage::iconName(MessageTone tone)
{
    switch (tone) {
    case MessageTone::info:
        return QStringLiteral("info_outline");
    case MessageTone::success:
        return QStringLiteral("check_circle");
    case MessageTone::warning:
        return QStringLiteral("warning_amber");
    case MessageTone::error:
        return QStringLiteral("error_outline");
    }
    // A tone outside the enum gets an empty name here, while the two colour lookups fall back to
    // info.
    return QString();
}

QColor InlineMessage::toneColor(const AppColors &c, MessageTone tone) { return c.role(toneRole(tone)); }
QColor InlineMessage::toneFill(const AppColors &c, MessageTone tone) { return c.role(fillRole(tone)); }

InlineMessage::InlineMessage(const QString &text, MessageTone tone, const QString &actionLabel,
                             std::function<void()> onAction, QWidget *parent)
    : KitWidget(parent), _tone(tone)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    _icon = new ToneIcon(tone);
    // Aligned to the top, so that the icon stays beside the first line when the text wraps.
    row->addWidget(_icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    _text = new AppText(text, AppType::bodySmall());
    _text->setColorRole(toneRole(tone));
    column->addWidget(_text);
    // The action needs its label: an action alone shows no button.
    if (!actionLabel.isEmpty()) {
        _action = new TextButton(actionLabel, std::move(onAction), ColorRole::accent);
        column->addWidget(_action, 0, Qt::AlignLeft);
    }
    // The stretch gives the column all the width the icon leaves, and the text wraps within that.
    row->addLayout(column, 1);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void InlineMessage::showEvent(QShowEvent *e)
{
    // Screen readers announce the message when it appears (a live region).
    setAccessibleName(_text->shownText());
    // Sent after the name is set, because a reader that reacts to the alert asks the widget for
    // its name. A message that is hidden and shown again is announced again.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    KitWidget::showEvent(e);
}

int InlineMessage::heightForWidth(int w) const { return layout()->heightForWidth(w); }

void InlineMessage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(box, toneFill(colors(), _tone));
}
