#pragma once
// A local mailbox's file read whole.
#include <filesystem>
#include <string>

// Fails with EMailboxError naming the file and why.
std::string ReadMailboxFile(const std::filesystem::path& path);
