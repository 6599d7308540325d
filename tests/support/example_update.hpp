// A whole update through one of the README's example applications, as an application team
// ships it: the example as Korvex.exe, the files it needs beside it, and the updater.
#pragma once

#include <string>
#include <vector>

namespace korvex::test {

struct ExampleApplication {
  std::wstring program;              // installed as Korvex.exe
  std::vector<std::wstring> beside;  // copied beside it under their own names
  std::wstring updater;              // installed as Korvex-Updater.exe
};

// Runs the example's self-test, has it refuse an envelope signed with another key without
// writing anything, hand release 2.0.0 over to the real updater, and read the outcome once
// the updater has started the new version: each step's output and exit code are checked.
void expect_example_updates(const ExampleApplication& example);

}  // namespace korvex::test
