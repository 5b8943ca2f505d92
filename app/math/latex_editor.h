#pragma once

#include "ui/kit_widget.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class AppCard;
class AppTextField;
class AppTopBar;
class MathMarkdown;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class TextController;

namespace math_text {

// One key of the LaTeX keyboard: its label (shown as it is) and the template
// it inserts, with "|" where the caret goes.
struct LatexKey {
    QString label;
    QString latexTemplate;
};
struct LatexGroup {
    QString name; // Spanish, translated on its chip
    QList<LatexKey> keys;
};
// The six groups in order, "Básico" first.
const QList<LatexGroup> &keyboardTable();

// The caret marker of a template: the first "|" that does not directly
// follow "\left" or "\right"; -1 when there is none.
int caretMarker(const QString &latexTemplate);
// The template as inserted: without its marker.
QString withoutMarker(const QString &latexTemplate);

// Puts a template into the controller's text at its selection (the end of
// the text when the field never had a caret), replacing what is selected,
// and leaves the caret where the marker was.
void insertLatex(TextController &controller, const QString &latexTemplate);

// Opens the LaTeX editor as a new screen with that title and text;
// completes with the saved text on "Guardar", with none otherwise.
QCoro::Task<std::optional<QString>> editLatex(QWidget *context, const QString &text, const QString &title);

} // namespace math_text

// The group chips and, below them, the key buttons of the chosen group for a
// text field's controller.
class LatexKeyboard : public KitWidget {
    Q_OBJECT
public:
    explicit LatexKeyboard(TextController *controller, QWidget *parent = nullptr);

    int chosenGroup() const { return _group; }
    void chooseGroup(int group);

private:
    void rebuildKeys();

    QPointer<TextController> _controller;
    int _group = 0;
    QList<class ChoiceChip *> _chips;
    QWidget *_keys = nullptr;
    QVBoxLayout *_column = nullptr;
};

// The full-screen editor of a math text: the text field with its keyboard,
// and a live preview. Wide (two columns) from 900 logical pixels.
class LatexEditor : public KitWidget {
    Q_OBJECT
public:
    static constexpr int wideFrom = 900;

    LatexEditor(const QString &title, const QString &text, QWidget *parent = nullptr);
    ~LatexEditor() override;

    QString text() const;
    bool isWide() const { return _wide; }
    AppTextField *field() const { return _field; }
    MathMarkdown *preview() const { return _preview; }
    LatexKeyboard *keyboard() const { return _keyboard; }
    TextController *controller() const { return _text; }

protected:
    void resizeEvent(QResizeEvent *e) override;
    void retranslate() override;

private:
    void build();
    void refreshPreview();
    void close(std::optional<QString> result);

    QString _title;
    TextController *_text;
    bool _wide = false;
    bool _built = false;
    QVBoxLayout *_root;
    AppTopBar *_bar = nullptr;
    QScrollArea *_scroll = nullptr;
    AppTextField *_field = nullptr;
    LatexKeyboard *_keyboard = nullptr;
    QVBoxLayout *_previewSlot = nullptr;
    MathMarkdown *_preview = nullptr;
};
