// JSON read from outside the process (the release's metadata, files in the data folder,
// control lines). Copying, comparing and writing a JSON value recurse once per level of
// nesting, so a document nested a hundred thousand deep would overflow the stack in the
// first of them; such a document is refused on its text, before it becomes a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kelo {

// Deeper than anything the engine writes or reads (a catalogue is six levels deep).
inline constexpr std::size_t kMaxJsonDepth = 64;

enum class JsonFault { None, NotJson, TooDeep };

struct ParsedJson {
    nlohmann::json value;  // null unless `fault` is None
    JsonFault fault = JsonFault::NotJson;
};

// The deepest nesting of arrays and objects in `text`, counted without parsing it (brackets
// inside strings do not count); stops counting past `limit`.
[[nodiscard]] std::size_t json_nesting(std::string_view text, std::size_t limit = kMaxJsonDepth);

[[nodiscard]] ParsedJson parse_bounded_json(std::string_view text);
// A file read whole, never through a link (read_real_file); NotJson when it cannot be read
// or holds more than `limit` bytes.
[[nodiscard]] ParsedJson read_bounded_json(const std::filesystem::path& file,
                                           std::size_t limit = 64 << 20);

// A member of an object read from outside: nothing when it is missing or of another kind.
// (nlohmann's value() throws its own exception for another kind, past a reader's refusals.)
[[nodiscard]] std::optional<std::string> text_member(const nlohmann::json& object,
                                                     const char* name);
[[nodiscard]] std::optional<std::int64_t> integer_member(const nlohmann::json& object,
                                                         const char* name);

}  // namespace kelo
