#pragma once

#include "core/json.h"
#include "support/tls_peer.h"

#include <QStringList>

#include <vector>

// A model endpoint on loopback for velora-server: chat-completions replies
// from a script, then 500.
namespace scripted_model {

// A chat-completions reply whose message is the given text.
inline QByteArray completion(const QString &content)
{
    json::Object message;
    message["role"] = "assistant";
    message["content"] = json::val(content);
    json::Object choice;
    choice["index"] = 0;
    choice["message"] = std::move(message);
    json::Object reply;
    reply["model"] = "test-model";
    reply["choices"] = json::Array{choice};
    return json::writeBytes(reply);
}

struct ScriptedModel {
    std::vector<tls_peer::Reply> script;
    tls_peer::ScriptedPeer endpoint{[this](const tls_peer::Request &) {
        if (script.empty())
            return tls_peer::Reply{500, "{}", {}, 0};
        tls_peer::Reply next = script.front();
        script.erase(script.begin());
        return next;
    }};
    // velora-server's options for it.
    QStringList arguments() const
    {
        return {QStringLiteral("--model-url"), endpoint.baseUrl(QStringLiteral("/v1/chat/completions")),
                QStringLiteral("--model-name"), QStringLiteral("test-model"), QStringLiteral("--model-ca-file"),
                tls_peer::testCertificate().certPath};
    }
};

} // namespace scripted_model
