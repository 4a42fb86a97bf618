// This build has no WebView2 window backend: interactive mode fails with the
// host's start-up failure and says why. Silent mode does not come here.

#include <iostream>

#include "window.hpp"

namespace kelo::windows {

int run_interactive() {
    std::cerr << "error while running Kelo Office Apps Installer: this build has no window: the "
                 "WebView2 backend was not built (it needs the WebView2 SDK)\n";
    std::cerr.flush();
    return 1;
}

}  // namespace kelo::windows
