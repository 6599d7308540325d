// Files that only the user who makes them can open, such as a private key.
#pragma once

#include <string>

#include "platform/io_error.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::platform {

// The SID of the user the process runs as, in its string form ("S-1-5-21-...").
[[nodiscard]] IoResult<std::wstring> current_user_sid();

// Whether the user-and-SYSTEM access list is inherited by what is made inside: files have
// nothing to pass on, a folder passes it to its files and folders.
enum class PrivateTo { file, folder_and_contents };

// A protected security descriptor (nothing inherited from the folder above) that gives
// full access to the current user and to SYSTEM alone.
[[nodiscard]] IoResult<unique_local_memory> user_and_system_descriptor(PrivateTo scope);

// Creates a new file (CREATE_NEW, write access, no sharing) with an access list of its own:
// full access for the current user and for SYSTEM, nothing else, and nothing inherited
// from the folder, as ssh-keygen writes a private key readable by its owner alone.
[[nodiscard]] IoResult<unique_file> create_private_file(const std::wstring& path);

}  // namespace korvex::platform
