/*
 * Lays equal-width text buttons over a painted track and slides a thumb under the selected one. A
 * press only reports its index through the callback; the selection moves when setSelectedIndex is
 * called, which recolours the segments and animates _thumb. That field is an alignment from -1 to
 * 1, turned into pixels at paint time, so it stays valid when the widget is resized. A negative
 * index means no selection and hides the thumb.
 */
#include "ui/components/segmented_pills.h"

#include "ui/app_motion.h"
#include "ui/components/text_button.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {
constexpr int kHeight = 48, kInset = 3;
// A label wider than its segment shrinks down to this size before it is cut.
constexpr int kSmallestLabel = 11;
}

SegmentedPillsBase::SegmentedPillsBase(const QStringList &labels, int selected, std::function<void(int)> onChangedIndex,
                                       QWidget *parent)
    : KitWidget(parent), _selected(selected)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The segments share one callback. It must not be called during construction: SegmentedPills
    // passes a lambda that reads members built after this base class.
    auto shared = std::make_shared<std::function<void(int)>>(std::move(onChangedIndex));
    for (int i = 0; i < labels.size(); ++i) {
        // A press calls onChanged also for the option already selected.
        auto *seg = new TextButton(labels[i], [shared, i] {
            if (*shared)
                (*shared)(i);
        });
        // Ignoring the width hint lets the equal stretch factors alone set the widths, so a long
        // label gets no wider segment.
        seg->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        seg->setFixedHeight(kHeight);
        seg->setOneLine(kSmallestLabel);
        row->addWidget(seg, 1);
        _segments.append(seg);
    }
    _thumb = thumbAlignment(std::max(0, selected), int(labels.size()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    syncSegments();
}

qreal SegmentedPillsBase::thumbAlignment(int i, int n)
{
    // A single option would divide by zero below. Three options give -1, 0 and 1.
    if (n <= 1)
        return 0;
    return -1 + 2.0 * i / (n - 1);
}

void SegmentedPillsBase::setSelectedIndex(int index)
{
    if (index == _selected)
        return;
    _selected = index;
    syncSegments();
    const qreal target = thumbAlignment(std::max(0, index), optionCount());
    // _thumb keeps its mid-slide position, so the next slide starts there without a jump.
    if (_anim) {
        _anim->stop();
        delete _anim;
        _anim = nullptr;
    }
    const int ms = AppMotion::duration(this);
    if (ms == 0) {
        _thumb = target;
        update();
        return;
    }
    _anim = new QVariantAnimation(this);
    _anim->setStartValue(_thumb);
    _anim->setEndValue(target);
    _anim->setDuration(ms);
    _anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _thumb = v.toReal();
        update();
    });
    _anim->start();
}

void SegmentedPillsBase::syncSegments()
{
    for (int i = 0; i < _segments.size(); ++i) {
        TextButton *seg = _segments[i];
        const bool on = i == _selected;
        seg->setColorRole(on ? ColorRole::accent : ColorRole::inkSoft);
        seg->setSemanticSelected(on);
    }
    update();
}

QSize SegmentedPillsBase::sizeHint() const
{
    int w = 0;
    for (TextButton *s : _segments)
        w = std::max(w, s->child()->sizeHint().width());
    // Segments are equally wide, so the widest label counts for all: 40, 70 and 55 give 3 * 70 =
    // 210.
    return QSize(w * std::max(1, optionCount()), kHeight);
}

void SegmentedPillsBase::paintEvent(QPaintEvent *)
{
    const AppColors c = colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath track;
    track.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(track, c.surfaceSunken);
    const int n = optionCount();
    if (n == 0 || _selected < 0)
        return;
    // The thumb is one segment wide; alignment -1..1 maps to its left edge
    // travelling from the track's start to its end.
    const qreal segW = r.width() / n;
    // With a width of 300 and three options, segW is 100; alignment 0 gives 200 * 1 / 2 = 100, the
    // middle segment.
    const qreal left = (r.width() - segW) * (_thumb + 1) / 2;
    const QRectF thumb = QRectF(left, 0, segW, r.height()).adjusted(kInset, kInset, -kInset, -kInset);
    QPainterPath pill;
    pill.addRoundedRect(thumb, thumb.height() / 2, thumb.height() / 2);
    p.fillPath(pill, c.accentSoft);
}
