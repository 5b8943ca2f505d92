#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>
#include <QCoroTask>

class AccountService;

// The study server's material, checked before it is kept: every activity and
// every item for shape and types, and every item's quotation against the text
// it claims to come from.
//
// A page bundle holds the four activities "summary", "quiz", "cards" and
// "mindMap" (labels "Resumen", "Quiz", "Tarjetas", "Mapa mental"), each an
// activity result {"title", "notice", "items"}, and optionally "_visualText"
// (the server's reading of a document page's image).
class StudyService {
public:
    explicit StudyService(AccountService &account) : _account(&account) {}

    // Sends one text part of a page (with the page's picture when the part
    // carries "pdfImage") to "/study/page" and yields the validated bundle,
    // tagged with the server's model under "_model". The part's text is sent
    // and checked without list markers and symbol-font glyphs. The language is
    // the study language, batch the preparation run's id, knownConcepts the
    // concepts earlier pages gave, notebook the texts of the notebook's other
    // pages (each sent when not empty). Fails with a FormatError sentence, or
    // with the request routine's error.
    QCoro::Task<json::Object> generatePage(json::Object part, QString language, QString batch,
                                           QStringList knownConcepts, QStringList notebook = {});

    // The activity labels and their page bundle keys, in validation order.
    struct Activity {
        const char *label;
        const char *key;
    };
    static const Activity activities[4];

    // Sends a connection request (with "batch" added last) to
    // "/study/connect" and yields the reply's "result": an object whose
    // "links", "quiz" and "cards" are lists, and whose quiz and card items
    // have the shape of study items. Fails with a FormatError sentence
    // ("Material inválido" for a reply of another form), or with the request
    // routine's error.
    QCoro::Task<json::Object> connect(json::Object request, QString batch);

    // Validates the four activity results of the bundle in place against the
    // one source (with the bundle's visual reading added), keeping at most
    // maxItems items in each. Throws FormatError "Material inválido" for a
    // missing activity, and the errors of validate().
    static void validateBundle(json::Object &bundle, const json::Object &source, int maxItems = 5);

    // Checks one activity result in place against the sources (objects with
    // "id" and a text "text"): malformed items reject the whole result with a
    // FormatError; items whose quotation is not found in the sources they
    // cite, and quiz items with unusable options, are dropped and counted in
    // the notice.
    static void validate(json::Object &result, const json::Array &sources, const QString &activity);

    // The source itself when the bundle has no visual reading, else a copy with
    // the reading appended to its text. Throws FormatError "Interpretación
    // visual inválida" for a reading that is not a text or is too long.
    static json::Object sourceWithVisual(const json::Object &source, const json::Object &bundle);

    // The form of a text used to find quotations: NFC, lower case, hyphenated
    // line breaks and soft hyphens removed, quotes and punctuation turned into
    // blanks, white space collapsed and trimmed.
    static QString normalizeEvidence(const QString &text);
    // The same, written into out (its room reused: normalising many texts in
    // turn into one string allocates nothing for most of them).
    static void normalizeEvidence(QStringView text, QString &out);

    // "Inicia sesión desde Mi perfil para usar Estudio.": the failure of every
    // study call made while signed out.
    static QString signInSentence();

    static constexpr int visualTextLimit = 21000;
    static constexpr qint64 pageImageLimit = 4 * 1024 * 1024;

private:
    AccountService *_account;
};
