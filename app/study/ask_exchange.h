#pragma once

#include "core/json.h"
#include "study/knowledge.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// One question with its answer, as the conversation shows it and the library
// stores it.
struct AskExchange {
    QString q;                                       // as asked, trimmed
    std::optional<QString> a;                        // the answer or the message that stands for it
    bool found = false;                              // the server found support in the pages
    bool pending = true;                             // still awaited; never stored
    bool local = false;                              // answered on this device
    std::vector<std::pair<QString, QString>> citations; // (page id, quote)
    QStringList consulted;                           // the pages sent
    std::vector<SavedConcept> reused;                // saved concepts offered as the answer
    bool followUp = false;                           // sent with the previous exchange as context

    // {"q", "a", "found", "local", "followUp", "citations", "consulted", "reused"}.
    json::Object toJson() const;
    // Reads one stored entry value by value; none when it is not an object or
    // its "q" is not text. A read exchange is never pending.
    static std::optional<AskExchange> fromJson(const json::Value &value);
};
