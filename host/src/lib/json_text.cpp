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

}  // namespace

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
