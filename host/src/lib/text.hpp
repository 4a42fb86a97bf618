#pragma once
// Byte-level text checks used on engine output lines.

#include <string_view>

namespace kelo {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Removes Unicode white space (the White_Space property) from both ends.
// Expects valid UTF-8.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace kelo
