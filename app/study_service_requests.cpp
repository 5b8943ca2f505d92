#include "study_service.h"

#include "account_service.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "core/worker.h"
#include "import/import_files.h"
#include "import/text_cleanup.h"
#include "study/study_validation.h"

#include <QFile>

using json::Array;
using json::Object;
using json::Value;
using json_read::find;

namespace {

const QString kImageTooLarge = QStringLiteral("La imagen de esta página supera 4 MB.");
const QString kImageMissing = QStringLiteral(
    "No se encuentra la imagen del PDF. Vuelve a importar el documento para conservar sus diagramas.");
const QString kNoVisualReading = QStringLiteral(
    "El servidor no devolvió la lectura visual del PDF. Actualiza el servidor para conservar los diagramas.");

const QString kInvalidMaterial = QStringLiteral("Material inválido");

[[noreturn]] void fail(const QString &message) { throw FormatError(message); }

// The page picture as a data URI. Only files in the application's own picture
// folders are read: a page source that came from a package or a damaged
// library cannot make the client upload any other file. Runs on a worker.
QString pageImageUri(const QString &path)
{
    if (!import_files::isMaterialPath(path))
        fail(kImageMissing);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(kImageMissing);
    if (file.size() > StudyService::pageImageLimit)
        fail(kImageTooLarge);
    // One byte past the limit is read, so that a file that grew meanwhile is
    // still refused without reading it whole.
    const QByteArray bytes = file.read(StudyService::pageImageLimit + 1);
    if (file.error() != QFileDevice::NoError)
        fail(kImageMissing);
    if (bytes.size() > StudyService::pageImageLimit)
        fail(kImageTooLarge);
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

} // namespace

QString StudyService::signInSentence() { return QStringLiteral("Inicia sesión desde Mi perfil para usar Estudio."); }

QCoro::Task<Object> StudyService::generatePage(Object part, QString language, QString batch,
                                               QStringList knownConcepts, QStringList notebook)
{
    if (!_account->token())
        fail(signInSentence());
    if (const Value *text = find(part, "text"); text && text->is_string())
        part["text"] = json::val(text_cleanup::withoutMarkers(json::qstr(text->get_string())));

    std::optional<QString> image;
    if (const Value *path = find(part, "pdfImage"); path && path->is_string()) {
        const QString file = json::qstr(path->get_string());
        // The work is a named value: g++ 12 destroys a temporary argument of an awaited coroutine twice.
        const auto work = [file] { return pageImageUri(file); };
        image = co_await core::onWorker(QThreadPool::globalInstance(), work);
    }

    auto field = [&](std::string_view key) {
        const Value *v = find(part, key);
        return v ? *v : Value(nullptr);
    };
    Object body;
    body["sources"] = Array{Object{{"id", field("id")}, {"title", field("title")}, {"text", field("text")}}};
    body["language"] = json::val(language);
    if (image)
        body["pageImage"] = json::val(*image);
    body["batch"] = json::val(batch);
    if (!knownConcepts.isEmpty()) {
        Array concepts;
        for (const QString &c : knownConcepts)
            concepts.push_back(json::val(c));
        body["knownConcepts"] = std::move(concepts);
    }
    if (!notebook.isEmpty()) {
        Array texts;
        for (const QString &t : notebook)
            texts.push_back(json::val(t));
        body["notebook"] = std::move(texts);
    }

    const QString routePath = QStringLiteral("/study/page");
    std::optional<Object> request = std::move(body);
    const Object reply = co_await _account->request(routePath, std::move(request));

    const Value *result = find(reply, "result");
    if (!result || !result->is_object())
        fail(kInvalidMaterial);
    Object bundle = result->get_object();
    if (image) {
        const Value *visual = find(bundle, "_visualText");
        if (!visual || !visual->is_string() || json::qstr(visual->get_string()).trimmed().isEmpty())
            fail(kNoVisualReading);
    }
    const Value *model = find(reply, "model");
    bundle["_model"] = model && model->is_string() ? *model : Value("unknown");
    study_validation::validateBundle(bundle, part, 5);
    co_return bundle;
}

QCoro::Task<Object> StudyService::connect(Object request, QString batch)
{
    if (!_account->token())
        fail(signInSentence());
    request["batch"] = json::val(batch);
    const QString routePath = QStringLiteral("/study/connect");
    std::optional<Object> body = std::move(request);
    const Object reply = co_await _account->request(routePath, std::move(body));
    const Value *result = find(reply, "result");
    if (!result || !result->is_object())
        fail(kInvalidMaterial);
    const Object &o = result->get_object();
    for (const char *key : {"links", "quiz", "cards"}) {
        const Value *list = find(o, key);
        if (!list || !list->is_array())
            fail(kInvalidMaterial);
    }
    // Connection items are kept and attached to every later set of these
    // pages: one of the wrong shape must fail now, before it is saved, not
    // at each later attach. Checked against no sources, only the shape counts.
    for (const auto &[key, label] : {std::pair{"quiz", "Quiz"}, std::pair{"cards", "Tarjetas"}}) {
        Object check{{"title", ""}, {"notice", ""}, {"items", o.at(key)}};
        study_validation::validate(check, Array(), QString::fromLatin1(label));
    }
    co_return o;
}
