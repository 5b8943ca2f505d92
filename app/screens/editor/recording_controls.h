#pragma once

#include "ui/components/pressable.h"
#include "ui/kit_widget.h"

#include <QPointer>

class AppSlider;
class AppText;
class ClassRecording;
class ControlFace;
class ElidedLabel;
class IconButton;
class QHBoxLayout;

// The record control of the tool bar: a microphone while idle; while
// recording, a stop symbol and the time recorded so far on the soft danger
// colour. A tap starts or stops recording. Follows its ClassRecording.
class RecordControl : public Pressable {
    Q_OBJECT
public:
    explicit RecordControl(ClassRecording &recording, QWidget *parent = nullptr);
    // The elapsed time shown, empty while idle.
    QString shownTime() const;

protected:
    void retranslate() override;

private:
    void sync();
    ClassRecording &_recording;
    ControlFace *_face;
};

// The listen control of the tool bar: headphones, shown while the notebook
// holds a recording and nothing records, on the soft accent colour while the
// player bar is open. A tap opens or closes the player bar.
class ListenControl : public Pressable {
    Q_OBJECT
public:
    explicit ListenControl(ClassRecording &recording, QWidget *parent = nullptr);

protected:
    void retranslate() override;

private:
    void sync();
    ClassRecording &_recording;
    ControlFace *_face;
};

// The player bar placed under the page while the player is open (hidden
// otherwise): play or pause, the position, a slider over the recording, its
// length, the recording chooser (with more than one recording), delete and
// close; under them the recording's label and how to play a stroke.
class PlayerBar : public KitWidget {
    Q_OBJECT
public:
    explicit PlayerBar(ClassRecording &recording, QWidget *parent = nullptr);

    // A control of another area placed before the delete button (the
    // transcription control); the bar takes ownership.
    void setExtraControl(QWidget *control);

    QString shownPosition() const;
    QString shownDuration() const;
    QString shownLabel() const;
    AppSlider *slider() const { return _slider; }

protected:
    void paintEvent(QPaintEvent *) override;
    void retranslate() override;

private:
    void sync();
    void chooseRecording();
    // The position shown: the player's, within the recording.
    qint64 shownMs() const;
    qint64 lengthMs() const;

    ClassRecording &_recording;
    QHBoxLayout *_row;
    Pressable *_play;
    ControlFace *_playFace;
    AppText *_position;
    AppSlider *_slider;
    AppText *_duration;
    IconButton *_choose;
    QPointer<QWidget> _extra;
    IconButton *_delete;
    IconButton *_close;
    ElidedLabel *_label;
    bool _syncing = false;
};
