#pragma once
// For targets whose code under test changes the working directory while an input runs (the send
// run enters the page's folder): libFuzzer writes a crash or time-out input to a path relative to
// the working directory of that moment, so a relative artifact prefix would put it in the page's
// folder, or nowhere. This makes the artifact paths absolute before libFuzzer reads its flags
// (the prefix defaults to the folder the run started in, as libFuzzer's own "./" means).
// Include it in exactly one source of a target: it defines the target's LLVMFuzzerInitialize.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// `argument` with a relative path after `flag` made absolute against `folder` (ending in "/").
inline std::string AbsoluteFlag(std::string argument, std::string_view flag, const std::string& folder) {
  if (argument.starts_with(flag) && !std::string_view(argument).substr(flag.size()).starts_with('/'))
    argument.insert(flag.size(), folder);
  return argument;
}

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  const std::string folder = std::filesystem::current_path().string() + "/";
  bool prefixGiven = false;
  for (int i = 0; i < *argc; ++i) {
    std::string argument = (*argv)[i];
    prefixGiven = prefixGiven || argument.starts_with("-artifact_prefix=");
    argument = fuzz::AbsoluteFlag(std::move(argument), "-artifact_prefix=", folder);
    arguments.push_back(fuzz::AbsoluteFlag(std::move(argument), "-exact_artifact_path=", folder));
  }
  // Right behind the program name: flags after -ignore_remaining_args=1 would not be read.
  if (!prefixGiven) arguments.insert(arguments.begin() + 1, "-artifact_prefix=" + folder);
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(arguments.size());
  *argv = pointers.data();
  return 0;
}
