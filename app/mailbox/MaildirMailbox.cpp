#include "app/mailbox/MaildirMailbox.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>

#include "app/mailbox/MailboxError.h"
#include "app/mailbox/MailboxFile.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSubfolders[] = {"new", "cur"};

// A message's id names its subfolder and file, nothing else: no way out of the Maildir.
bool IsMessageId(const std::string& id) {
  // Exactly one slash is allowed, so "cur/a" passes while "cur", "cur/a/b" and "cur/.." are
  // refused, the last by its leading dot.
  const std::size_t slash = id.find('/');
  if (slash == std::string::npos || id.find('/', slash + 1) != std::string::npos) return false;
  const std::string_view sub = std::string_view(id).substr(0, slash);
  const std::string_view name = std::string_view(id).substr(slash + 1);
  return (sub == "new" || sub == "cur") && !name.empty() && name.front() != '.';
}

// A Maildir name's unique part, which stays when a reader moves the message to cur/ or changes
// its flags (the part after ':').
std::string_view UniquePart(std::string_view name) { return name.substr(0, name.find(':')); }

void MakeFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw EMailboxError("Cannot make the folder " + folder.string() + ": " + error.message());
}

}  // namespace

TMaildirMailbox::TMaildirMailbox(const fs::path& folder) : folder_(folder) {
  std::error_code error;
  for (const char* sub : kSubfolders)
    if (!fs::is_directory(folder_ / sub, error))
      throw EMailboxError("The folder " + folder_.string() + " is no Maildir: it has no " + sub + "/ folder");
}

std::vector<std::string> TMaildirMailbox::MessageIds() {
  std::vector<std::string> ids;
  for (const char* sub : kSubfolders) {
    std::error_code error;
    std::vector<std::string> names;
    // The loop also stops when an increment fails, which is why the error is checked after it: a
    // half-read folder throws instead of passing for a short list.
    for (fs::directory_iterator it(folder_ / sub, error), end; !error && it != end; it.increment(error))
      if (it->is_regular_file() && !it->path().filename().string().starts_with('.'))
        names.push_back(std::string(sub) + "/" + it->path().filename().string());
    if (error) throw EMailboxError("Cannot read the folder " + (folder_ / sub).string() + ": " + error.message());
    std::ranges::sort(names);  // a Maildir name begins with its delivery time
    // Each subfolder is sorted by itself, so the messages of new/ come before those of cur/
    // whatever their times.
    ids.insert(ids.end(), names.begin(), names.end());
  }
  return ids;
}

fs::path TMaildirMailbox::MessagePath(const std::string& id) const {
  if (!IsMessageId(id)) throw EMailboxError("The Maildir " + folder_.string() + " has no message " + id);
  return folder_ / id;
}

// Where the message listed as `id`, and not there any more, is now ("sub/NAME"): a mail client may
// have moved it to cur/ or flagged it since, which renames it. The folders are read again only on
// such a miss, so the listed name costs nothing more.
std::optional<std::string> TMaildirMailbox::RenamedName(const std::string& id) {
  const std::string unique(UniquePart(std::string_view(id).substr(id.find('/') + 1)));
  std::error_code error;
  auto found = renamed_.find(unique);
  if (found == renamed_.end() || !fs::exists(folder_ / found->second, error)) {
    ReadNamesAgain();
    found = renamed_.find(unique);
  }
  if (found == renamed_.end() || found->second == id) return std::nullopt;
  return found->second;
}

void TMaildirMailbox::ReadNamesAgain() {
  renamed_.clear();
  std::error_code error;
  for (const char* sub : kSubfolders)
    for (fs::directory_iterator it(folder_ / sub, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      renamed_[std::string(UniquePart(name))] = std::string(sub) + "/" + name;
    }
}

std::optional<std::string> TMaildirMailbox::Fetch(const std::string& id) {
  if (std::optional<std::string> text = ReadMailboxFileIfThere(MessagePath(id))) return text;
  const std::optional<std::string> renamed = RenamedName(id);
  if (!renamed) return std::nullopt;
  return ReadMailboxFileIfThere(folder_ / *renamed);
}

void TMaildirMailbox::MakeProcessedFolder() {
  if (processedMade_) return;
  const fs::path processed = folder_ / ProcessedMaildirFolder;
  for (const char* sub : {"tmp", "new", "cur"}) MakeFolder(processed / sub);
  // Maildir++: a folder holds this file, so that delivery agents and readers take it for one.
  std::error_code error;
  if (!fs::exists(processed / "maildirfolder", error)) {
    const std::string marker = (processed / "maildirfolder").string();
    // Append mode creates the file without emptying one made in the meantime.
    if (std::FILE* file = std::fopen(marker.c_str(), "a")) std::fclose(file);
  }
  processedMade_ = true;
}

void TMaildirMailbox::PutAside(const std::string& id) {
  std::string name = id;
  fs::path from = MessagePath(id);
  MakeProcessedFolder();
  std::error_code error;
  fs::rename(from, folder_ / ProcessedMaildirFolder / name, error);
  if (error == std::errc::no_such_file_or_directory) {
    const std::optional<std::string> renamed = RenamedName(id);
    if (!renamed) return;  // another client deleted it or moved it out: nothing left to put aside
    name = *renamed;
    from = folder_ / name;
    fs::rename(from, folder_ / ProcessedMaildirFolder / name, error);
  }
  if (error) throw EMailboxError("Cannot move " + from.string() + " to " + std::string(ProcessedMaildirFolder) + ": " +
                                 error.message());
}
