#include "command_line.hpp"

namespace kelo::win {

void append_quoted_argument(std::wstring& line, std::wstring_view argument, Quoting quoting) {
    if (quoting == Quoting::WhereNeeded && !argument.empty() &&
        argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // 2n + 1 backslashes and the quote: n backslashes and a literal quote.
            line.append(2 * backslashes + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    // Before the closing quote 2n backslashes read as n.
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

std::optional<std::wstring> build_command_line(std::wstring_view program,
                                               const std::vector<std::wstring>& arguments,
                                               Quoting quoting) {
    if (program.find(L'"') != std::wstring_view::npos) return std::nullopt;
    std::wstring line = L"\"";
    line += program;
    line += L'"';
    for (const std::wstring& argument : arguments) {
        line += L' ';
        append_quoted_argument(line, argument, quoting);
    }
    return line;
}

}  // namespace kelo::win
