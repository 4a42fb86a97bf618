/*
 * Turns the install record of an app into its desktop entry and looks after that file.
 * planned_menu_entry() decides whether there can be an entry and where; write_menu_entry() then
 * works from the path held in record.menuEntry, so that field must be set first. The text is built
 * from the record alone, without looking at the installed files. launch_path() does look at the
 * disk, and falls back to the app's folder when the entry has gone.
 */
#include "disk/menu_entry.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "disk/durable_file.hpp"
#include "platform/platform.hpp"

namespace kelo {

namespace fs = std::filesystem;

namespace {

std::string entry_name(const std::string& app) { return "com.kelo.office." + app + ".desktop"; }
std::string launcher_name(const std::string& app) { return "kelo-" + app; }
std::string icon_file(const std::string& app) { return "share/icons/kelo-" + app + ".svg"; }

// A value of the entry: backslash, tab, line breaks and a leading blank escaped.
std::string escape_value(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    // Only the first blank needs this, since a reader drops blanks after "=": "  a" becomes "\s
    // a", and the second blank survives as it is.
    if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
    return out;
}

// One argument of the Exec key: in double quotes, with the characters that stay special
// inside them escaped ("%", which would start a field code, never comes here).
std::string exec_argument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        // A folder named a$b gives "a\$b" here, quotes included; the backslash is doubled later,
        // when the whole argument is escaped as a value.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// Compares whole relative paths as text, so the name must be spelled as the record has it, with
// "/" between folders.
bool records_file(const InstalledApp& record, const std::string& file) {
    return std::find(record.files.begin(), record.files.end(), file) != record.files.end();
}

}  // namespace

fs::path menu_folder() {
    // An empty value is not absolute either, so it falls through to the home folder just as an
    // unset one does.
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative value is invalid and to be ignored (XDG Base Directory Specification).
    if (data != nullptr && fs::path(data).is_absolute()) return fs::path(data) / "applications";
    const auto home = platform::home_folder();
    if (home.empty()) return {};
    return home / ".local" / "share" / "applications";
}

fs::path planned_menu_entry(const std::string& app, const InstalledApp& record) {
    const auto folder = menu_folder();
    if (folder.empty() || !records_file(record, launcher_name(app))) return {};
    // GLib checks the program before it expands "%%", and control characters do not
    // survive every desktop's reading: an app in such a folder is opened by its folder.
    const auto launcher = (record.path() / launcher_name(app)).string();
    // The cast matters where char is signed: the bytes of a non-ASCII letter would be negative
    // there, count as below 0x20, and cost a folder with an accented name its entry.
    if (std::any_of(launcher.begin(), launcher.end(),
                    [](char c) { return c == '%' || (static_cast<unsigned char>(c) < 0x20); }))
        return {};
    return folder / entry_name(app);
}

// Judges the text of the path only and never touches the disk. A path such as
// "/home/x/../applications/" plus the right file name is refused, because its normal form differs
// from what was written.
bool is_menu_entry_path(const std::string& app, const fs::path& path) {
    return path.is_absolute() && path == path.lexically_normal() &&
           path.filename() == entry_name(app) && path.parent_path().filename() == "applications";
}

std::string menu_entry_text(const std::string& app, const InstalledApp& record) {
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.5\n";
    text += "Name=" + escape_value(record.folder) + "\n";
    text +=
        "Comment=" + escape_value(record.folder + " " + record.version + ", Kelo Office") + "\n";
    // Quoting comes first and value escaping second, because a reader undoes them in the opposite
    // order. One backslash in the path becomes two in the quoted argument and four in the file.
    text +=
        "Exec=" + escape_value(exec_argument((record.path() / launcher_name(app)).string())) + "\n";
    // An app that ships no icon gets no Icon line, rather than one naming a file that is not
    // there. The path is escaped but not quoted, as quotes belong to Exec alone.
    if (records_file(record, icon_file(app)))
        text += "Icon=" + escape_value((record.path() / icon_file(app)).string()) + "\n";
    text += "Terminal=false\nCategories=Office;\nX-Kelo-Office-App=" + app + "\n";
    return text;
}

void write_menu_entry(const std::string& app, const InstalledApp& record) {
    // Checked before anything on disk is touched. An empty path fails too, so an app for which no
    // entry was planned must not be passed here.
    if (!is_menu_entry_path(app, record.menuEntry))
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "not a menu entry of " + app + ": " + record.menuEntry.string());
    std::error_code ec;
    fs::create_directories(record.menuEntry.parent_path(), ec);
    if (ec) throw std::system_error(ec, "cannot make " + record.menuEntry.parent_path().string());
    remove_stale_temporaries(record.menuEntry);
    replace_file_durably(record.menuEntry, menu_entry_text(app, record));
}

std::optional<std::string> remove_menu_entry(const fs::path& entry) {
    if (entry.empty()) return std::nullopt;
    std::error_code ec;
    remove_stale_temporaries(entry);
    fs::remove(entry, ec);
    // An entry that is already gone counts as removed, so a removal repeated after a stop
    // succeeds.
    if (ec && ec != std::errc::no_such_file_or_directory)
        return "cannot remove " + entry.string() + ": " + ec.message();
    return std::nullopt;
}

fs::path launch_path(const InstalledApp& record) {
    std::error_code ec;
    // An error while looking counts as "not there", so the folder is the answer and nothing is
    // thrown.
    if (!record.menuEntry.empty() && fs::is_regular_file(record.menuEntry, ec))
        return record.menuEntry;
    return record.path();
}

}  // namespace kelo
