// Adds a test CA (a DER file, its first argument) to the local machine Root store of the
// Wine prefix that it runs in, for scripts/demo, whose nginx presents a certificate from
// the CA that tests/net/servers/test_servers.py makes. WinHTTP trusts a server only
// through that store, under Wine as on Windows. Exits 0 once the CA is there.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>

#include "platform/files.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const auto der = korvex::platform::read_whole_file(argv[1]);
  if (!der) {
    std::fprintf(stderr, "cannot read the test CA\n");
    return 1;
  }
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!store) {
    std::fprintf(stderr, "cannot open the local machine Root store\n");
    return 1;
  }
  const BOOL added = CertAddEncodedCertificateToStore(
      store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der->data()),
      static_cast<DWORD>(der->size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(store, 0);
  if (!added) {
    std::fprintf(stderr, "cannot add the test CA to the Root store\n");
    return 1;
  }
  return 0;
}
