#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "core/data_folder.h"
#include "core/linux/fd.h"
#include "core/linux/owner_check.h"
#include "core/text.h"

namespace kelvorn {
namespace {

namespace fs = std::filesystem;

// Whose an entry is, in the words of the refusals; empty when it is the
// user's.
std::string whoseIsIt(const struct stat& st) {
  if (st.st_uid != ::geteuid())
    return "belongs to another account (user ID " + std::to_string(st.st_uid) + ")";
  if (othersCouldWrite(st)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("can be changed by other accounts (mode ") + mode + ")";
  }
  return {};
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::expected<std::string, std::string> prepareDataFolder(const std::string& folder,
                                                          DataFolderUse use) {
  const fs::path dir = pathFromUtf8(folder);
  if (use == DataFolderUse::Run) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    // The user's alone from its creation. A failure is left for the first
    // file operation inside it to report, as before.
    (void)::mkdir(dir.c_str(), 0700);
  }
  // The folder itself may be a link the user made (a dotfiles checkout);
  // what it leads to is judged.
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return folder;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return folder;
  if (std::string whose = whoseIsIt(st); !whose.empty())
    return std::unexpected(folderRefusal(folder, whose));

  // The folder is the user's and no one else may change it: from here on
  // its entries change only by the user's hand.
  UniqueFd listFd(::dup(fd.get()));
  if (!listFd) return folder;
  std::unique_ptr<DIR, DirCloser> list(::fdopendir(listFd.get()));
  if (!list) return folder;
  listFd.release();
  std::vector<std::pair<std::string, mode_t>> narrow;
  while (const dirent* e = ::readdir(list.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat es {};
    if (::fstatat(fd.get(), e->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // A link is never followed when the program opens its files.
    if (S_ISLNK(es.st_mode)) continue;
    if (std::string whose = whoseIsIt(es); !whose.empty())
      return std::unexpected(fileRefusal(pathToUtf8(dir / e->d_name), whose));
    if (use != DataFolderUse::Run || !(es.st_mode & 077)) continue;
    if (S_ISREG(es.st_mode)) narrow.emplace_back(e->d_name, 0600);
    if (S_ISDIR(es.st_mode)) narrow.emplace_back(e->d_name, 0700);
  }
  // Only a folder found wholly the user's is changed.
  for (const auto& [name, mode] : narrow) (void)::fchmodat(fd.get(), name.c_str(), mode, 0);
  if (use == DataFolderUse::Run && (st.st_mode & 077)) (void)::fchmod(fd.get(), 0700);
  return folder;
}

}  // namespace kelvorn
