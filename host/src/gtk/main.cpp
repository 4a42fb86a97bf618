// KeloOffice on Linux: silent launcher or the GTK window shell.

#include <string>
#include <vector>

#include "../lib/assets.hpp"
#include "../lib/startup.hpp"
#include "shell.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    return kelo::host_main(arguments, [] {
        return kelo::gtk::run_interactive(kelo::embedded::page_assets(),
                                          kelo::embedded::icon_assets());
    });
}
