// Whether an executable carries an Authenticode signature block: the certificate table
// that the security directory of its PE optional header locates. Whether the signature
// verifies is not examined here.
#pragma once

#include <string>

#include "errors/refusal.hpp"

namespace korvex::release {

enum class SignatureBlock { none, present };

// Reads the DOS and PE headers, the security directory entry (IMAGE_DIRECTORY_ENTRY_SECURITY)
// and the first certificate's header, checking every offset against the file's size. The
// block is present when the entry is not empty and its first certificate is a PKCS #7
// signature, the form Authenticode takes. The refusal says why the file cannot be read or
// how its headers or table are malformed.
[[nodiscard]] RefusalOr<SignatureBlock> find_signature_block(const std::wstring& path);

}  // namespace korvex::release
