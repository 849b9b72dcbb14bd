#pragma once
// Where the command's login secret comes from: a file, the environment, or the terminal. Never
// from a command-line argument, which every user of the machine can read.
#include <ostream>
#include <string>
#include <string_view>

#include "app/input/Secret.h"

inline constexpr const char* PasswordVariable = "CORVANE_PASSWORD";

// The first line of the file at `path`, without its line end. Fails with Exception naming `what`
// ("password file") and the path when the file cannot be read or that line is empty.
Secret ReadSecretFile(const std::string& path, std::string_view what);

// The password for `user` at `server`: the first line of `passwordFile` when one is given, else
// CORVANE_PASSWORD when set, else, when `input` is a terminal, a line typed at a prompt on
// `prompt` with echo off. Fails with Exception when none of them gives one.
Secret ObtainPassword(const std::string& passwordFile, int input, std::ostream& prompt, std::string_view user,
                      std::string_view server);
