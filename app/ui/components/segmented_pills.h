#pragma once

#include "ui/kit_widget.h"

#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class QVariantAnimation;
class TextButton;

// The segmented selector on index positions; SegmentedPills<T> maps values.
// A sunken, fully rounded track with one equal segment per option and an
// accentSoft thumb under the selected one, sliding when the value changes.
class SegmentedPillsBase : public KitWidget {
    Q_OBJECT
public:
    SegmentedPillsBase(const QStringList &labels, int selected, std::function<void(int)> onChangedIndex,
                       QWidget *parent = nullptr);

    int selectedIndex() const { return _selected; }
    void setSelectedIndex(int index);
    int optionCount() const { return int(_segments.size()); }
    TextButton *segment(int index) const { return _segments.at(index); }

    // Horizontal alignment of the thumb for index i among n options: -1 at the
    // start, 1 at the end, 0 when there is a single option.
    static qreal thumbAlignment(int i, int n);
    // The thumb's alignment now (mid-slide while animating).
    qreal currentThumbAlignment() const { return _thumb; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void syncSegments();

    QList<TextButton *> _segments;
    int _selected;
    qreal _thumb;
    QVariantAnimation *_anim = nullptr;
};

template<class T>
class SegmentedPills : public SegmentedPillsBase {
public:
    using Options = std::vector<std::pair<T, QString>>; // value and Spanish label, in order

    SegmentedPills(Options options, const T &value, std::function<void(const T &)> onChanged, QWidget *parent = nullptr)
        : SegmentedPillsBase(labelsOf(options), indexOf(options, value),
                             [this](int i) {
                                 if (_onChanged)
                                     _onChanged(_options[i].first);
                             },
                             parent),
          _options(std::move(options)), _onChanged(std::move(onChanged))
    {
    }

    const T &value() const { return _options[selectedIndex()].first; }
    void setValue(const T &value) { setSelectedIndex(indexOf(_options, value)); }

private:
    static QStringList labelsOf(const Options &o)
    {
        QStringList l;
        for (const auto &p : o)
            l.append(p.second);
        return l;
    }
    static int indexOf(const Options &o, const T &v)
    {
        for (int i = 0; i < int(o.size()); ++i)
            if (o[i].first == v)
                return i;
        return -1;
    }

    Options _options;
    std::function<void(const T &)> _onChanged;
};
