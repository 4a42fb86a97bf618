// What kind of build this engine is, fixed when it is linked (src/build_kind.cpp, one
// library per kind): a development and test build honours overrides that a shipped engine
// must not, such as an unsigned catalogue.
#pragma once

namespace kelo::build {

[[nodiscard]] bool is_development();

}  // namespace kelo::build
