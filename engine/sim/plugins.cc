/*
 * Finds block plug-ins by S-function name in a list of directories, loads them and works out the
 * program's default plug-in directory. A name must pass isPluginName before it becomes part of a
 * path, and the first directory holding it wins. PluginLibraries::entry looks in its cache, then
 * finds, opens and caches the library; listPlugins uses it to ask each plug-in for its parameter
 * count.
 */
#include "engine/sim/plugins.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/sim/simulation.h"
#include "engine/sim/suggest.h"

namespace sfsim {

bool isPluginName(std::string_view name) {
  // "gain_2" passes, while "../x" and "a.b" fail on the dot or slash. The explicit ranges do not
  // depend on the locale.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string findPlugin(std::string_view name, const std::vector<std::string>& dirs) {
  // Checked before the file system is touched: a model file names plug-ins, and must
  // not be able to point the host at any other file.
  if (!isPluginName(name)) return {};
  for (const std::string& dir : dirs) {
    std::filesystem::path path = std::filesystem::path(dir) / (std::string(name) + ".so");
    std::error_code ec;
    // The error_code form does not throw on a missing or unreadable directory; the search moves on
    // to the next one.
    if (std::filesystem::is_regular_file(path, ec)) return path.string();
  }
  return {};
}

std::string pluginDirForExecutable(const std::filesystem::path& exe, std::string_view installed) {
  const std::filesystem::path bin = exe.parent_path();
  // For /opt/a/bin/prog and "../lib/p" this gives /opt/a/lib/p. If that is no directory, the
  // answer is /opt/a/bin/plugins, whether or not it exists.
  const std::filesystem::path installedDir = (bin / installed).lexically_normal();
  std::error_code ec;
  // An empty `installed` would make the path the program's own directory, which does exist, so it
  // is ruled out first.
  if (!installed.empty() && std::filesystem::is_directory(installedDir, ec))
    return installedDir.string();
  return (bin / "plugins").string();
}

ProgramPluginDir programPluginDir(const std::filesystem::path& exeLink) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink(exeLink, ec);
  if (ec) return {{}, "cannot read " + exeLink.string() + ": " + ec.message()};
  // A relative path would be read against the working directory: a plug-in directory the
  // program does not own.
  if (!exe.is_absolute())
    return {{}, exeLink.string() + " names no absolute path (" + exe.string() + ")"};
  return {pluginDirForExecutable(exe, SFSIM_PLUGIN_DIR_FROM_BIN), {}};
}

namespace {

// NAME -> path of NAME.so, the first directory holding a name winning.
std::map<std::string, std::string> pluginFiles(const std::vector<std::string>& dirs) {
  std::map<std::string, std::string> found;
  for (const std::string& dir : dirs) {
    std::error_code ec;
    // An error ends the scan of this directory but keeps the names already found.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::filesystem::path& path = it->path();
      std::string stem = path.stem().string();
      if (path.extension() != ".so" || !isPluginName(stem)) continue;
      // emplace leaves an existing entry alone, which is how the earlier directory wins.
      found.emplace(std::move(stem), path.string());
    }
  }
  return found;
}

}  // namespace

std::vector<std::string> pluginNames(const std::vector<std::string>& dirs) {
  std::vector<std::string> names;
  // The map iterates in key order, so the names come out sorted and without duplicates.
  for (const auto& [name, path] : pluginFiles(dirs)) names.push_back(name);
  return names;
}

std::vector<PluginInfo> listPlugins(const std::vector<std::string>& dirs, const HostHooks& hooks) {
  std::map<std::string, PluginInfo> found;
  for (const auto& [name, path] : pluginFiles(dirs))
    found.emplace(name, PluginInfo{name, path, -1});

  std::vector<PluginInfo> result;
  // Declared outside the loop, so each library stays loaded until after the block bound from it is
  // gone.
  detail::PluginLibraries libraries;
  DataTypeRegistry types;
  ssTiming timing{};
  const std::vector<mxArray*> noParams;
  for (auto& [name, info] : found) {
    std::string error;
    detail::MexFunctionFn entry = libraries.entry(name, dirs, error);
    // A plug-in that cannot be loaded is left out of the list, and its reason is dropped.
    if (entry == nullptr) continue;
    detail::BlockInstance block(name, name, types, timing, noParams);
    block.bind(entry);
    SimStruct* S = block.S();
    if (S->callbacks.mdlInitializeSizes != nullptr) {
      // Without its parameters a block declares its count and gives up at once.
      S->callbacks.mdlInitializeSizes(S);
      std::string ignored;
      // Called for its effect on the hooks, which may have arrays to reclaim; an error is expected
      // here and its text is ignored.
      detail::callbackFailed(S, hooks, ignored);
      info.numParams = S->numSFcnParams;
    }
    result.push_back(std::move(info));
  }
  return result;
}

namespace detail {

PluginLibraries::~PluginLibraries() {
  // Entry pointers handed out earlier dangle after this, so blocks bound from them must be
  // destroyed first.
  for (auto& [name, library] : loaded_) dlclose(library.handle);
}

MexFunctionFn PluginLibraries::entry(const std::string& name, const std::vector<std::string>& dirs,
                                     std::string& error) {
  // The cache goes by name alone: once loaded, a name keeps its library even if a later call
  // passes other directories.
  if (auto it = loaded_.find(name); it != loaded_.end()) return it->second.entry;
  // findPlugin answers empty for a bad name as well as a missing file; testing here gives each its
  // own message.
  if (!isPluginName(name)) {
    error = "'" + name + "' is not a valid S-function name";
    return nullptr;
  }
  std::string path = findPlugin(name, dirs);
  if (path.empty()) {
    error = "no plug-in " + name + ".so in ";
    if (dirs.empty()) error += "any plug-in directory (none given)";
    for (std::size_t i = 0; i < dirs.size(); ++i) error += (i ? ", " : "") + dirs[i];
    error += didYouMean(name, pluginNames(dirs));
    return nullptr;
  }
  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a callback.
  // RTLD_LOCAL keeps one plug-in's symbols from resolving another's, as they all export
  // mexFunction.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = "cannot load " + path + ": " + (reason ? reason : "unknown reason");
    return nullptr;
  }
  auto fn = reinterpret_cast<MexFunctionFn>(dlsym(handle, "mexFunction"));
  if (fn == nullptr) {
    // Not in loaded_ yet, so the destructor would not close it.
    dlclose(handle);
    error = path + " does not export mexFunction";
    return nullptr;
  }
  loaded_.emplace(name, Library{handle, fn});
  return fn;
}

}  // namespace detail
}  // namespace sfsim
