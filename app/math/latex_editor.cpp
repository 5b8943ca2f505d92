/*
 * Lets the user edit text that contains LaTeX, with an on-screen keyboard of snippets and a
 * rendered preview. editLatex pushes a LatexEditor on the navigator and waits for the route's
 * result, which close() supplies: the text after Save, none after Back. The text field and the
 * LatexKeyboard work on one TextController owned by the editor, and its textChanged signal
 * refreshes the preview. Key templates mark the place for the caret with a bar, which insertLatex
 * takes out before it writes. The editor's page is built by resizeEvent, not by the constructor,
 * and built again when the width crosses the two-column limit.
 */
#include "math/latex_editor.h"

#include "math/math_text.h"
#include "ui/app_space.h"
#include "ui/app_type.h"
#include "ui/components/app_card.h"
#include "ui/components/app_text.h"
#include "ui/components/app_text_field.h"
#include "ui/components/app_top_bar.h"
#include "ui/components/choice_chip.h"
#include "ui/components/icon_button.h"
#include "ui/components/pressable.h"
#include "ui/components/text_button.h"
#include "ui/components/text_controller.h"
#include "ui/flow_layout.h"
#include "ui/fonts.h"
#include "ui/navigator.h"
#include "ui/panel.h"
#include "ui/text_block.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace math_text {

// The key groups in the order of the chips; a group's index here is the number LatexKeyboard keeps
// in _group. In a template the first bar not directly after \left or \right is the caret's place
// and is never inserted. Templates that end in a command name carry a trailing space, so that a
// letter typed next does not become part of the command: "\pi " and then r stays \pi r.
const QList<LatexGroup> &keyboardTable()
{
    // Built once, on the first call; callers may keep references into it, as rebuildKeys does
    // while it makes the buttons.
    static const QList<LatexGroup> table = {
        {QStringLiteral("Básico"),
         {{QStringLiteral("a/b"), QStringLiteral("\\frac{|}{}")},
          {QStringLiteral("x²"), QStringLiteral("^{|}")},
          {QStringLiteral("xₙ"), QStringLiteral("_{|}")},
          {QStringLiteral("√"), QStringLiteral("\\sqrt{|}")},
          {QStringLiteral("ⁿ√"), QStringLiteral("\\sqrt[|]{}")},
          {QStringLiteral("·"), QStringLiteral("\\cdot ")},
          {QStringLiteral("×"), QStringLiteral("\\times ")},
          {QStringLiteral("±"), QStringLiteral("\\pm ")},
          {QStringLiteral("( )"), QStringLiteral("\\left(|\\right)")},
          {QStringLiteral("≤"), QStringLiteral("\\le ")},
          {QStringLiteral("≥"), QStringLiteral("\\ge ")},
          {QStringLiteral("≠"), QStringLiteral("\\neq ")},
          {QStringLiteral("≈"), QStringLiteral("\\approx ")},
          {QStringLiteral("|x|"), QStringLiteral("\\left|| \\right|")}}},
        {QStringLiteral("Cálculo"),
         {{QStringLiteral("∫"), QStringLiteral("\\int |\\,dx")},
          {QStringLiteral("∫ₐᵇ"), QStringLiteral("\\int_{|}^{}\\,dx")},
          {QStringLiteral("Σ"), QStringLiteral("\\sum_{|}^{}")},
          {QStringLiteral("lím"), QStringLiteral("\\lim_{x \\to |}")},
          {QStringLiteral("d/dx"), QStringLiteral("\\frac{d}{dx}|")},
          {QStringLiteral("∂"), QStringLiteral("\\frac{\\partial |}{\\partial }")},
          {QStringLiteral("∞"), QStringLiteral("\\infty ")},
          {QStringLiteral("→"), QStringLiteral("\\to ")},
          {QStringLiteral("log"), QStringLiteral("\\log ")},
          {QStringLiteral("ln"), QStringLiteral("\\ln ")},
          {QStringLiteral("sen"), QStringLiteral("\\sin ")},
          {QStringLiteral("cos"), QStringLiteral("\\cos ")},
          {QStringLiteral("tan"), QStringLiteral("\\tan ")}}},
        {QStringLiteral("Griegas"),
         {{QStringLiteral("α"), QStringLiteral("\\alpha ")},
          {QStringLiteral("β"), QStringLiteral("\\beta ")},
          {QStringLiteral("γ"), QStringLiteral("\\gamma ")},
          {QStringLiteral("δ"), QStringLiteral("\\delta ")},
          {QStringLiteral("Δ"), QStringLiteral("\\Delta ")},
          {QStringLiteral("θ"), QStringLiteral("\\theta ")},
          {QStringLiteral("λ"), QStringLiteral("\\lambda ")},
          {QStringLiteral("μ"), QStringLiteral("\\mu ")},
          {QStringLiteral("π"), QStringLiteral("\\pi ")},
          {QStringLiteral("ρ"), QStringLiteral("\\rho ")},
          {QStringLiteral("σ"), QStringLiteral("\\sigma ")},
          {QStringLiteral("τ"), QStringLiteral("\\tau ")},
          {QStringLiteral("φ"), QStringLiteral("\\varphi ")},
          {QStringLiteral("ω"), QStringLiteral("\\omega ")},
          {QStringLiteral("Ω"), QStringLiteral("\\Omega ")}}},
        {QStringLiteral("Física"),
         {{QStringLiteral("v\u20D7"), QStringLiteral("\\vec{|}")},
          {QStringLiteral("unidad"), QStringLiteral("\\,\\mathrm{|}")},
          {QStringLiteral("m/s²"), QStringLiteral("\\,\\mathrm{m/s^2}")},
          {QStringLiteral("°"), QStringLiteral("^\\circ ")},
          {QStringLiteral("×10ⁿ"), QStringLiteral("\\times 10^{|}")},
          {QStringLiteral("x\u0304"), QStringLiteral("\\bar{|}")},
          {QStringLiteral("ẋ"), QStringLiteral("\\dot{|}")},
          {QStringLiteral("⇒"), QStringLiteral("\\Rightarrow ")},
          {QStringLiteral("⇔"), QStringLiteral("\\Leftrightarrow ")}}},
        {QStringLiteral("Matrices"),
         {{QStringLiteral("2×2"), QStringLiteral("\\begin{pmatrix} | & \\\\ & \\end{pmatrix}")},
          {QStringLiteral("3×3"), QStringLiteral("\\begin{pmatrix} | & & \\\\ & & \\\\ & & \\end{pmatrix}")},
          {QStringLiteral("det"), QStringLiteral("\\begin{vmatrix} | & \\\\ & \\end{vmatrix}")},
          {QStringLiteral("sistema"), QStringLiteral("\\begin{cases} | \\\\ \\end{cases}")}}},
        {QStringLiteral("Bloques"),
         {{QStringLiteral("$…$"), QStringLiteral("$|$")},
          {QStringLiteral("$$…$$"), QStringLiteral("\n$$|$$\n")}}},
    };
    return table;
}

// Index of the bar that marks the caret, or -1 when the template has none.
int caretMarker(const QString &t)
{
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] != u'|')
            continue;
        const QStringView before = QStringView(t).left(i);
        // A bar right after \left or \right is a delimiter and belongs to the formula. In "\left||
        // \right|" the bar at index 5 is skipped and the one at 6 is returned, so the caret lands
        // just inside the opening delimiter.
        if (before.endsWith(QLatin1String("\\left")) || before.endsWith(QLatin1String("\\right")))
            continue;
        return int(i);
    }
    return -1;
}

// Takes out the caret bar alone and leaves delimiter bars in place: "\frac{|}{}" gives
// "\frac{}{}". A template without a marker comes back unchanged.
QString withoutMarker(const QString &t)
{
    const int at = caretMarker(t);
    return at < 0 ? t : t.left(at) + t.mid(at + 1);
}

// Replaces the selection with the template and puts a collapsed caret at its marker. With the text
// "ab", the caret at 1 and the template "^{|}", the marker is 2 and the inserted part "^{}", so
// the text becomes "a^{}b" with the caret at 3, between the braces.
void insertLatex(TextController &controller, const QString &latexTemplate)
{
    const QString text = controller.text();
    const TextSelection sel = controller.selection();
    const int size = int(text.size());
    // Without a valid selection the template goes at the end of the text.
    int start = size, end = size;
    if (sel.isValid()) {
        // A selection may run backwards, so its ends are put in order; clamping keeps both inside
        // the present text.
        start = std::clamp(std::min(sel.start, sel.end), 0, size);
        end = std::clamp(std::max(sel.start, sel.end), 0, size);
    }
    const int marker = caretMarker(latexTemplate);
    const QString inserted = withoutMarker(latexTemplate);
    // The marker's index still holds after its removal, since only what follows it moves. Without
    // a marker the caret goes after the inserted text.
    const int caret = marker >= 0 ? marker : int(inserted.size());
    controller.setValue(text.left(start) + inserted + text.mid(end), TextSelection::collapsed(start + caret));
}

// Gives the edited text, or none when the user goes back or no navigator is found. The two string
// references are read only before the co_await; code added after it would need copies, as the
// caller's strings may be gone by then.
QCoro::Task<std::optional<QString>> editLatex(QWidget *context, const QString &text, const QString &title)
{
    // Looked up before the editor is made, so that the early return leaves no widget without an
    // owner.
    core::Navigator *navigator = core::Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto *editor = new LatexEditor(title, text);
    QCoro::Task<std::optional<QString>> route = navigator->push<QString>(editor);
    co_return co_await std::move(route);
}

} // namespace math_text

// ---------------------------------------------------------------- keyboard

namespace {

// The face of a key: an outlined rounded label, shown as it is.
class KeyButton : public Pressable {
public:
    // Measures the label first, because both the fixed size and the face depend on _block.
    KeyButton(const QString &label, std::function<void()> onTap) : Pressable(nullptr, nullptr)
    {
        TextStyle s = AppType::labelLarge();
        // The maths font comes second, for symbols that the text font has no glyph for.
        s.font.setFamilies({fonts::textFamily(), fonts::mathFamily()});
        _block = TextBlock(label, s);
        setChild(new Face(this));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setHoverTint(ColorRole::ink, 8);
        // Twelve pixels of room on each side of the label, and at least 40 wide: a label of 10
        // gives 34 and so becomes 40, one of 30.2 is rounded up to 31 and gives 55.
        setFixedSize(std::max(40, int(std::ceil(_block.naturalWidth())) + 24), 34);
        setSemanticLabel(label);
        setOnTap(std::move(onTap));
    }
    QString label() const { return _block.text(); }

private:
    class Face : public KitWidget {
    public:
        // The face only paints; letting mouse events through means that presses reach the button
        // under it.
        explicit Face(KeyButton *owner) : _owner(owner) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            const AppColors c = colors();
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            // The half-pixel inset centres the one-pixel outline on whole pixels, so it stays
            // sharp and is not cut at the widget's edge.
            path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            p.fillPath(path, c.surface);
            p.setPen(QPen(c.line, 1));
            p.drawPath(path);
            const TextBlock &b = _owner->_block;
            const qreal lh = b.style().lineHeight;
            // Centres one line of text in the key; the extra pixel of width keeps rounding from
            // making the box narrower than the label.
            b.paint(p, QRectF((width() - b.naturalWidth()) / 2, (height() - lh) / 2, b.naturalWidth() + 1, lh),
                    c.ink);
        }

    private:
        KeyButton *_owner;
    };

    TextBlock _block;
};

} // namespace

// Lays out a strip of group chips that scrolls sideways, with the chosen group's keys below it.
// The controller is the one the keys write to, and it comes from outside.
LatexKeyboard::LatexKeyboard(TextController *controller, QWidget *parent) : KitWidget(parent), _controller(controller)
{
    setObjectName(QStringLiteral("latex-keyboard"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(8);

    auto *chips = new QWidget;
    auto *row = new QHBoxLayout(chips);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QList<math_text::LatexGroup> &table = math_text::keyboardTable();
    for (int i = 0; i < table.size(); ++i) {
        // A chip holds no choice of its own: it compares its index with _group, the one record of
        // the chosen group.
        auto *chip = new ChoiceChip(
            table[i].name, [this, i] { return _group == i; }, [this, i] { chooseGroup(i); });
        chip->setObjectName(QStringLiteral("latex-group-%1").arg(i));
        _chips.append(chip);
        row->addWidget(chip);
    }
    row->addStretch(1);
    QScrollArea *strip = panel::transparentScrollArea();
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setWidgetResizable(true);
    strip->setWidget(chips);
    chips->setAutoFillBackground(false); // setWidget turned it on
    // The lambda below uses this without capturing it, which works only while it is a compile-time
    // constant; a height worked out at run time would have to be captured as bar is.
    const int chipsHeight = ChoiceChip::height + 2;
    strip->setFixedHeight(chipsHeight);
    // While the chips are wider than the strip, the scroll bar gets a row of
    // its own below them instead of covering their lower edge.
    const int bar = strip->horizontalScrollBar()->sizeHint().height();
    // A maximum above 0 means that the chips do not fit; the strip then grows by the bar's height
    // and shrinks back when they fit again.
    connect(strip->horizontalScrollBar(), &QScrollBar::rangeChanged, strip,
            [strip, bar](int, int max) { strip->setFixedHeight(chipsHeight + (max > 0 ? bar : 0)); });
    strip->setObjectName(QStringLiteral("latex-groups"));
    _column->addWidget(strip);
    rebuildKeys();
}

// Ignores an index outside the table, so that rebuildKeys can index with _group unchecked, and a
// tap on the group already shown, so that its keys are not made anew.
void LatexKeyboard::chooseGroup(int group)
{
    if (group < 0 || group >= math_text::keyboardTable().size() || group == _group)
        return;
    // Set before the chips sync, because their closures read it.
    _group = group;
    for (ChoiceChip *chip : std::as_const(_chips))
        chip->sync();
    rebuildKeys();
}

// Swaps the row of keys for those of _group.
void LatexKeyboard::rebuildKeys()
{
    if (_keys) {
        // Taken out of the layout at once, since deleteLater leaves the old row alive until
        // control returns to the event loop and it would otherwise still take up room beside the
        // new one.
        _column->removeWidget(_keys);
        _keys->deleteLater();
    }
    _keys = new QWidget;
    _keys->setObjectName(QStringLiteral("latex-keys"));
    auto *flow = new FlowLayout(4, 4, _keys);
    const math_text::LatexGroup &group = math_text::keyboardTable()[_group];
    for (int i = 0; i < group.keys.size(); ++i) {
        const math_text::LatexKey &key = group.keys[i];
        QPointer<LatexKeyboard> self(this);
        // The template is copied into the closure, and the guarded pointer turns a tap into
        // nothing once the keyboard is gone.
        auto *button = new KeyButton(key.label, [self, t = key.latexTemplate] {
            if (self && self->_controller)
                math_text::insertLatex(*self->_controller, t);
        });
        button->setObjectName(QStringLiteral("latex-key-%1").arg(i));
        // The tooltip shows the LaTeX that the key inserts, without the caret bar.
        button->setToolTip(math_text::withoutMarker(key.latexTemplate));
        flow->addWidget(button);
    }
    _column->addWidget(_keys);
}

// ---------------------------------------------------------------- editor

LatexEditor::LatexEditor(const QString &title, const QString &text, QWidget *parent)
    : KitWidget(parent), _title(title), _text(new TextController(text, this))
{
    setObjectName(QStringLiteral("latex-editor"));
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(0, 0, 0, 0);
    _root->setSpacing(0);
    _scroll = panel::transparentScrollArea();
    _scroll->setObjectName(QStringLiteral("latex-editor-scroll"));
    _root->addWidget(_scroll, 1);
    // Must come after _scroll is made, because the new top bar is told to follow it.
    retranslate();
    connect(_text, &TextController::textChanged, this, [this] { refreshPreview(); });
}

LatexEditor::~LatexEditor() = default;

QString LatexEditor::text() const { return _text->text(); }

// Ends the route that editLatex awaits. An empty text is still a result and differs from none,
// which means that the edit was dropped. Outside a navigator this does nothing.
void LatexEditor::close(std::optional<QString> result)
{
    if (core::Navigator *navigator = core::Navigator::of(this)) {
        if (result)
            navigator->removeRoute(this, *result);
        else
            navigator->removeRoute(this);
    }
}

// Makes a new top bar in place of the present one, so it can be called again at any time; the page
// and the text are not touched.
void LatexEditor::retranslate()
{
    QPointer<LatexEditor> self(this);
    auto *back = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("Atrás"), [self] {
        if (self)
            self->close(std::nullopt);
    });
    back->setObjectName(QStringLiteral("latex-editor-back"));
    auto *save = new TextButton(QStringLiteral("Guardar"), [self] {
        if (self)
            self->close(self->text());
    });
    save->setObjectName(QStringLiteral("latex-editor-save"));
    _bar = AppTopBar::replace(_root, _bar, new AppTopBar(_title, {save}, back));
    // Needed after each replacement, since the new bar does not know the scroll area yet.
    _bar->follow(_scroll);
}

void LatexEditor::resizeEvent(QResizeEvent *e)
{
    KitWidget::resizeEvent(e);
    const bool wide = width() >= wideFrom;
    // The first resize builds the page, when the width is known; later ones rebuild only when the
    // layout changes between one and two columns, so that ordinary resizing keeps the field and
    // its state.
    if (!_built || wide != _wide) {
        _wide = wide;
        build();
    }
}

// Makes the whole page anew for the present _wide. The field, keyboard and preview are replaced,
// so anything that must survive a change of layout has to live in the editor itself, as _text
// does.
void LatexEditor::build()
{
    _built = true;
    const int margin = AppSpace::margin(this);
    auto *page = new QWidget;
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(margin, 8, margin, margin);
    outer->setSpacing(0);

    auto *editing = new QWidget;
    auto *editColumn = new QVBoxLayout(editing);
    editColumn->setContentsMargins(0, 0, 0, 0);
    editColumn->setSpacing(0);
    AppTextField::Fields f;
    f.controller = _text;
    f.label = QStringLiteral("Texto con LaTeX");
    f.helperText = QStringLiteral("Fórmulas entre $…$ o, en su propia línea, entre $$…$$.");
    f.style = math_text::editorStyle();
    f.minLines = 6;
    f.maxLines = _wide ? 18 : 10;
    f.keyboardType = KeyboardKind::multiline;
    _field = new AppTextField(f);
    _field->setObjectName(QStringLiteral("latex-editor-field"));
    editColumn->addWidget(_field);
    editColumn->addSpacing(12);
    _keyboard = new LatexKeyboard(_text);
    editColumn->addWidget(_keyboard);

    auto *previewContent = new QWidget;
    auto *previewColumn = new QVBoxLayout(previewContent);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    previewColumn->setSpacing(0);
    auto *eyebrow = new AppText(QStringLiteral("Vista previa"), AppType::labelSmall());
    eyebrow->setUpperCase(true);
    eyebrow->setColorRole(ColorRole::inkSoft);
    previewColumn->addWidget(eyebrow);
    previewColumn->addSpacing(8);
    _previewSlot = new QVBoxLayout;
    _previewSlot->setContentsMargins(0, 0, 0, 0);
    previewColumn->addLayout(_previewSlot);
    // The old preview belongs to the page about to be deleted. Without this reset refreshPreview
    // would write to that one and leave the new card empty.
    _preview = nullptr;
    auto *card = new AppCard(previewContent);
    card->setObjectName(QStringLiteral("latex-editor-preview"));

    if (_wide) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        // Equal stretch gives both columns the same share of the width, and the top alignment
        // keeps the shorter one from being centred against the taller.
        row->addWidget(editing, 1, Qt::AlignTop);
        row->addWidget(card, 1, Qt::AlignTop);
        outer->addLayout(row);
    } else {
        outer->addWidget(editing);
        outer->addSpacing(16);
        outer->addWidget(card);
    }
    outer->addStretch(1);
    // Read before the swap, because the bar's range changes with the new page.
    const int scrolled = _scroll->verticalScrollBar()->value();
    _scroll->setWidget(page); // the old page goes
    _scroll->setWidgetResizable(true);
    _scroll->verticalScrollBar()->setValue(scrolled);
    // Comes last, to fill the new slot with a preview of the current text.
    refreshPreview();
}

// Creates the preview on the first call after a build and from then on only changes its text, so
// typing does not replace the widget.
void LatexEditor::refreshPreview()
{
    // The text can change before the first resize has built a page; there is no place for a
    // preview yet, and build() makes one from the text as it is then.
    if (!_previewSlot)
        return;
    if (_preview) {
        _preview->setText(_text->text());
        return;
    }
    _preview = new MathMarkdown(_text->text());
    _preview->setObjectName(QStringLiteral("latex-editor-markdown"));
    _previewSlot->addWidget(_preview);
}
