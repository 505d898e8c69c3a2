// Whose a file or folder is, by its status: the one rule by which the
// instance file and the data folder are judged.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

namespace kelvorn {

// Whether another account could have written what st describes: not this
// user's, or writable by others (by its group only where that group is the
// user's own primary group, as a umask of 002 leaves it).
inline bool othersCouldWrite(const struct stat& st) {
  if (st.st_uid != ::geteuid()) return true;
  if (st.st_mode & S_IWOTH) return true;
  return (st.st_mode & S_IWGRP) && st.st_gid != ::getegid();
}

}  // namespace kelvorn
