#pragma once
// The script every backend injects into the main frame of its page before any
// page script runs. It defines the frozen window.__KELO_HOST__ and nothing
// else. All of it is shared but the transport: how a message text reaches the
// host, which each backend supplies as a small piece of script
// (docs/bridge.md, "Transport piece").

#include <string>
#include <string_view>

namespace kelo {

// The whole script for one page: the shared part with `token` and the
// backend's `transport` piece filled in.
[[nodiscard]] std::string bridge_script(std::string_view token, std::string_view transport);

}  // namespace kelo
