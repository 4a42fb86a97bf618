/*
 * Answers from the KELO_DEVELOPMENT_BUILD macro: zero means no, anything else yes.
 */
#include "build_kind.hpp"

namespace kelo::build {

bool is_development() { return KELO_DEVELOPMENT_BUILD != 0; }

}  // namespace kelo::build
