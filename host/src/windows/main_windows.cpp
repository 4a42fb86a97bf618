// KeloOffice on Windows (a GUI program, no console): silent launcher or the
// interactive window.

#include <string>
#include <vector>

#include "../lib/startup.hpp"
#include "webview2/window.hpp"
#include "win_util.hpp"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) arguments.push_back(kelo::win::to_utf8(argv[i]));
    return kelo::host_main(arguments, [] { return kelo::windows::run_interactive(); });
}
