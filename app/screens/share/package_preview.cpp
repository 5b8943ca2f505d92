/*
 * Lays out the sheet that describes a received package and reports the user's choice by closing
 * the overlay around it. The constructor creates the lines this package needs, and retranslate(),
 * called at its end, fills them from the package and the optional import plan. The sender and
 * left-out lines exist only when there is something to say, so their null pointers also tell
 * retranslate() and the text accessors to skip them. All buttons end in choose().
 */
#include "screens/share/package_preview.h"

#include "app_language.h"
#include "count_text.h"
#include "share_package.h"
#include "ui/app_type.h"
#include "ui/components/app_button.h"
#include "ui/components/inline_message.h"
#include "ui/icons.h"
#include "ui/overlay_host.h"
#include "ui/text_block.h"

#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

// A line of text shown as given (already translated, or the sender's own).
class PackagePreview::Line : public KitWidget {
public:
    Line(const TextStyle &style, ColorRole role) : _role(role)
    {
        _block.setStyle(style);
        // The text wraps, so its height follows from its width; this flag makes layouts take that
        // into account.
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    void setText(const QString &text)
    {
        _block.setText(text);
        setAccessibleName(text);
        // New text may wrap onto a different number of lines, so the layout has to measure again;
        // a repaint alone would keep the old height.
        updateGeometry();
        update();
    }
    QString text() const { return _block.text(); }
    QSize sizeHint() const override
    {
        // Rounded up, so a text 120.3 wide asks for 121; rounding down could push its last word
        // onto a new line.
        const int w = int(std::ceil(_block.naturalWidth()));
        return QSize(w, heightForWidth(w));
    }
    // At a width of a million nothing wraps, so this is the height of the unwrapped text. The
    // layout may squeeze the line to 40 pixels wide and then asks heightForWidth() for the real
    // height.
    QSize minimumSizeHint() const override { return QSize(40, int(std::ceil(_block.heightForWidth(1e6)))); }
    bool hasHeightForWidth() const override { return true; }
    // A layout may ask with a width of 0, so the text is measured for at least 1 pixel.
    int heightForWidth(int w) const override { return int(std::ceil(_block.heightForWidth(std::max(w, 1)))); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        _block.paint(p, QRectF(rect()), colors().role(_role));
    }

private:
    TextBlock _block;
    ColorRole _role;
};

namespace {

// The kind's icon on a soft round badge.
class Badge : public KitWidget {
public:
    explicit Badge(QString icon) : _icon(std::move(icon)) { setFixedSize(56, 56); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColors c = colors();
        p.setPen(Qt::NoPen);
        p.setBrush(c.accentSoft);
        // The circle fills the whole 56 pixel widget and is drawn first; the icon, half that size,
        // goes on top.
        p.drawEllipse(QRectF(rect()));
        icons::paint(p, QRectF(rect()), _icon, 28, c.accentStrong);
    }

private:
    QString _icon;
};

const char *iconOf(PackageKind kind)
{
    // The switch has no default, so a compiler that checks enum switches can point here when a
    // kind is added. Backup shares the return below with values outside the enum.
    switch (kind) {
    case PackageKind::notebook:
        return "menu_book";
    case PackageKind::material:
        return "school";
    case PackageKind::backup:
        break;
    }
    return "settings_backup_restore";
}

// A record kind's count, singular or plural ("{0} material", "{0} materiales").
std::pair<const char *, const char *> countWords(RecordKind kind)
{
    // The words hold accented letters as UTF-8 bytes, so callers have to read them with
    // QString::fromUtf8; read as Latin-1, "página" would be garbled. The {0} marks where the count
    // goes and has to stay in both forms.
    switch (kind) {
    case RecordKind::notebook:
        return {"{0} cuaderno", "{0} cuadernos"};
    case RecordKind::folder:
        return {"{0} carpeta", "{0} carpetas"};
    case RecordKind::group:
        return {"{0} grupo de estudio", "{0} grupos de estudio"};
    case RecordKind::studyPage:
        return {"{0} página preparada", "{0} páginas preparadas"};
    case RecordKind::studySet:
        return {"{0} material", "{0} materiales"};
    case RecordKind::attempt:
        return {"{0} intento", "{0} intentos"};
    case RecordKind::reviewCard:
        return {"{0} tarjeta de repaso", "{0} tarjetas de repaso"};
    case RecordKind::reviewDay:
        return {"{0} día de repaso", "{0} días de repaso"};
    case RecordKind::examPlan:
        return {"{0} examen", "{0} exámenes"};
    case RecordKind::askHistory:
        return {"{0} historial de preguntas", "{0} historiales de preguntas"};
    case RecordKind::practiceDraft:
        return {"{0} borrador de práctica", "{0} borradores de práctica"};
    case RecordKind::studyLinks:
        return {"{0} red de conexiones", "{0} redes de conexiones"};
    }
    // A kind outside the list is shown as a bare number.
    return {"{0}", "{0}"};
}

QString reasonText(LeftOutReason reason)
{
    switch (reason) {
    case LeftOutReason::notVerifiable:
        return QStringLiteral("no se pudo comprobar con sus páginas");
    case LeftOutReason::unreadable:
        return QStringLiteral("formato que Velora no lee");
    case LeftOutReason::withoutOwner:
        return QStringLiteral("sin su cuaderno o material");
    case LeftOutReason::movedPages:
        return QStringLiteral("sus páginas llegan como copias, con otros identificadores");
    }
    // Reached only by a value outside the enum; leftOutText() would then show empty parentheses.
    return QString();
}

// With 0 the notice speaks only of adding, 1 has its own singular sentence, and any other number
// is put in front of the plural one.
QString backupNotice(int alreadyHere)
{
    if (alreadyHere == 0)
        return QStringLiteral("Se agregan todos sus cuadernos. No se borra ni se reemplaza nada.");
    if (alreadyHere == 1)
        return QStringLiteral("Un cuaderno ya está en este dispositivo y se conserva como está. Restáuralo como copia "
                              "si buscas páginas borradas o una versión anterior. No se borra ni se reemplaza nada.");
    return QString::number(alreadyHere)
        + QStringLiteral(" cuadernos ya están en este dispositivo y se conservan como están. Restáuralos como copia si "
                         "buscas páginas borradas o una versión anterior. No se borra ni se reemplaza nada.");
}

} // namespace

// Joins one part for each entry. Two materials that could not be checked and one attempt without
// its owner, with done set, give "No llegaron: 2 materiales (no se pudo comprobar con sus
// páginas); 1 intento (sin su cuaderno o material)." in Spanish. Entries are not merged, so the
// same kind with two reasons appears twice.
QString package_preview::leftOutText(const std::vector<LeftOut> &leftOut, bool done)
{
    using app_language::translate;
    if (leftOut.empty())
        return QString();
    QStringList parts;
    for (const LeftOut &l : leftOut) {
        const auto [one, many] = countWords(l.kind);
        parts << app_language::countText(l.count, QString::fromUtf8(one), QString::fromUtf8(many)) +
                     QStringLiteral(" (") + translate(reasonText(l.reason)) + QLatin1Char(')');
    }
    // The sentence is translated while it still holds {0}. The parts already have their final
    // wording, so they go in afterwards and do not pass through translate() again.
    return translate(done ? QStringLiteral("No llegaron: {0}.") : QStringLiteral("No llegarán: {0}."))
        .replace(QStringLiteral("{0}"), parts.join(QStringLiteral("; ")));
}

PackagePreview::PackagePreview(std::shared_ptr<const VeloraPackage> package, int alreadyHere,
                               std::shared_ptr<const ImportResult> plan, QWidget *parent)
    : KitWidget(parent), _package(std::move(package)), _alreadyHere(alreadyHere), _plan(std::move(plan))
{
    setObjectName(QStringLiteral("package-preview"));
    // The package and plan parameters have been moved from by now, so the body has to read the
    // members _package and _plan.
    const VeloraPackage &p = *_package;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);

    auto *badge = new Badge(QLatin1String(iconOf(p.kind)));
    column->addWidget(badge, 0, Qt::AlignLeft);
    column->addSpacing(4);
    _caption = new Line(AppType::labelLarge(), ColorRole::accentStrong);
    column->addWidget(_caption);
    // The title is the sender's own text and is not translated, so it is set once here and not in
    // retranslate(). A backup shows no title line.
    if (p.kind != PackageKind::backup) {
        auto *title = new Line(AppType::title(), ColorRole::ink);
        title->setObjectName(QStringLiteral("package-title"));
        title->setText(p.title());
        column->addWidget(title);
    }
    _counts = new Line(AppType::bodyMedium(), ColorRole::inkSoft);
    column->addWidget(_counts);
    if (!p.from.isEmpty()) {
        _sender = new Line(AppType::bodySmall(), ColorRole::inkSoft);
        column->addWidget(_sender);
    }
    _date = new Line(AppType::bodySmall(), ColorRole::inkSoft);
    column->addWidget(_date);
    // Created only when a plan exists, which lets retranslate() read _plan without a check
    // whenever _leftOut is set.
    if (_plan && !_plan->leftOut.empty()) {
        _leftOut = new Line(AppType::bodySmall(), ColorRole::inkSoft);
        _leftOut->setObjectName(QStringLiteral("package-left-out"));
        column->addWidget(_leftOut);
    }
    if (p.kind == PackageKind::backup) {
        column->addSpacing(4);
        auto *notice = new InlineMessage(backupNotice(alreadyHere), MessageTone::info);
        notice->setObjectName(QStringLiteral("package-backup-notice"));
        column->addWidget(notice);
    }
    column->addSpacing(12);

    QString mainLabel;
    switch (p.kind) {
    case PackageKind::notebook:
        mainLabel = QStringLiteral("Agregar a mis cuadernos");
        break;
    case PackageKind::material:
        mainLabel = QStringLiteral("Agregar a mi material");
        break;
    case PackageKind::backup:
        // When some notebooks are already here, the main button restores only the missing ones and
        // its label says so.
        mainLabel = alreadyHere > 0 ? QStringLiteral("Restaurar lo que falta") : QStringLiteral("Restaurar");
        break;
    }
    auto *add = new AppButton(mainLabel, [this] { choose(PackageChoice::add); });
    add->setObjectName(QStringLiteral("package-add"));
    column->addWidget(add);
    // Copies are offered only when at least one of the backup's notebooks is already here, as
    // those are the ones the main button leaves alone.
    if (p.kind == PackageKind::backup && alreadyHere > 0) {
        auto *copies = new AppButton(QStringLiteral("Restaurar todo, con copias"),
                                     [this] { choose(PackageChoice::addAsCopies); }, AppButtonVariant::tonal);
        copies->setObjectName(QStringLiteral("package-add-as-copies"));
        column->addWidget(copies);
    }
    auto *cancel = new AppButton(QStringLiteral("Cancelar"), [this] { choose(std::nullopt); }, AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("package-cancel"));
    column->addWidget(cancel);
    // Has to come last: it writes through _caption, _counts and _date without checking them.
    // Called from a constructor, the virtual call runs this class's version, which is the one
    // needed here.
    retranslate();
}

// Closing without a value gives whoever waits for the sheet an empty optional, so "Cancelar" needs
// no PackageChoice of its own.
void PackagePreview::choose(std::optional<PackageChoice> choice)
{
    if (choice)
        core::closeOverlay(this, *choice);
    else
        core::closeOverlay(this);
}

// Writes each line again from the package and the plan and keeps nothing of the earlier text, so
// it can run as often as the language changes.
void PackagePreview::retranslate()
{
    const VeloraPackage &p = *_package;
    switch (p.kind) {
    case PackageKind::notebook:
        _caption->setText(translate(QStringLiteral("Te enviaron un cuaderno")));
        // With a plan, the second number is what will be added, not what was packed: 12 pages and
        // 5 sets, of which 3 would be added, read "12 páginas · 3 Materiales". Without one, it is
        // the number of sets in the package.
        _counts->setText(QStringLiteral("%1 %2 · %3 %4")
                             .arg(p.pageCount())
                             .arg(translate(QStringLiteral("páginas")))
                             .arg(_plan ? qsizetype(_plan->setsAdded) : qsizetype(p.studySets.size()))
                             .arg(translate(QStringLiteral("Materiales"))));
        break;
    case PackageKind::material: {
        _caption->setText(translate(QStringLiteral("Te enviaron material de estudio")));
        // Only the first set is described. It is raw JSON from the file, so each step checks that
        // the value exists and has the expected type before reading it; anything missing leaves
        // the activity empty or the items at 0 and does not throw.
        const json::Object *set = p.studySets.empty() ? nullptr : p.studySets.front().if_object();
        QString activity;
        qsizetype items = 0;
        if (set) {
            if (const json::Value *a = set->if_contains("activity"); a && a->is_string())
                activity = json::qstr(a->get_string());
            if (const json::Value *r = set->if_contains("result"); r && r->is_object())
                if (const json::Value *i = r->get_object().if_contains("items"); i && i->is_array())
                    items = qsizetype(i->get_array().size());
        }
        _counts->setText(QStringLiteral("%1 · %2 %3").arg(translate(activity)).arg(items).arg(translate(QStringLiteral("elementos"))));
        break;
    }
    case PackageKind::backup:
        _caption->setText(translate(QStringLiteral("Copia de seguridad")));
        // What "Restaurar" brings: the notebooks not here yet, the material that checks.
        _counts->setText(QStringLiteral("%1 %2 · %3 %4")
                             .arg(_plan ? _plan->notebooks.size() : p.notebooks.size())
                             .arg(translate(QStringLiteral("cuadernos")))
                             .arg(_plan ? qsizetype(_plan->setsAdded) : qsizetype(p.studySets.size()))
                             .arg(translate(QStringLiteral("Materiales"))));
        break;
    }
    // Only the label is translated; the sender's name is appended as it came.
    if (_sender)
        _sender->setText(translate(QStringLiteral("De")) + QStringLiteral(": ") + p.from);
    if (_leftOut)
        _leftOut->setText(package_preview::leftOutText(_plan->leftOut, false));
    // Any language other than "en" gets Spanish dates. The short format differs between the two,
    // so the date is formatted again with the rest of the text.
    const QLocale locale(app_language::appLanguage().value() == QLatin1String("en") ? QLocale::English
                                                                                    : QLocale::Spanish);
    _date->setText(translate(QStringLiteral("Creado el")) + QLatin1Char(' ')
                   + locale.toString(p.createdAt.date(), QLocale::ShortFormat));
}

QString PackagePreview::caption() const { return _caption->text(); }
QString PackagePreview::countsLine() const { return _counts->text(); }
QString PackagePreview::senderLine() const { return _sender ? _sender->text() : QString(); }
QString PackagePreview::dateLine() const { return _date->text(); }
QString PackagePreview::leftOutLine() const { return _leftOut ? _leftOut->text() : QString(); }
