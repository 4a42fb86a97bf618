#pragma once
// Reading one JSON value from text that comes from outside (engine output
// lines, the page's arguments): strict RFC 8259 with the host's limits, so
// that what is accepted can always be written out again as valid JSON.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace kelo {

inline constexpr int kMaxJsonDepth = 128;

// The value when `text` is exactly one JSON value, with only JSON white space
// around it: no byte-order mark, no NUL byte anywhere, nothing after the
// value, nesting at most kMaxJsonDepth (counted while parsing, so a deep value
// is refused before it is built), no escaped lone surrogate. Otherwise one of
// "a byte-order mark before the value", "a NUL byte", "nesting deeper than
// 128 levels", "a string holds a lone surrogate", "not one JSON value".
[[nodiscard]] Result<nlohmann::json> parse_json_value(std::string_view text);

// `text` with every escaped lone surrogate inside its strings ("\ud800" without
// its pair) written as "\ufffd"; nothing when it holds none. Escaped pairs and
// every other escape stay as they are.
[[nodiscard]] std::optional<std::string> replace_lone_surrogates(std::string_view text);

}  // namespace kelo
