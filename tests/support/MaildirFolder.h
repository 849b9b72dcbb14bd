#pragma once
// A Maildir for a test: its new/, cur/ and tmp/ folders, and the messages put into them.
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// Makes `maildir` with its three folders and writes each of `messages` (a path under it, such as
// "new/1.eml", and its text); returns `maildir`.
inline std::filesystem::path MakeMaildir(const std::filesystem::path& maildir,
                                         const std::vector<std::pair<std::string, std::string>>& messages = {}) {
  for (const char* sub : {"new", "cur", "tmp"}) std::filesystem::create_directories(maildir / sub);
  for (const auto& [path, text] : messages) std::ofstream(maildir / path, std::ios::binary) << text;
  return maildir;
}
