// Small files that must never be seen half written, even after a crash or a power loss:
// the state file and the journals.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/real_folder.hpp"

namespace kelo {

// Writes the text to a file beside `file`, flushes it to the disk and renames it over
// `file`, then flushes the folder: a reader (or a crash) sees the old content or the new,
// never a part. Throws std::system_error.
// The file is private to its owner unless `readable` says otherwise.
void replace_file_durably(const std::filesystem::path& file, std::string_view text,
                          Readable readable = Readable::OwnerOnly);

// Removes what a writer stopped half-way through replace_file_durably left beside `file`.
// Only call it while holding the lock that every writer of `file` holds.
void remove_stale_temporaries(const std::filesystem::path& file);

}  // namespace kelo
