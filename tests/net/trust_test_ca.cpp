// Adds a test CA (a DER file, its first argument) to the local machine Root store of the
// Wine prefix that it runs in, for scripts/demo, whose nginx presents a certificate from
// the CA that tests/net/servers/test_servers.py makes. WinHTTP trusts a server only
// through that store, under Wine as on Windows. Exits 0 once the CA is there.
#include <cstdio>

#include "platform/files.hpp"
#include "support/root_store.hpp"

using korvex::test::RootStoreAddition;

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const auto der = korvex::platform::read_whole_file(argv[1]);
  if (!der) {
    std::fprintf(stderr, "cannot read the test CA\n");
    return 1;
  }
  const RootStoreAddition added = korvex::test::add_to_root_store(*der);
  if (added == RootStoreAddition::store_not_opened) {
    std::fprintf(stderr, "cannot open the local machine Root store\n");
    return 1;
  }
  if (added == RootStoreAddition::not_added) {
    std::fprintf(stderr, "cannot add the test CA to the Root store\n");
    return 1;
  }
  return 0;
}
