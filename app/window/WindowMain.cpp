// The window program, started by `corvane` without a command (or directly).
#include "app/window/corvane_u.h"

int main(int argc, char** argv) { return RunWindow(argc, argv); }
