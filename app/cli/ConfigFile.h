#pragma once
// The configuration file: the defaults a sender sets once for every run, under the option names of
// the command line. One setting a line, `name = value` or a flag's `name` alone (the name with or
// without its "--"); blank lines and lines starting with "#" say nothing. A password is never kept
// there: the login's secrets come from their own files, the environment or the prompt.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view SConfigUnknown = "%s line %s: '%s' is no option of corvane send";
inline constexpr std::string_view SConfigPassword =
    "%s line %s: a password is never kept in the configuration file; give it with --password-file, "
    "CORVANE_PASSWORD or at the prompt";
inline constexpr std::string_view SConfigFlagValue = "%s line %s: %s takes no value";
inline constexpr std::string_view SConfigNoValue = "%s line %s: %s needs a value";

// The settings of the file's text as command-line arguments ("--from", "a@b.test", "--message-id").
// `path` names the file in the failures (UsageError): an option the command does not know, a
// password, a flag given a value, an option without one.
std::vector<std::string> ConfigArguments(std::string_view text, std::string_view path);

// The file read when --config is not given: $XDG_CONFIG_HOME/corvane/corvane.conf, else
// $HOME/.config/corvane/corvane.conf; none when neither variable is set.
std::optional<std::string> DefaultConfigPath();

// The options of the file at `path` (ReadOptions' map), or none when `path` is the default one and
// does not exist; a --config file that cannot be read fails ("Cannot open file ...").
std::optional<std::map<std::string, std::string>> ReadConfigFile(const std::string& path, bool mustExist);

// The file's options with the command line's over them: an option given on the command line keeps
// only its values from there (a repeatable one too).
std::map<std::string, std::string> WithCommandLine(std::map<std::string, std::string> fromFile,
                                                   const std::map<std::string, std::string>& fromCommandLine);
