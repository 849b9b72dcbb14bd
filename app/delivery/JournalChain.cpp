#include "app/delivery/JournalChain.h"

#include "app/delivery/Sha256.h"

namespace {

// 16 hexadecimal digits: an edit matches by chance one time in 2^64, and the column stays short.
constexpr std::size_t kDigits = 16;

}  // namespace

const std::string& TJournalChain::Next(const std::vector<std::string_view>& fields) {
  TSha256 sha;
  sha.AddPiece(last_);
  for (const std::string_view field : fields) sha.AddPiece(field);
  last_ = sha.HexDigest().substr(0, kDigits);
  return last_;
}
