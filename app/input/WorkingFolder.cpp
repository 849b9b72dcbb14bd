/*
 * Moves the whole process, not just one thread, into a folder for the object's lifetime; an empty
 * name changes nothing.
 */
#include "app/input/WorkingFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/Exception.h"
#include "platform/PlatformMessages.h"

TWorkingFolder::TWorkingFolder(const std::string& folder) {
  if (folder.empty()) return;
  // An open descriptor still leads back if the old folder is renamed meanwhile, which a saved path
  // would not.
  previous_ = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (previous_ < 0 || ::chdir(folder.c_str()) != 0) {
    if (previous_ >= 0) ::close(previous_);
    previous_ = -1;
    throw Exception(Format(SFolderError, {folder}));
  }
}

TWorkingFolder::~TWorkingFolder() {
  if (previous_ < 0) return;
  [[maybe_unused]] const int ignored = ::fchdir(previous_);  // nothing sensible is left to do if it fails
  ::close(previous_);
}
