// The project behind a process: the rows of four "node" processes read
// "node · shop-api", "node · admin-ui" and so on. The name comes from the
// nearest project file at or above the working folder; a runtime with no
// project file gets its folder's name, any other program nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvorn {

// How far up the search goes: the working folder and the five above it.
// Deeper than that a project file belongs to something larger (a home
// folder full of checkouts, a shared drive).
inline constexpr int kProjectLevels = 6;
// Project files larger than this are not read: a project's own file is a
// few kilobytes, and anything far bigger gives no name.
inline constexpr std::size_t kProjectFileLimit = 64 * 1024;

// The project of a process working in folder cwd (UTF-8, absolute), run by
// program (its file name as rows show it). The search stops below home
// (the user's home folder, never read: a package.json left there by a
// global install names no project) and below the root. Empty when there is
// none, when the nearest project file is malformed, too large or names no
// project (a runtime then gets no folder name either), and for folders
// that cannot be read. Each file is read as project/file_read.h says:
// ownerUid is the account the process runs as, whose files alone may name
// its project on Linux; a file that may not be read is passed over as if
// it were missing.
std::string projectName(const std::string& cwd, std::string_view program, const std::string& home,
                        std::optional<std::uint32_t> ownerUid);

// Whether the program runs other people's code from a script or a folder:
// node, python (python3, python3.11, pythonw), java, dotnet, ruby, php,
// deno, bun; with or without ".exe", in any letter case.
bool isRuntime(std::string_view program);

// The script a runtime's command line runs, as its file name without the
// extension: "node /usr/lib/node_modules/nodemon/bin/nodemon.js" gives
// "nodemon", "python -m uvicorn app:app" gives "uvicorn", "java -jar
// app.jar" gives "app". Empty when the line names none (a bare "node", a
// "-c"/"-e" program text). The line is one text in either platform's
// quoting (sockets/details.h joinArguments, or Windows' own).
std::string scriptName(std::string_view commandLine);

}  // namespace kelvorn
