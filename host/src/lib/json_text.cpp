#include "json_text.hpp"

#include <string>

namespace kelo {

namespace {

using nlohmann::json;

// Builds the value with the library's own builder and counts nesting on the
// way in.
class LimitedBuilder {
  public:
    explicit LimitedBuilder(json& root) : dom_(root, /*allow_exceptions=*/false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return dom_.number_float(value, text);
    }
    bool string(json::string_t& value) { return dom_.string(value); }
    bool binary(json::binary_t& value) { return dom_.binary(value); }
    bool key(json::string_t& value) { return dom_.key(value); }
    bool start_object(std::size_t size) { return deeper() && dom_.start_object(size); }
    bool start_array(std::size_t size) { return deeper() && dom_.start_array(size); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        if (std::string_view(error.what()).find("surrogate") != std::string_view::npos) {
            problem_ = "a string holds a lone surrogate";
        }
        return false;
    }

    [[nodiscard]] const char* problem() const { return problem_; }

  private:
    bool deeper() {
        if (++depth_ <= kMaxJsonDepth) return true;
        problem_ = "nesting deeper than 128 levels";
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    int depth_ = 0;
    const char* problem_ = "not one JSON value";
};

// The value of four hex digits at `at`, or nothing.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
        const char c = text[k];
        const unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                               : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                               : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                                      : 16u;
        if (digit == 16) return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

bool is_high_surrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::optional<std::string> replace_lone_surrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false, replaced = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') in_string = !in_string;
        if (!in_string || c != '\\') {
            out += c;
            ++i;
            continue;
        }
        // An escape: "\uXXXX" is checked, any other one is copied whole ("\\" included).
        const auto unit =
            i + 1 < text.size() && text[i + 1] == 'u' ? hex4(text, i + 2) : std::nullopt;
        if (unit && is_high_surrogate(*unit) && i + 7 < text.size() && text[i + 6] == '\\' &&
            text[i + 7] == 'u' && is_low_surrogate(hex4(text, i + 8).value_or(0))) {
            out.append(text.substr(i, 12));
            i += 12;
        } else if (unit && (is_high_surrogate(*unit) || is_low_surrogate(*unit))) {
            out += "\\ufffd";
            replaced = true;
            i += 6;
        } else {
            out.append(text.substr(i, 2));
            i += 2;
        }
    }
    if (!replaced) return std::nullopt;
    return out;
}

Result<json> parse_json_value(std::string_view text) {
    // The library skips a byte-order mark and takes a NUL byte for the end
    // of the text: neither is JSON.
    if (text.starts_with("\xEF\xBB\xBF")) return Failure{"a byte-order mark before the value"};
    if (text.find('\0') != std::string_view::npos) return Failure{"a NUL byte"};
    json value;
    LimitedBuilder builder(value);
    if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                         /*strict=*/true)) {
        return Failure{builder.problem()};
    }
    return value;
}

}  // namespace kelo
