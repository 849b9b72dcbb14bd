#pragma once
// The subject, the sender and the page before a run: characters their code page cannot hold
// stop it, named, unless the operator asked to send them as "?".
struct SendRunInput;

inline constexpr char ReplaceUnmappableOption[] = "--replace-unmappable";

// Fails with Exception naming each field and its characters; with `replace`, changes them to "?".
void KeepToTheCodePages(SendRunInput& input, bool replace);
