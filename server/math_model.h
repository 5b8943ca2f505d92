#pragma once

#include "core/json.h"
#include "math_explain.h"

#include <QString>

#include <optional>

namespace math_engine {
class Engine;
}

// The model endpoint's replies to the math routes, made safe before they
// are sent: only well-formed items are kept, and where the engine can decide
// whether a step is right its verdict wins over the model's.
namespace math_model {

// What the model is asked: a page read into math text, and a page's math
// text explained.
extern const char *const kTranscribePrompt;
extern const char *const kExplainPrompt;

// A reading: {"markdown", "uncertainties"} with the markdown a non-blank
// text (cut at a line end within 20,000 units) and the uncertainties texts;
// every formula of the markdown that the TeX parser refuses is named among
// them. None when the reply has no markdown.
std::optional<json::Object> rebuildTranscript(const json::Object &written);

// An explanation: {"exercises", "formulas", "notice"} from the model's
// items. An exercise needs a statement and at least one step whose LaTeX is
// well-formed; formulas need well-formed LaTeX. The engine works each
// exercise: a step of the model's own ("origin" "ai") that it proves wrong
// goes with the model's steps after it, and the engine finishes the work
// instead; an issue on a step it proves right goes; the first step it finds
// wrong gets its issue when the model named none. Without general knowledge
// the model's own steps, formulas and issues go. None when no exercise and
// no formula is left. engineAdded tells whether the engine added or
// replaced anything. Throws as math_explain::work does.
std::optional<json::Object> rebuildExplanation(const json::Object &written, const math_explain::Request &request,
                                               math_engine::Engine &engine, const std::function<bool()> &gone,
                                               bool &engineAdded);

} // namespace math_model
