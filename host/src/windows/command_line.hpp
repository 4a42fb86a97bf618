#pragma once
// Windows passes a child one command line, not an argument list; the child's C
// runtime (and CommandLineToArgvW) splits it again. These build a command line
// that splits back into exactly the arguments given.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::win {

// WhereNeeded: quotes only an argument that is empty or holds a blank, tab,
// line break or quote (what the C runtime needs). Always: every argument, for
// programs that split their command line at other characters too
// (explorer.exe splits an unquoted argument at "," and "=").
enum class Quoting { WhereNeeded, Always };

// Appends one argument by the C runtime convention; inside quotes a quote is
// escaped with a backslash and backslashes are doubled only where they
// precede a quote (or the closing quote).
void append_quoted_argument(std::wstring& line, std::wstring_view argument,
                            Quoting quoting = Quoting::WhereNeeded);

// The program path in quotes (argv[0] is read up to the next quote, without
// escapes), then each argument after one blank. Nullopt when the program path
// holds a quote, which no Windows path can.
[[nodiscard]] std::optional<std::wstring> build_command_line(
    std::wstring_view program, const std::vector<std::wstring>& arguments,
    Quoting quoting = Quoting::WhereNeeded);

}  // namespace kelo::win
