/*
 * Reads JSON under limits on size and nesting and reports faults as values rather than exceptions.
 * A file is read whole up to a byte limit, its nesting is measured on the raw text, and only then
 * is the parser run. The member helpers then take single values out of the result, giving nothing
 * when a member is absent or of another type.
 */
#include "protocol/bounded_json.hpp"

#include "platform/real_folder.hpp"

namespace kelo {

// Brackets inside strings do not count: ["[["] has depth 1 and {"a":[1]} depth 2. It does not
// validate, so mismatched pairs are left to the parser.
std::size_t json_nesting(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            // Stops at the first level beyond the limit, so the result is then limit + 1, not the
            // true depth.
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

ParsedJson parse_bounded_json(std::string_view text) {
    if (json_nesting(text) > kMaxJsonDepth) return {nullptr, JsonFault::TooDeep};
    // The last argument turns exceptions off: bad text yields a discarded value.
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return {nullptr, JsonFault::NotJson};
    return {std::move(value), JsonFault::None};
}

ParsedJson read_bounded_json(const std::filesystem::path& file, std::size_t limit) {
    std::string text;
    std::error_code ec;
    if (!read_real_file(file, text, limit, ec)) return {nullptr, JsonFault::NotJson};
    return parse_bounded_json(text);
}

std::optional<std::string> text_member(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::int64_t> integer_member(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    // Parsed integers that are not negative are stored unsigned: 9223372036854775808 is one above
    // INT64_MAX and would turn negative in the conversion.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    return it->get<std::int64_t>();
}

}  // namespace kelo
