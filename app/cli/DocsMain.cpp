// corvane-docs, run by the build: writes the manual page or the bash completion, both made from the
// commands' option tables, to the file named.
#include <fstream>
#include <iostream>
#include <string_view>

#include "app/cli/BashCompletion.h"
#include "app/cli/ManPage.h"

int main(int argc, char** argv) {
  const std::string_view what = argc == 3 ? argv[1] : "";
  if (what != "man" && what != "bash-completion") {
    std::cerr << "Usage: corvane-docs man|bash-completion FILE\n";
    return 2;
  }
  std::ofstream file(argv[2], std::ios::binary);
  file << (what == "man" ? ManPage() : BashCompletion());
  file.close();
  if (!file) {
    std::cerr << "corvane-docs: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
