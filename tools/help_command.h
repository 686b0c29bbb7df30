// What sfsim says to a user who has not typed a command it knows: the usage, "did you
// mean", and `sfsim help [COMMAND]`.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace sfsim::cli {

// The names of the commands of `app`, in the order they were added.
std::vector<std::string> CommandNames(const CLI::App& app);

// `word` as a shell reads it back: itself when it holds nothing the shell would
// interpret, else in single quotes.
std::string ShellWord(const std::string& word);

// `sfsim WORD ARGS...` where WORD is none of `commands`: says on standard error what the
// user most likely meant to type (a model file to run, a misspelt command) and returns
// the usage error status.
int WhatToType(const std::vector<std::string>& commands, const std::vector<std::string>& args);

// `sfsim` alone: a few commands to start with, on standard error; the usage error status.
int Usage();

// `sfsim help [TOPIC]`: the whole help, or one command's, on standard output.
int Help(const CLI::App& app, const std::string& topic);

}  // namespace sfsim::cli
