/*
 * Handles command lines that name no known command, and requests for help. WhatToType tries a
 * similar command name first, then a model file, then falls back to listing the commands. The
 * other arguments go through ShellWord, so the suggested line can be typed into a shell as it
 * stands. Errors return kBadInput, while help that was found goes to standard output and returns
 * kSuccess.
 */
#include "tools/help_command.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include "engine/sim/suggest.h"
#include "tools/cli.h"

namespace sfsim::cli {
namespace {

bool EndsWithJson(const std::string& word) {
  // The size test also keeps the substr offset from wrapping below zero. A bare ".json" is
  // refused, while "a.JSON" passes.
  if (word.size() <= 5) return false;
  std::string tail = word.substr(word.size() - 5);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".json";
}

bool LooksLikeAModel(const std::string& word) {
  std::error_code ec;
  // With the error_code overload, a path that cannot be examined counts as no file instead of
  // throwing.
  return EndsWithJson(word) || std::filesystem::is_regular_file(word, ec);
}

std::string Joined(const std::vector<std::string>& words, const std::string& separator,
                   std::string (*each)(const std::string&)) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : separator) + each(w);
  return text;
}

std::string Same(const std::string& word) {
  return word;
}

}  // namespace

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  // The empty filter selects all added subcommands; the overload without an argument returns those
  // parsed.
  for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
  return names;
}

std::string ShellWord(const std::string& word) {
  // An empty word must be quoted, or the shell would drop the argument.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("_-+=.,:/@%").find(static_cast<char>(c)) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  // A quote cannot be escaped inside single quotes, so the text is closed, an escaped quote added
  // and the text reopened: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int WhatToType(const std::vector<std::string>& commands, const std::vector<std::string>& args) {
  // The caller must pass at least one argument, since front() of an empty vector is undefined.
  const std::string& word = args.front();
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  const std::string tail = rest.empty() ? "" : " " + Joined(rest, " ", ShellWord);
  if (const std::optional<std::string> meant = closestName(word, commands)) {
    Error("unknown command '" + word + "'; did you mean: sfsim " + *meant + tail);
  } else if (LooksLikeAModel(word)) {
    Error("'" + word + "' is not a command; did you mean: sfsim run " + ShellWord(word) + tail);
  } else {
    Error("unknown command '" + word + "'; the commands are " + Joined(commands, ", ", Same) +
          " (see sfsim help)");
  }
  return kBadInput;
}

int Usage() {
  Error(
      "a command is required, for example:\n"
      "  sfsim run MODEL.json -o out.mat     run a model, write the workspace\n"
      "  sfsim check MODEL.json              compile only: ports, sample times, order\n"
      "  sfsim blocks [NAME]                 the blocks there are, or one block's reference\n"
      "  sfsim help [COMMAND]                every command and option, or one command's");
  return kBadInput;
}

int Help(const CLI::App& app, const std::string& topic) {
  if (topic.empty()) {
    // Every command with its options. Not app.help(): once `help` itself is parsed, that
    // would describe the `help` command.
    std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::All);
    return kSuccess;
  }
  const std::vector<std::string> commands = CommandNames(app);
  // The topic is checked first because get_subcommand throws on an unknown name.
  if (std::find(commands.begin(), commands.end(), topic) == commands.end()) {
    Error("help " + topic + ": no such command" + didYouMean(topic, commands));
    return kBadInput;
  }
  std::cout << app.get_subcommand(topic)->help();
  return kSuccess;
}

}  // namespace sfsim::cli
