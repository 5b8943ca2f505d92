/*
 * Builds the light and dark themes from a colour set, hands them to Qt as palette, font and style
 * sheet, and answers which theme and colours apply to a widget. followAppearance and
 * setSystemBrightness choose a theme and pass it to install, which stores it in the one shared
 * State and may start a colour animation. Painted views hear of each step through the notifier and
 * then read AppColorContext::colors, which blends the old set into the new. Sub-tree themes sit in
 * the same State, keyed by widget. The system's brightness is guessed from the application
 * palette, so it has to be read before install replaces that palette.
 */
#include "ui/theme.h"

#include "ui/app_motion.h"
#include "ui/appearance.h"
#include "ui/fonts.h"
#include "ui/native_widgets.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>

namespace {

// An opaque colour becomes #rrggbb; any other is written with its alpha as a whole number, so
// half-strength black gives rgba(0,0,0,128).
QString css(const QColor &c)
{
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QPalette buildPalette(const AppColors &c, Brightness b)
{
    QPalette p;
    // Tool tips are inverted in the light theme (white on ink) but not in the dark one.
    // buildStyleSheet makes the same choice, and the two must stay in step.
    const QColor tipBase = b == Brightness::light ? c.ink : c.surfaceRaised;
    const QColor tipText = b == Brightness::light ? QColor(Qt::white) : c.ink;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Window, c.background);
        p.setColor(g, QPalette::WindowText, c.ink);
        p.setColor(g, QPalette::Base, c.surface);
        p.setColor(g, QPalette::AlternateBase, c.surfaceSunken);
        p.setColor(g, QPalette::Text, c.ink);
        p.setColor(g, QPalette::PlaceholderText, c.inkSoft); // hints keep 4.5:1 on surface
        p.setColor(g, QPalette::Button, c.surface);
        p.setColor(g, QPalette::ButtonText, c.ink);
        p.setColor(g, QPalette::BrightText, c.onAccent);
        p.setColor(g, QPalette::Highlight, c.accentSoft);
        p.setColor(g, QPalette::HighlightedText, c.ink);
        p.setColor(g, QPalette::Link, c.accent);
        p.setColor(g, QPalette::LinkVisited, c.accentStrong);
        p.setColor(g, QPalette::ToolTipBase, tipBase);
        p.setColor(g, QPalette::ToolTipText, tipText);
        p.setColor(g, QPalette::Light, c.surfaceRaised);
        p.setColor(g, QPalette::Midlight, c.line);
        p.setColor(g, QPalette::Mid, c.lineStrong);
        p.setColor(g, QPalette::Dark, c.lineStrong);
        p.setColor(g, QPalette::Shadow, c.ink);
    }
    // Has to follow the loop above, which has just given the disabled group the full ink as well.
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, c.inkFaint);
    return p;
}

// The small style sheet of native widgets (menus, tool tips, scroll bars, plain
// text inputs); the kit's own components paint themselves.
QString buildStyleSheet(const AppColors &c, Brightness b)
{
    const QString tipBase = css(b == Brightness::light ? c.ink : c.surfaceRaised);
    const QString tipText = css(b == Brightness::light ? QColor(Qt::white) : c.ink);
    // All strings go into one arg call, so a marker may appear several times (%4 and %5 do) and
    // its number is the argument's position. Each block of the sheet counts from %1 again.
    QString s = QStringLiteral(
        "QToolTip { background-color: %1; color: %2; border: none; border-radius: 6px; padding: 6px 10px; }\n"
        "QMenu { background-color: %3; color: %4; border: 1px solid %5; border-radius: 16px; padding: 8px 4px; }\n"
        "QMenu::item { padding: 10px 24px 10px 16px; border-radius: 8px; }\n"
        "QMenu::item:selected { background-color: %6; color: %4; }\n"
        "QMenu::item:disabled { color: %7; }\n"
        "QMenu::separator { height: 1px; background: %5; margin: 6px 8px; }\n")
                    .arg(tipBase, tipText, css(c.surfaceRaised), css(c.ink), css(c.line), css(c.accentSoft),
                         css(c.inkFaint));
    s += QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
             "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }\n"
             "QScrollBar::handle { background: %1; border-radius: 3px; }\n"
             "QScrollBar::handle:vertical { min-height: 32px; }\n"
             "QScrollBar::handle:horizontal { min-width: 32px; }\n"
             "QScrollBar::handle:hover { background: %2; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
             .arg(css(c.lineStrong), css(c.inkFaint));
    s += QStringLiteral(
             // The text colours come from the palette: a colour set here would
             // also turn the hint text into a faded copy of it.
             "QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox { background-color: %1;"
             " border: 1px solid %3; border-radius: 10px; padding: 6px 10px;"
             " selection-background-color: %4; selection-color: %2; }\n"
             // 1 px here; the focus ring over the field makes it 1.5 px.
             "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QComboBox:focus"
             " { border: 1px solid %5; }\n"
             // A drop-down with a border of its own must style its button too,
             // or Qt draws a bevelled one across the rounded right end. The
             // button is left empty: native_widgets paints the arrow.
             "QComboBox { padding-right: 30px; }\n"
             "QComboBox::drop-down { subcontrol-origin: border; subcontrol-position: center right;"
             " width: 30px; border: none; background: transparent; }\n")
             .arg(css(c.surface), css(c.ink), css(c.line), css(c.accentSoft), css(c.accent));
    return s;
}

// What the functions below share. There is no lock, so all of them belong on the GUI thread. from
// has a meaning only while progress is below 1.
struct State {
    AppTheme current = theme::buildLightTheme();
    AppColors from = AppColors::light();
    qreal progress = 1; // of the colour animation, linear
    // The animation deletes itself once stopped; the guarded pointer then turns null instead of
    // dangling.
    QPointer<QVariantAnimation> animation;
    // The widgets are only keys here and are never dereferenced. The themes are held by pointer so
    // that their addresses, which theme::of hands out, survive a rehash of the table.
    QHash<const QWidget *, std::shared_ptr<const AppTheme>> scoped;
    std::optional<Brightness> system;
    bool following = false;
};

State &state()
{
    // The first call builds the light theme while s is being initialised, so nothing that
    // buildLightTheme reaches may call state(): re-entering that initialisation is undefined
    // behaviour.
    static State s;
    return s;
}

} // namespace

namespace theme {

// Several roles share a colour: primary, secondary and onPrimaryContainer are all the accent.
// Palette and style sheet are built here too, so a theme is complete before it is installed.
AppTheme _build(const AppColors &c, Brightness b)
{
    AppTheme t;
    t.brightness = b;
    ColorScheme &s = t.scheme;
    s.brightness = b;
    s.primary = c.accent;
    s.onPrimary = c.onAccent;
    s.primaryContainer = c.accentSoft;
    s.onPrimaryContainer = c.accent;
    s.secondary = c.accent;
    s.surface = c.surface;
    s.onSurface = c.ink;
    s.onSurfaceVariant = c.inkSoft;
    s.surfaceContainerHighest = c.surfaceSunken;
    s.outline = c.lineStrong;
    s.outlineVariant = c.line;
    s.error = c.danger;
    s.onError = c.onAccent;
    t.colors = c;
    t.scaffoldBackground = c.background;
    t.dividerColor = c.line;
    t.iconSize = 22;
    t.iconColor = c.inkSoft;
    t.fontFamily = fonts::textFamily();
    t.textTheme = AppType::theme(c.ink);
    t.palette = buildPalette(c, b);
    t.styleSheet = buildStyleSheet(c, b);
    return t;
}

AppTheme buildLightTheme() { return _build(AppColors::light(), Brightness::light); }
AppTheme buildDarkTheme() { return _build(AppColors::dark(), Brightness::dark); }

Brightness systemBrightness()
{
    State &st = state();
    if (!st.system) {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        // The guess is made once and kept. Lightness runs from 0 to 255: a window colour of
        // #202020 has 32 and counts as dark, #f0f0f0 has 240 and counts as light.
        st.system = window.lightness() < 128 ? Brightness::dark : Brightness::light;
    }
    return *st.system;
}

void install(const AppTheme &t, bool animate)
{
    State &st = state();
    systemBrightness(); // remember the system's palette before replacing it
    // Read before the current theme is replaced. In the middle of a running change this is the
    // blended set on screen, so the next change sets out from there without a jump.
    const AppColors previous = AppColorContext::colors(nullptr);
    st.current = t;
    // Otherwise two animations would write progress in turn.
    if (st.animation)
        st.animation->stop();
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // The default font is set once per process. While the fonts fail to load the flag stays
        // false, so the next install tries again.
        static bool fontSet = false;
        if (!fontSet && fonts::ensureLoaded()) {
            QFont f(t.fontFamily);
            f.setPixelSize(14);
            QApplication::setFont(f);
            fontSet = true;
        }
        QApplication::setPalette(t.palette);
        app->setStyleSheet(t.styleSheet);
        native_widgets::install();
    }
    const int ms = AppMotion::duration(nullptr, AppMotion::theme);
    // With nothing to fade, progress goes straight to 1, which makes colors() return the new set
    // itself, and the views are told once.
    if (!animate || ms == 0 || !t.colors || previous == *t.colors) {
        st.progress = 1;
        emit notifier().changed();
        return;
    }
    // Both are set before the animation starts, since a progress below 1 is what makes colors()
    // blend from this set.
    st.from = previous;
    st.progress = 0;
    auto *a = new QVariantAnimation(&notifier());
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->setDuration(ms);
    QObject::connect(a, &QVariantAnimation::valueChanged, &notifier(), [](const QVariant &v) {
        state().progress = v.toReal();
        emit notifier().changed();
    });
    QObject::connect(a, &QVariantAnimation::finished, &notifier(), [] {
        state().progress = 1;
        emit notifier().changed();
    });
    st.animation = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

const AppTheme &current() { return state().current; }

void setThemeFor(QWidget *view, const AppTheme &t)
{
    State &st = state();
    // Connected only when the view has no entry yet, so replacing a theme adds no second
    // connection. Without the removal, a later widget at the same address would inherit the theme
    // of the dead one.
    if (!st.scoped.contains(view))
        QObject::connect(view, &QObject::destroyed, &notifier(), [view] { state().scoped.remove(view); });
    // Stored first: setting the palette and the style sheet sends change events at once, and a
    // handler may already ask for this view's theme.
    st.scoped.insert(view, std::make_shared<const AppTheme>(t));
    view->setPalette(t.palette);
    view->setStyleSheet(t.styleSheet);
    emit notifier().changed();
}

void clearThemeFor(QWidget *view)
{
    if (!state().scoped.remove(view))
        return;
    // A default palette sets no roles of its own, so the view inherits from its parent again. A
    // view that had no theme here returned above and keeps its palette.
    view->setPalette(QPalette());
    view->setStyleSheet(QString());
    emit notifier().changed();
}

const AppTheme *of(const QWidget *view)
{
    State &st = state();
    if (!st.scoped.isEmpty()) {
        // The nearest ancestor wins. parentWidget also crosses window borders, so a dialog takes
        // the theme of the view that is its parent; a null view skips the walk.
        for (const QWidget *w = view; w; w = w->parentWidget()) {
            auto it = st.scoped.constFind(w);
            if (it != st.scoped.constEnd())
                return it->get();
        }
    }
    // This must be the address of the stored theme, not of a copy: colors() compares it to tell
    // the application's theme from a sub-tree's.
    return &st.current;
}

namespace {
AppTheme appearanceTheme()
{
    const appearance::ThemeMode m = appearance::appAppearance().value();
    const Brightness b = m == appearance::ThemeMode::light  ? Brightness::light
                         : m == appearance::ThemeMode::dark ? Brightness::dark
                                                             : systemBrightness();
    return b == Brightness::dark ? buildDarkTheme() : buildLightTheme();
}
} // namespace

void setSystemBrightness(Brightness b)
{
    State &st = state();
    systemBrightness(); // the palette's guess is read before it is overruled
    // A first report that agrees with the guess ends here and causes no needless install.
    if (st.system == b)
        return;
    st.system = b;
    // With the setting fixed to light or dark the new value is only remembered, and counts once
    // the setting follows the system.
    if (st.following && appearance::appAppearance().value() == appearance::ThemeMode::system)
        install(appearanceTheme(), true);
}

void followAppearance()
{
    State &st = state();
    // Calling this again reinstalls the theme but must not connect twice, or each change would
    // install it twice.
    if (!st.following) {
        st.following = true;
        QObject::connect(&appearance::appAppearance(), &appearance::AppAppearance::changed, &notifier(),
                         [] { install(appearanceTheme(), true); });
    }
    install(appearanceTheme(), false);
}

} // namespace theme

namespace AppColorContext {

AppColors colors(const QWidget *context)
{
    const AppTheme *t = theme::of(context);
    // A theme without the kit's colours gets the light set, whatever its own brightness.
    if (!t->colors)
        return AppColors::light();
    const State &st = state();
    // Only the application's theme fades; a sub-tree theme shows its full colours at once.
    if (t == &st.current && st.progress < 1)
        return st.from.lerp(&*t->colors, st.progress);
    return *t->colors;
}

} // namespace AppColorContext
