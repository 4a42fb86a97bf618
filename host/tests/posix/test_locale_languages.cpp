// The user's POSIX locale names as the web view's language tags.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../src/posix/locale_languages.hpp"

namespace kelo {
namespace {

using Names = std::vector<std::string>;

struct Case {
    const char* what;
    Names names;
    Names tags;
};

TEST(LocaleLanguages, LanguageTagsFromLocaleNames) {
    const Case cases[] = {
        // What GLib lists for LANG=ta_IN.UTF-8.
        {"a locale with its variants",
         {"ta_IN.UTF-8", "ta_IN", "ta.UTF-8", "ta", "C"},
         {"ta-IN", "ta"}},
        // LANGUAGE=ta:en before LANG.
        {"a LANGUAGE list", {"ta", "en", "C"}, {"ta", "en"}},
        {"a modifier", {"sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, {"sr-RS", "sr"}},
        {"nothing but the C locale", {"C.UTF-8", "C", "POSIX"}, {}},
        {"names that are no language", {"", "x", "../ta", "ta IN", "toolonglanguage", "ta_"}, {}},
        {"a region of digits", {"es_419.UTF-8"}, {"es-419"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(language_tags_from_locale_names(c.names), c.tags) << c.what;
    }
}

}  // namespace
}  // namespace kelo
