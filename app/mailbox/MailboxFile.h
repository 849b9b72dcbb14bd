#pragma once
// A local mailbox's file read whole.
#include <filesystem>
#include <optional>
#include <string>

// Fails with EMailboxError naming the file and why.
std::string ReadMailboxFile(const std::filesystem::path& path);
// The same, but nothing when there is no such file.
std::optional<std::string> ReadMailboxFileIfThere(const std::filesystem::path& path);
