/*
 * Replaces the running process with the window program from the same folder.
 */
#include "app/cli/WindowLauncher.h"

#include <unistd.h>

#include <filesystem>
#include <string>

void StartWindowProgram(char** argv) {
  std::error_code error;
  // The link names the running binary itself, whatever argv[0] says.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  const std::string window = (self.parent_path() / WindowProgramName).string();
  argv[0] = const_cast<char*>(window.c_str());
  ::execv(window.c_str(), argv);
}
