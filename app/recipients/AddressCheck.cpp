/*
 * Splits at the last "@", then looks through the whole address for control bytes.
 */
#include "app/recipients/AddressCheck.h"

#include <algorithm>

bool CanBeAddress(std::string_view address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  return std::none_of(address.begin(), address.end(), [](char c) {
    // Where char is signed, UTF-8 bytes would otherwise compare below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}
