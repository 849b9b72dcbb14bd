// The process-wide coder registry and its filling at start-up. The look-up scans in this order.
#include "coders/IdCoder.h"
#include "coders/IdCoder3To4.h"
#include "coders/IdCoderText.h"

namespace {

std::unique_ptr<TIdCoderCollection> FilledRegistry() {
  auto registry = std::make_unique<TIdCoderCollection>();
  // The pass-through coder catches every look-up that finds nothing better.
  registry->RegisterCoderEntry(CoderClassOf<TIdCoder>, EncoderDirection, 0, "application/octet-stream", "");
  registry->RegisterCoderEntry(CoderClassOf<TIdCoder>, DecoderDirection, 0, "application/octet-stream", "");
  registry->RegisterCoderEntry(CoderClassOf<TIdQuotedPrintableEncoder>, EncoderDirection, 8, "", "quoted-printable");
  registry->RegisterCoderEntry(CoderClassOf<TIdBase64Encoder>, EncoderDirection, 8, "", "base64");
  // Nothing to undo for the identity encodings. Coders that Corvane does not build (the base64 and
  // quoted-printable decoders, uuencode, xxencode, the whole-message decoder) have no rows.
  registry->RegisterCoderEntry(CoderClassOf<TIdCoder>, DecoderDirection, 0, "", "7bit");
  registry->RegisterCoderEntry(CoderClassOf<TIdCoder>, DecoderDirection, 0, "", "8bit");
  registry->RegisterCoderEntry(CoderClassOf<TIdCoder>, DecoderDirection, 0, "", "binary");
  return registry;
}

// Filled at start-up, so that it is complete before the first mail is written.
[[maybe_unused]] const TIdCoderCollection& registryAtStartUp = CoderRegistry();

}  // namespace

const TIdCoderCollection& CoderRegistry() {
  static const std::unique_ptr<TIdCoderCollection> registry = FilledRegistry();
  return *registry;
}
