#pragma once
// The pre-flight check of a recipient address: whether it can be an address at all. A fuller
// check can take its place behind the same signature.
#include <string_view>

inline constexpr std::string_view SNotAnAddress = "not an e-mail address";

// False for text without "@", with an empty local part or domain, or holding a control character
// (below 0x20, or DEL). The last "@" separates, so a quoted local part may hold one.
bool CanBeAddress(std::string_view address);
