#include "project/project.h"

#include <array>
#include <optional>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "project/file_read.h"
#include "project/project_files.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

// A folder full of files (a download folder as a working folder) is looked
// through only this far for its *.csproj and *.sln files.
constexpr int kFolderEntryLimit = 2000;

// What one folder says about the project.
struct FolderAnswer {
  enum { Nothing, Named, Unnamed } what = Nothing;
  std::string name;
};

using Reader = std::optional<std::string> (*)(std::string_view);

FolderAnswer lookIn(const fs::path& folder, std::optional<std::uint32_t> ownerUid) {
  static constexpr std::array<std::pair<const char*, Reader>, 5> kFiles = {{
      {"package.json", packageJsonName},
      {"pyproject.toml", pyprojectName},
      {"Cargo.toml", cargoName},
      {"go.mod", goModule},
      {"pom.xml", pomArtifactId},
  }};
  for (const auto& [file, read] : kFiles) {
    const ProjectFile found = readProjectFile(folder / file, kProjectFileLimit, ownerUid);
    if (found.kind == ProjectFile::Kind::None) continue;
    // The nearest project file decides, even when it gives no name: a
    // larger project above it is not this process's project.
    std::optional<std::string> name =
        found.kind == ProjectFile::Kind::Text ? read(found.text) : std::nullopt;
    if (!name) return {FolderAnswer::Unnamed, {}};
    return {FolderAnswer::Named, validUtf8(*name)};
  }
  // .NET projects are named by their file: one project file, else one
  // solution file.
  std::string csproj, sln;
  int csprojs = 0, slns = 0, seen = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end && seen < kFolderEntryLimit;
       it.increment(ec), ++seen) {
    const fs::path& p = it->path();
    const std::string ext = asciiLower(pathToUtf8(p.extension()));
    if (ext != ".csproj" && ext != ".sln") continue;
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc)) continue;
    (ext == ".csproj" ? csproj : sln) = pathToUtf8(p.stem());
    ++(ext == ".csproj" ? csprojs : slns);
  }
  if (csprojs == 1) return {FolderAnswer::Named, csproj};
  if (csprojs == 0 && slns == 1) return {FolderAnswer::Named, sln};
  return {};
}

fs::path folderPath(const std::string& utf8) {
  fs::path p = pathFromUtf8(utf8).lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

bool samePlace(const fs::path& a, const fs::path& b) {
  // Windows compares names without regard to letter case; on Linux two
  // folders that differ only in case are never a process's folder and the
  // home folder at once.
  return asciiLower(pathToUtf8(a)) == asciiLower(pathToUtf8(b));
}

}  // namespace

std::string projectName(const std::string& cwd, std::string_view program, const std::string& home,
                        std::optional<std::uint32_t> ownerUid) {
  if (cwd.empty()) return {};
  const fs::path start = folderPath(cwd);
  if (!start.is_absolute()) return {};
  const fs::path homePath = home.empty() ? fs::path() : folderPath(home);
  const auto outside = [&](const fs::path& p) {
    return !p.has_relative_path() || (!homePath.empty() && samePlace(p, homePath));
  };
  fs::path at = start;
  for (int level = 0; level < kProjectLevels && !outside(at); ++level) {
    FolderAnswer found = lookIn(at, ownerUid);
    if (found.what == FolderAnswer::Named) return found.name;
    // A project file that names nothing (malformed, too large, or without
    // the name) leaves the project unnamed: guessing from the folder
    // would name a project the file says otherwise about.
    if (found.what == FolderAnswer::Unnamed) return {};
    at = at.parent_path();
  }
  if (!isRuntime(program) || outside(start)) return {};
  return validUtf8(pathToUtf8(start.filename()));
}

bool isRuntime(std::string_view program) {
  std::string name = asciiLower(program);
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  // Versioned names: python3.11, php8.2, ruby3.1, node-18.
  while (!name.empty() &&
         std::string_view("0123456789.-").find(name.back()) != std::string_view::npos)
    name.pop_back();
  // The windowed variants: pythonw, javaw.
  if (name == "pythonw" || name == "javaw") name.pop_back();
  static constexpr std::array<std::string_view, 9> kRuntimes = {
      "node", "nodejs", "python", "java", "dotnet", "ruby", "php", "deno", "bun"};
  for (std::string_view r : kRuntimes)
    if (name == r) return true;
  return false;
}

namespace {

// Splits a command line the way Windows programs do: white space between
// arguments, double quotes around one with spaces, backslashes literal
// except before a double quote. The joined Linux form reads the same.
std::vector<std::string> splitArguments(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      const char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t n = 0;
        for (; i < line.size() && line[i] == '\\'; ++i) ++n;
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          // An odd count escapes the quote; an even one leaves it to open
          // or close a quoted part on the next round.
          if (n % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
      } else {
        arg += c;
      }
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace

std::string scriptName(std::string_view commandLine) {
  const std::vector<std::string> args = splitArguments(commandLine);
  // Options whose value is the next argument, not the script.
  static constexpr std::array<std::string_view, 9> kWithValue = {
      "-r", "--require", "--import", "--loader", "-cp", "-classpath", "--class-path", "-W", "-X"};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-c" || a == "-e" || a == "--eval" || a == "-p" || a == "--print") return {};
    if (a == "-m") return i + 1 < args.size() ? validUtf8(args[i + 1]) : std::string();
    if (a.starts_with('-')) {
      for (std::string_view v : kWithValue)
        if (a == v) ++i;
      continue;
    }
    std::string_view base = a;
    if (const std::size_t cut = base.find_last_of("/\\"); cut != std::string_view::npos)
      base.remove_prefix(cut + 1);
    if (const std::size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0)
      base = base.substr(0, dot);
    return validUtf8(base);
  }
  return {};
}

}  // namespace kelvorn
