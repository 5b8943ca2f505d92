#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>
#include <QCoroTask>

class AccountService;

// The study server's calls for a page's material and for the connections
// between pages, each reply checked (study/study_validation.h) before it is
// given back.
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

    // Sends a connection request (with "batch" added last) to
    // "/study/connect" and yields the reply's "result": an object whose
    // "links", "quiz" and "cards" are lists, and whose quiz and card items
    // have the shape of study items. Fails with a FormatError sentence
    // ("Material inválido" for a reply of another form), or with the request
    // routine's error.
    QCoro::Task<json::Object> connect(json::Object request, QString batch);

    // "Inicia sesión desde Mi perfil para usar Estudio.": the failure of every
    // study call made while signed out.
    static QString signInSentence();

    static constexpr qint64 pageImageLimit = 4 * 1024 * 1024;

private:
    AccountService *_account;
};
