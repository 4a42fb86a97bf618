// Prints the Windows backend's injected script for the token given, for the
// test that runs it in Chromium (webview2_script.test.mjs). Built with the
// build machine's own compiler: the script is plain text work.

#include <iostream>

#include "webview2/injected_script.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: print_webview2_script TOKEN\n";
        return 2;
    }
    std::cout << kelo::windows::webview2_bridge_script(argv[1]);
    return 0;
}
