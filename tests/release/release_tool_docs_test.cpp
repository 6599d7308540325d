// The command lines of korvex-release that the README and the guides give: each names a
// command of the tool and only options that the command's own help lists.
#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/text.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

// Kept with the guide it came from, so that a failure can name both the file and the command.
struct CommandLine {
  std::string guide;
  std::string text;
};

// Every command line in a guide: an indented code line (with its continuation lines after a
// backslash) or an inline code span that begins with "korvex-release ".
std::vector<CommandLine> command_lines(const std::string& guide, const std::string& text) {
  // Reads the text line by line. Pending holds an indented command while its lines still end in a
  // backslash, and is empty otherwise, so its emptiness tells whether the current line starts
  // something new or continues a command.
  std::vector<CommandLine> found;
  std::string pending;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t first = line.find_first_not_of(' ');
    if (!pending.empty()) {
      // A continuation loses its indentation and is joined by one space. A blank line adds only
      // that space, which is no backslash, so it ends the command.
      pending += ' ' + (first == std::string::npos ? "" : line.substr(first));
    } else if (first != std::string::npos && first >= 4 &&
               line.compare(first, 15, "korvex-release ") == 0) {
      pending = line.substr(first);
    }
    if (!pending.empty()) {
      if (pending.back() == '\\') {
        pending.pop_back();  // continued on the next line
      } else {
        found.push_back({guide, pending});
        pending.clear();
      }
    }
    // Inline spans are sought on every line, whatever the state of pending. A span must close on
    // the line where it opens to be taken, and both backticks are left out of the text.
    for (std::size_t at = line.find("`korvex-release "); at != std::string::npos;
         at = line.find("`korvex-release ", at + 1)) {
      const std::size_t close = line.find('`', at + 1);
      if (close != std::string::npos) found.push_back({guide, line.substr(at + 1, close - at - 1)});
    }
  }
  return found;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> result;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
    // The last word has no space after it, so find gives npos and the minimum turns that into the
    // end of the text.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    result.push_back(text.substr(at, end - at));
    at = end;
  }
  return result;
}

// Looks for the option as a whole name: --ex does not match in "--exe FILE", because a letter
// follows it. A letter, digit or hyphen after a match sends the search on to the next occurrence.
bool lists_option(const std::string& help, const std::string& option) {
  for (std::size_t at = help.find(option); at != std::string::npos;
       at = help.find(option, at + 1)) {
    const std::size_t after = at + option.size();
    if (after == help.size() ||
        (!std::isalnum(static_cast<unsigned char>(help[after])) && help[after] != '-')) {
      return true;
    }
  }
  return false;
}

TEST(ReleaseToolDocs, CommandLinesInTheGuidesUseTheToolsOptions) {
  std::vector<CommandLine> lines;
  for (const char* guide : {"/README.md", "/docs/publishing.md", "/docs/integrating.md",
                            "/docs/contract.md", "/docs/building.md"}) {
    const auto text = test::read_file(test::host_path(std::string(KORVEX_SOURCE_DIR) + guide));
    ASSERT_TRUE(text.has_value()) << guide;
    for (CommandLine& line : command_lines(guide, *text)) lines.push_back(std::move(line));
  }
  // Guards against a scan that finds almost nothing, with which the option checks below would pass
  // without checking much.
  ASSERT_GE(lines.size(), 10u) << "the guides give fewer command lines than they do";
  std::map<std::string, std::string> help_of;
  std::set<std::string> commands;
  for (const CommandLine& line : lines) {
    SCOPED_TRACE(line.guide + ": " + line.text);
    const std::vector<std::string> parts = words(line.text);
    ASSERT_GE(parts.size(), 2u);
    const std::string& command = parts[1];
    if (command.starts_with("--") || command == "<command>") continue;  // the tool's own help
    // The tool is started once for each command and its help is kept. Both streams are stored, and
    // the entry is made even when the run fails, so an unknown command is reported once.
    if (!help_of.contains(command)) {
      const auto help =
          test::run_release_tool({platform::widen(command), L"--help"}, {.capture_output = true});
      EXPECT_EQ(help.exit_code, 0u) << "korvex-release has no command " << command;
      help_of[command] = help.standard_output + help.standard_error;
    }
    commands.insert(command);
    for (std::size_t i = 2; i < parts.size(); ++i) {
      std::string option = parts[i];
      if (!option.starts_with("--")) continue;
      // Cuts off what prose or an equals sign attaches: "--percent=25" and "--percent)," both
      // become "--percent". Without such a character the word stays whole.
      option = option.substr(0, option.find_first_of("=`),."));
      EXPECT_TRUE(lists_option(help_of[command], option))
          << "korvex-release " << command << " --help does not list " << option;
    }
  }
  // The publisher's whole path is in the guides.
  for (const char* command :
       {"keygen", "manifest", "check", "sign", "verify", "publish", "rollout", "key"}) {
    EXPECT_TRUE(commands.contains(command)) << "no guide gives korvex-release " << command;
  }
}

}  // namespace
}  // namespace korvex
