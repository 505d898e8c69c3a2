// Starting other programs safely. Every argument reaches the child as exactly
// one argument, whatever it holds (blanks, quotes, backslashes, a leading
// dash, shell characters): on Linux the argument vector is handed to the
// kernel as it is, on Windows the command line is quoted so that the child's
// CommandLineToArgvW rebuilds the same vector. No child ever runs through a
// shell (sh, cmd.exe or a batch file).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorn {

// A started child process. Destroying it without wait() lets the child run
// on independently (its handle is released, or on Linux it is reaped in the
// background so it never lingers as a zombie).
class Child {
 public:
  struct Impl;
  explicit Child(std::unique_ptr<Impl> impl);
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  ~Child();

  // Blocks until the child has ended; returns its exit code.
  int wait();
  std::int64_t pid() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// What a program that ran to its end left behind.
struct RunResult {
  int exitCode = 0;
  std::string output;  // standard output and standard error, in writing order
};

// Starts program (a full path, or on Linux also a name looked up on PATH)
// with args; does not wait. The error is a short sentence for the user.
std::expected<Child, std::string> startProgram(const std::string& program,
                                               const std::vector<std::string>& args);

// Starts program as startProgram does, with its standard input the null
// device and its standard output and standard error (and those of every
// process it starts in turn) kept in the file log, emptied first (never
// through a link; the user's alone), up to limit bytes; what comes after is
// read and dropped. When log cannot be made the output is dropped: it never
// reaches this program's own streams.
std::expected<Child, std::string> startProgramLogged(const std::string& program,
                                                     const std::vector<std::string>& args,
                                                     const std::filesystem::path& log,
                                                     std::size_t limit);

// Runs program with args and waits for it, with its standard output and
// standard error captured together through one pipe. On Windows the child
// gets a hidden window and CREATE_NO_WINDOW, so no console flashes up.
std::expected<RunResult, std::string> runCaptured(const std::string& program,
                                                  const std::vector<std::string>& args);

// The full path of a program in the Windows system folder ("taskkill.exe")
// or the Windows folder ("explorer.exe"), so that a program planted in the
// working or application folder can never run instead. On Linux: the first
// match of name on PATH, empty when none.
std::string systemProgram(std::string_view name);
std::string windowsFolderProgram(std::string_view name);

// Linux: the first executable file called name in the folders of PATH, or
// empty text.
std::string findOnPath(std::string_view name);

// One argument quoted for a Windows command line so that CommandLineToArgvW
// (and the C runtime's argv parser) give back exactly the same text: left
// as it is when it has no blank, tab, newline or double quote; otherwise in
// double quotes, with each double quote escaped by a backslash and every run
// of backslashes doubled where it precedes a double quote or the closing
// quote.
std::string quoteWindowsArg(std::string_view arg);

// The whole command line: the program in double quotes (the first element is
// read by different rules and never holds a double quote), then each argument
// quoted as above, separated by single blanks.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace kelvorn
