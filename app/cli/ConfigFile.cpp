/*
 * Reads the configuration file by turning its lines into command-line arguments and passing these
 * to ReadOptions, the parser the command line uses too. ConfigArguments splits and numbers the
 * lines, AddSetting checks each one, and WithCommandLine then lays the command line's options over
 * the result. The first bad line ends the reading with a UsageError.
 */
#include "app/cli/ConfigFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/cli/OptionReader.h"
#include "app/cli/OptionTable.h"
#include "app/cli/UsageError.h"
#include "platform/PlatformMessages.h"
#include "platform/TextUtils.h"

namespace {

bool NamesAPassword(std::string_view name) {
  const std::string lower = LowerCaseAscii(name);
  const bool secret = lower.find("password") != std::string::npos || lower.find("token") != std::string::npos ||
                      lower.find("secret") != std::string::npos;
  // An option that names a file holding the secret, such as --password-file, is allowed.
  return secret && !lower.ends_with("-file");
}

// One setting line, already trimmed and neither blank nor a comment.
void AddSetting(std::string_view line, std::string_view path, std::size_t number, std::vector<std::string>& args) {
  // Splits at the first "=", so a value may hold more of them: "subject = a=b" gives "a=b".
  // Without one, the whole line is the name.
  const std::size_t equals = line.find('=');
  std::string name = Trim(line.substr(0, equals));
  const std::string where = std::to_string(number);
  if (!name.starts_with("--")) name.insert(0, "--");
  // Checked before the lookup, so a password gets its own message even when no such option exists.
  // The message shows the path and line, not the value.
  if (NamesAPassword(name)) throw UsageError(Format(SConfigPassword, {path, where}));
  const CommandOption* option = FindOption(name);
  // --config is refused here, so one file cannot name another.
  if (option == nullptr || name == "--config") throw UsageError(Format(SConfigUnknown, {path, where, name}));
  args.push_back(name);
  if (!option->TakesValue()) {
    if (equals != std::string_view::npos) throw UsageError(Format(SConfigFlagValue, {path, where, name}));
    return;
  }
  if (equals == std::string_view::npos) throw UsageError(Format(SConfigNoValue, {path, where, name}));
  args.push_back(Trim(line.substr(equals + 1)));
}

}  // namespace

std::vector<std::string> ConfigArguments(std::string_view text, std::string_view path) {
  std::vector<std::string> args;
  std::size_t number = 0;
  // Blank lines and comments are counted too, so the numbers in messages match the file. The <=
  // lets the loop reach an empty last line; after that, start is past the end.
  for (std::size_t start = 0; start <= text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && !line.starts_with('#')) AddSetting(line, path, number + 1, args);
  }
  return args;
}

std::optional<std::string> DefaultConfigPath() {
  // A variable set to an empty string counts as not set.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0')
    return std::string(config) + "/corvane/corvane.conf";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::string(home) + "/.config/corvane/corvane.conf";
  return std::nullopt;
}

std::optional<std::map<std::string, std::string>> ReadConfigFile(const std::string& path, bool mustExist) {
  std::error_code ignored;
  if (!mustExist && !std::filesystem::exists(path, ignored)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  // Opening a directory as a stream can succeed on some platforms, so it is ruled out separately.
  if (!file || std::filesystem::is_directory(path, ignored)) throw UsageError(Format(SFOpenError, {path}));
  std::ostringstream text;
  text << file.rdbuf();
  return ReadOptions(ConfigArguments(text.str(), path));
}

std::map<std::string, std::string> WithCommandLine(std::map<std::string, std::string> fromFile,
                                                   const std::map<std::string, std::string>& fromCommandLine) {
  // Replaces the whole value; options found in the file alone stay.
  for (const auto& [name, value] : fromCommandLine) fromFile[name] = value;
  return fromFile;
}
