#pragma once
// `corvane` without a command opens the window, which is a program of its own (corvane-window,
// installed beside this one), so that the command never maps a Qt library.

// Replaces this process with the window program beside the running one, passing `argv` on.
// Returns only when it cannot be started, with errno set.
void StartWindowProgram(char** argv);

inline constexpr const char* WindowProgramName = "corvane-window";
