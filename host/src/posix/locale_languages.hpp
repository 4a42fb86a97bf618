#pragma once
// The user's languages as a web view wants them: language tags ("ta-IN")
// from the POSIX locale names that LANGUAGE, LC_ALL, LC_MESSAGES and LANG
// give ("ta_IN.UTF-8").

#include <string>
#include <vector>

namespace kelo {

// In the order given, each once: codeset and modifier dropped ("ta_IN.UTF-8",
// "sr_RS@latin"), "_" written "-"; "C", "POSIX" and anything that is no
// language tag are left out.
[[nodiscard]] std::vector<std::string> language_tags_from_locale_names(
    const std::vector<std::string>& names);

}  // namespace kelo
