#pragma once
// What the Windows process backend adds to spawn_process (../lib/process.hpp):
// the choice of CreateProcessW flags, and starting a program that needs every
// argument quoted.

#include <windows.h>

#include "../lib/process.hpp"
#include "command_line.hpp"

namespace kelo::win {

// Whether PROC_THREAD_ATTRIBUTE_HANDLE_LIST accompanies the start.
enum class HandleList { Absent, Present };

// The CreateProcessW flags for a child: CREATE_NO_WINDOW for a console
// program run in the background (the engine: no console window pops up),
// EXTENDED_STARTUPINFO_PRESENT when a handle list is given, nothing else.
[[nodiscard]] DWORD creation_flags(CreationFlags flags, HandleList list);

// spawn_process with the arguments quoted as `quoting` says.
[[nodiscard]] Result<std::unique_ptr<ChildProcess>> spawn_process(const SpawnRequest& request,
                                                                  Quoting quoting);

}  // namespace kelo::win
