// A whole update through one of the example applications of docs/integrating.md, as an
// application team ships it: the example as Korvex.exe, the files it needs beside it, and the
// updater; the release and its feeds on the network tests' nginx.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvex::test {

struct ExampleApplication {
  std::wstring program;              // installed as Korvex.exe
  std::vector<std::wstring> beside;  // copied beside it under their own names
  std::wstring updater;              // installed as Korvex-Updater.exe
};

// Publishes release 2.0.0 on nginx with three feeds (the publisher's, one signed by another
// key, one of a release that is not newer), then runs the example's self-test, has it refuse
// the feed of the other key and answer "no update" to the older one without writing
// anything, update_now through the good feed to the updater's relaunch of the new version,
// and read the outcome: each step's output and exit code are checked. The caller skips
// where the build has no development key (built_with_development_key()), and needs the
// servers (net_servers()). `name` sets the served files apart from those of the test's other
// cases.
void expect_example_updates(const ExampleApplication& example, std::string_view name);

}  // namespace korvex::test
