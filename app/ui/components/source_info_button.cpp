/*
 * Shows a statement's source on tap and, if the user asks for it, opens the original. A tap starts
 * the coroutine _show, which picks a sheet or a popup, fills it through the static buildPanel and
 * waits for it to close. The panel's button does not open the source itself: it closes the panel
 * with the result true, and _show runs the stored callback after that. The private widgets draw
 * the icon, the chip with the source's name and the quote.
 */
#include "ui/components/source_info_button.h"

#include "ui/overlay_host.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/components/anchored_popup.h"
#include "ui/components/app_button.h"
#include "ui/components/app_text.h"
#include "ui/icons.h"
#include "ui/text_block.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kIcon = 20;

// The icon is centred in a 48 by 48 target. Mouse events pass through this face to the Pressable
// that holds it, which does the tap handling.
class InfoFace : public KitWidget {
public:
    InfoFace()
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        icons::paint(p, QRectF(rect()), QStringLiteral("info_outline"), kIcon, colors().inkSoft);
    }
};

// User text (a source's name), shown as it is.
class SourceChip : public KitWidget {
public:
    explicit SourceChip(const QString &label) : _block(label, AppType::labelLarge())
    {
        setObjectName(QStringLiteral("source-chip"));
        setAccessibleName(label);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    QString text() const { return _block.text(); }
    QSize sizeHint() const override
    {
        // Adds 12 px of padding on each side and rounds the width up so that the text is not cut
        // by a fraction: a natural width of 80.3 gives 81 + 24 = 105.
        return QSize(int(std::ceil(_block.naturalWidth())) + 24, int(_block.style().lineHeight) + 14);
    }
    // The chip may shrink to 40 px, which leaves 16 for the name between the paddings; paintEvent
    // clips the rest.
    QSize minimumSizeHint() const override { return QSize(40, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath chip;
        // The half pixel inset centres the 1 px outline on the pixels, so it stays sharp and
        // inside the widget.
        chip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(chip, c.surfaceSunken);
        p.setPen(QPen(c.line, 1));
        p.drawPath(chip);
        p.setClipRect(rect().adjusted(12, 0, -12, 0));
        const qreal lh = _block.style().lineHeight;
        // The text gets at least its natural width even when the chip is narrower, so a long name
        // stays on one line and is cut by the clip at the padding.
        _block.paint(p, QRectF(12, (height() - lh) / 2, std::max<qreal>(_block.naturalWidth(), width() - 24), lh),
                     c.ink);
    }

private:
    TextBlock _block;
};

// The quoted passage (user text) in italics beside a 3 px accent line.
class QuoteText : public KitWidget {
public:
    explicit QuoteText(const QString &quote)
    {
        setObjectName(QStringLiteral("source-quote"));
        TextStyle style = AppType::bodySmall();
        style.font.setItalic(true);
        _block = TextBlock(QStringLiteral("«") + quote + QStringLiteral("»"), style);
        setAccessibleName(_block.text());
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    QString text() const { return _block.text(); }
    bool hasHeightForWidth() const override { return true; }
    // The text starts 16 px in, past the 3 px line and a 13 px gap, so it wraps in w - 16. The
    // floor of 1 keeps the width positive for a widget narrower than 17 px.
    int heightForWidth(int w) const override { return int(std::ceil(_block.heightForWidth(std::max(1, w - 16)))); }
    QSize sizeHint() const override
    {
        // The same 16 px are added here and taken off again in heightForWidth: a natural width of
        // 200.4 gives 217, and the text is then measured at 201, enough for one line.
        const int w = int(std::ceil(_block.naturalWidth())) + 16;
        return QSize(w, heightForWidth(w));
    }
    QSize minimumSizeHint() const override { return QSize(56, int(_block.style().lineHeight)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = colors();
        QPainter p(this);
        p.fillRect(QRectF(0, 0, 3, height()), c.accent);
        _block.paint(p, QRectF(16, 0, width() - 16, height()), c.ink);
    }

private:
    TextBlock _block;
};

} // namespace

SourceInfoButton::SourceInfoButton(const QString &sourceLabel, const QString &quote, std::function<void()> onOpen,
                                   QWidget *parent)
    : Pressable(new InfoFace, parent), _sourceLabel(sourceLabel), _quote(quote), _onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("source-info"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setHoverTint(ColorRole::inkSoft);
    // The returned task is dropped on purpose. A QCoro task starts at once and its coroutine runs
    // on to the end without the task object.
    setOnTap([this] { (void)_show(); });
    retranslate();
}

void SourceInfoButton::retranslate()
{
    const QString tip = translate(QStringLiteral("Ver fuente"));
    setToolTip(tip);
    setSemanticLabel(tip);
}

// Returns a panel without a parent, which the caller must place in a layout or window. It is
// static and takes all it shows as arguments, so an open panel does not depend on the button that
// asked for it.
QWidget *SourceInfoButton::buildPanel(const QString &sourceLabel, const QString &quote,
                                      std::function<void()> onOpenPressed)
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("source-panel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *heading = new AppText(QStringLiteral("Fuente"), AppType::labelSmall());
    heading->setUpperCase(true);
    heading->setColorRole(ColorRole::inkSoft);
    column->addWidget(heading);
    column->addSpacing(12);
    column->addWidget(new SourceChip(sourceLabel), 0, Qt::AlignLeft);
    column->addSpacing(16);
    column->addWidget(new QuoteText(quote));
    // An empty callback leaves out both the button and the gap above it.
    if (onOpenPressed) {
        column->addSpacing(16);
        AppButton::Fields f;
        f.label = QStringLiteral("Abrir original");
        f.onPressed = std::move(onOpenPressed);
        f.icon = QStringLiteral("open_in_new");
        f.variant = AppButtonVariant::ghost;
        auto *open = new AppButton(f);
        open->setObjectName(QStringLiteral("source-open"));
        column->addWidget(open, 0, Qt::AlignLeft);
    }
    return panel;
}

QCoro::Task<void> SourceInfoButton::_show()
{
    // The button may be destroyed while the panel is open. Whatever is needed after co_await is
    // therefore copied into locals now, and members must not be touched after it unless self is
    // still set.
    QPointer<SourceInfoButton> self(this);
    const std::function<void()> onOpen = _onOpen;
    const QString label = _sourceLabel;
    const QString quote = _quote;
    const bool hasOpen = bool(onOpen);
    // Stays empty when the panel closes without a result, which value_or below treats as a no.
    std::optional<bool> opened;
    if (AppSpace::isCompact(this)) {
        std::function<QWidget *(QWidget *)> build = [label, quote, hasOpen](QWidget *sheet) {
            std::function<void()> press;
            // Closing the sheet with true is what resumes the coroutine with a positive answer;
            // the source itself is opened further down.
            if (hasOpen)
                press = [sheet] { core::closeOverlay(sheet, true); };
            return buildPanel(label, quote, press);
        };
        auto task = core::showAppSheet<bool>(this, build);
        opened = co_await task;
    } else {
        std::function<QWidget *(QWidget *)> build = [label, quote, hasOpen](QWidget *popup) {
            std::function<void()> press;
            // The cast holds because showAt hands its builder the AnchoredPopup itself; a builder
            // reused with another container would break it.
            if (hasOpen)
                press = [popup] { static_cast<AnchoredPopup *>(popup)->close(true); };
            auto *box = new QWidget;
            auto *l = new QVBoxLayout(box);
            l->setContentsMargins(16, 12, 16, 12);
            l->addWidget(buildPanel(label, quote, press));
            // Of the fixed 320 px, the side margins take 32, so the panel gets 288 and the quote
            // wraps in 272.
            box->setFixedWidth(panelWidth);
            box->setMinimumHeight(48);
            return box;
        };
        auto task = AnchoredPopup::showAt<bool>(this, build);
        opened = co_await task;
    }
    // The source opens only while the statement that asked for it is shown.
    if (self && opened.value_or(false) && onOpen)
        onOpen();
}
