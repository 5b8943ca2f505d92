#pragma once

// A study server in miniature for the study engine's tests, over TLS on
// 127.0.0.1: it signs anyone in and answers "/study/page" with material that
// quotes what it was sent (so it always validates), and "/study/connect" with
// one link.
#include "core/json.h"
#include "support/tls_peer.h"

#include <QList>

#include <memory>

namespace study_peer {

using json::Array;
using json::Object;
using tls_peer::Reply;
using tls_peer::Request;
using tls_peer::ScriptedPeer;

// A study server in miniature: every activity gets one item quoting the start
// of the text it was sent (so validation passes), and a page whose text holds
// "AVISO" gets a notice. A failure can be scripted from the n-th page request.
struct StudyPeer {
    int failFrom = 0; // from this "/study/page" request on (1-based), answer 500
    int pagesAnswered = 0;
    int delayMs = 0; // each "/study/page" reply waits this long
    std::unique_ptr<ScriptedPeer> peer;

    StudyPeer()
    {
        peer = std::make_unique<ScriptedPeer>([this](const Request &r) { return answer(r); });
    }

    Reply answer(const Request &r)
    {
        if (r.target.endsWith("/login"))
            return Reply{200, R"({"token":"t1","user":{"id":"u1","status":"approved"}})", {}, 0};
        if (r.target.endsWith("/logout"))
            return Reply{200, "{}", {}, 0};
        if (r.target.endsWith("/study/connect"))
            return Reply{200, R"({"result":{"links":[{"from":"a","to":"b"}],"quiz":[],"cards":[]}})", {}, 0};
        if (!r.target.endsWith("/study/page"))
            return Reply{404, R"({"error":"No existe"})", {}, 0};
        if (failFrom > 0 && ++pagesAnswered >= failFrom)
            return Reply{500, R"({"error":"El servidor no pudo preparar la página."})", {}, 0};
        const Object body = json::parse(r.body.toStdString()).as_object();
        const Object &source = body.at("sources").as_array()[0].as_object();
        const QString text = json::qstr(source.at("text").as_string()).trimmed();
        const QString quote = text.left(60).trimmed();
        Object item;
        for (const char *key : {"heading", "body", "question", "answer", "explanation", "author", "work", "year"})
            item[key] = "";
        item["heading"] = json::val(quote.left(20));
        item["question"] = json::val(QStringLiteral("¿Qué dice «%1»?").arg(quote.left(10)));
        item["evidence"] = json::val(quote);
        item["correctOptionId"] = "a";
        item["sourceIds"] = Array{source.at("id")};
        item["keyPoints"] = Array();
        item["options"] = Array{Object{{"id", "a"}, {"text", "Sí"}}, Object{{"id", "b"}, {"text", "No"}}};
        const QString notice = text.contains(QLatin1String("AVISO")) ? QStringLiteral("Texto incompleto.") : QString();
        Object result;
        for (const char *key : {"summary", "quiz", "cards", "mindMap"})
            result[key] = Object{{"title", "T"}, {"notice", json::val(notice)}, {"items", Array{item}}};
        if (body.contains("pageImage"))
            result["_visualText"] = "Un diagrama";
        return Reply{200, QByteArray::fromStdString(json::write(Object{{"result", result}, {"model", "peer-1"}})), {},
                     delayMs};
    }

    QList<Request> pageRequests() const
    {
        QList<Request> out;
        for (const Request &r : peer->requests())
            if (r.target.endsWith("/study/page"))
                out.append(r);
        return out;
    }
};


} // namespace study_peer
