// Who may change what a folder holds: a folder that only the user can write, made here, and
// the accounts besides the user that the access list of an existing folder lets write it.
#pragma once

#include <string>
#include <vector>

#include "platform/io_error.hpp"

namespace korvex::platform {

// Creates the folder, and each missing folder above it, with an access list of its own:
// full access for the current user and for SYSTEM, inherited by what is made in it, and
// nothing taken from the folder above. An existing folder, or a file of that name, is left
// as it is.
[[nodiscard]] IoResult<void> create_private_folder(const std::wstring& path);

// The accounts other than the current user, SYSTEM and the Administrators group that may
// add, replace or delete files in the folder, or change its access list: its owner, when
// it is another account, and every account that an allowing entry gives such a right,
// also one that only files made in it inherit. Deny entries are not weighed, so a folder
// may be named that a deny entry protects. Each is named "DOMAIN\name", or by its SID
// where the system cannot name it; a folder without an access list is writable by
// "Everyone".
[[nodiscard]] IoResult<std::vector<std::wstring>> other_writers(const std::wstring& folder);

}  // namespace korvex::platform
