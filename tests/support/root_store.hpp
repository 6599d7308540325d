// The local machine Root store, through which WinHTTP trusts a server, under Wine as on
// Windows: the network tests, the download benchmark and scripts/demo put the test CA
// there. Header-only and needing crypt32 alone, for programs that do not link the other
// test helpers.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <string_view>

namespace korvex::test {

enum class RootStoreAddition { added, store_not_opened, not_added };

// Adds the certificate `der` (its DER bytes) to the store, replacing the same one there.
inline RootStoreAddition add_to_root_store(std::string_view der) {
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!store) return RootStoreAddition::store_not_opened;
  const BOOL added = CertAddEncodedCertificateToStore(
      store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
      static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(store, 0);
  return added ? RootStoreAddition::added : RootStoreAddition::not_added;
}

}  // namespace korvex::test
