#include "models.h"

#include "core/clock.h"
#include "core/json_read.h"

#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

namespace {
[[noreturn]] void unfinished(const char *what) { throw std::logic_error(what); }
} // namespace

namespace models {

QString newId() { return core::newId(); }

namespace {
QString &titleLanguageRef()
{
    static QString language = QStringLiteral("es");
    return language;
}
} // namespace

QString titleLanguage() { return titleLanguageRef(); }
void setTitleLanguage(const QString &language) { titleLanguageRef() = language; }

QString defaultPageTitle(int number)
{
    return (titleLanguage() == QLatin1String("en") ? QStringLiteral("Page ") : QStringLiteral("Página "))
        + QString::number(number);
}

QString localizedDefaultTitle(const QString &title, const QString &) { unfinished("localizedDefaultTitle"); return title; }

const std::vector<KeyLabel> &textFonts()
{
    static const std::vector<KeyLabel> fonts{{QStringLiteral("sans-serif"), QStringLiteral("Estándar")},
                                             {QStringLiteral("serif"), QStringLiteral("Serif")},
                                             {QStringLiteral("monospace"), QStringLiteral("Monoespaciada")}};
    return fonts;
}

const std::vector<KeyLabel> &studyLanguages()
{
    static const std::vector<KeyLabel> languages{
        {QString(), QStringLiteral("Igual que la app")},
        {QStringLiteral("source"), QStringLiteral("Idioma original de los apuntes")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("it"), QStringLiteral("Italiano")}};
    return languages;
}

bool isTextFont(QStringView key)
{
    for (const auto &f : textFonts())
        if (f.key == key)
            return true;
    return false;
}

bool isStudyLanguage(QStringView key)
{
    for (const auto &l : studyLanguages())
        if (l.key == key)
            return true;
    return false;
}

QString paperStyleName(PaperStyle) { unfinished("paperStyleName"); }
std::optional<PaperStyle> paperStyleFromName(QStringView) { unfinished("paperStyleFromName"); }
QString penStyleName(PenStyle) { unfinished("penStyleName"); }
std::optional<PenStyle> penStyleFromName(QStringView) { unfinished("penStyleFromName"); }
QString notebookKindName(NotebookKind) { unfinished("notebookKindName"); }
std::optional<NotebookKind> notebookKindFromName(QStringView) { unfinished("notebookKindFromName"); }
quint32 colorFromJson(const json::Value *) { unfinished("colorFromJson"); }
double _clampedDouble(const json::Value *, std::string_view, double, double, double) { unfinished("_clampedDouble"); }
double distanceToSegment(QPointF, QPointF, QPointF) { unfinished("distanceToSegment"); }
bool strokeHits(const InkStroke &, QPointF, QPointF, double) { unfinished("strokeHits"); }

} // namespace models

InkStrokePtr InkStroke::fromJson(const json::Object &) { unfinished("InkStroke::fromJson"); }
json::Object InkStroke::toJson() const { unfinished("InkStroke::toJson"); }
InkTextBoxPtr InkTextBox::fromJson(const json::Object &, QSizeF) { unfinished("InkTextBox::fromJson"); }
json::Object InkTextBox::toJson() const { unfinished("InkTextBox::toJson"); }

NotePagePtr NotePage::fresh(int) { unfinished("NotePage::fresh"); }
NotePagePtr NotePage::fromJson(const json::Object &) { unfinished("NotePage::fromJson"); }
json::Object NotePage::toJson() const { unfinished("NotePage::toJson"); }
NotePagePtr NotePage::clone() const { unfinished("NotePage::clone"); }
QString NotePage::allText() const { unfinished("NotePage::allText"); }
QString NotePage::displayText() const { unfinished("NotePage::displayText"); }
StrokeList NotePage::visibleStrokes() const { unfinished("NotePage::visibleStrokes"); }
QRectF NotePage::materialRect() const { unfinished("NotePage::materialRect"); }
bool NotePage::isStrokeVisible(const InkStroke &) const { unfinished("NotePage::isStrokeVisible"); }
void NotePage::applyLayout(PageLayout, std::optional<double>) { unfinished("NotePage::applyLayout"); }

std::optional<TranscriptLine> TranscriptLine::tryParse(const json::Value &) { unfinished("TranscriptLine::tryParse"); }
json::Object TranscriptLine::toJson() const { unfinished("TranscriptLine::toJson"); }

const QRegularExpression &AudioRecording::fileName()
{
    static const QRegularExpression re(QStringLiteral("^rec-[0-9]+-[0-9]+\\.(m4a|wav)$"));
    return re;
}
AudioRecording AudioRecording::fromJson(const json::Object &) { unfinished("AudioRecording::fromJson"); }
json::Object AudioRecording::toJson() const { unfinished("AudioRecording::toJson"); }

NotebookFolder NotebookFolder::fromJson(const json::Object &) { unfinished("NotebookFolder::fromJson"); }
json::Object NotebookFolder::toJson() const { unfinished("NotebookFolder::toJson"); }
StudyGroup StudyGroup::fromJson(const json::Object &) { unfinished("StudyGroup::fromJson"); }
json::Object StudyGroup::toJson() const { unfinished("StudyGroup::toJson"); }
ExamPlan ExamPlan::fromJson(const json::Object &) { unfinished("ExamPlan::fromJson"); }
json::Object ExamPlan::toJson() const { unfinished("ExamPlan::toJson"); }
int ExamPlan::daysLeft(const core::DateTime &) const { unfinished("ExamPlan::daysLeft"); }
bool ExamPlan::covers(const json::Object &) const { unfinished("ExamPlan::covers"); }

NotebookPtr Notebook::fresh(const QString &, quint32, const std::optional<QString> &) { unfinished("Notebook::fresh"); }
NotebookPtr Notebook::fromJson(const json::Object &) { unfinished("Notebook::fromJson"); }
json::Object Notebook::toJson() const { unfinished("Notebook::toJson"); }
NotebookPtr Notebook::clone() const { unfinished("Notebook::clone"); }
core::DateTime Notebook::updatedAt() const { unfinished("Notebook::updatedAt"); }
NotePagePtr Notebook::resumePage() const { unfinished("Notebook::resumePage"); }

Library Library::fromJson(const json::Object &) { unfinished("Library::fromJson"); }
json::Object Library::toJson() const { unfinished("Library::toJson"); }
Library Library::clone() const { unfinished("Library::clone"); }
QString Library::effectiveStudyLanguage() const { return studyLanguage.isEmpty() ? appLanguage : studyLanguage; }
void Library::addStudyAttempt(const json::Object &) { unfinished("Library::addStudyAttempt"); }
bool Library::localizePageTitles(const QString &) { unfinished("Library::localizePageTitles"); }
