#include "locale_languages.hpp"

#include <algorithm>
#include <cctype>

namespace kelo {

namespace {

bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// A primary subtag of 2 to 8 letters, then subtags of 1 to 8 letters or digits.
bool is_language_tag(const std::string& tag) {
    std::size_t start = 0;
    for (bool primary = true;; primary = false) {
        const std::size_t end = std::min(tag.find('-', start), tag.size());
        const std::size_t length = end - start;
        if (length < (primary ? 2U : 1U) || length > 8) return false;
        const auto first = tag.begin() + static_cast<std::ptrdiff_t>(start);
        const auto last = tag.begin() + static_cast<std::ptrdiff_t>(end);
        if (!std::all_of(first, last, primary ? is_alpha : is_alnum)) return false;
        if (end == tag.size()) return true;
        start = end + 1;
    }
}

}  // namespace

std::vector<std::string> language_tags_from_locale_names(const std::vector<std::string>& names) {
    std::vector<std::string> tags;
    for (const std::string& name : names) {
        std::string tag = name.substr(0, name.find_first_of(".@"));
        std::replace(tag.begin(), tag.end(), '_', '-');
        if (tag == "C" || tag == "POSIX" || !is_language_tag(tag)) continue;
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    }
    return tags;
}

}  // namespace kelo
