#pragma once
// The boundary strings of a written message. The header's Content-Type and the body's delimiter
// lines take them from here, so the two always agree.
#include <string_view>

// The outer boundary when an attachment carries a Content-ID (multipart/related).
inline constexpr std::string_view RelatedBoundary = "=_NextPart_2relrfksadvnqcorvw3nerasdf";
// The outer boundary otherwise (multipart/mixed, or multipart/alternative of text parts only).
inline constexpr std::string_view OuterBoundary = "=_NextPart_2rfkcorvsadvnqw3nerasdf";
// The boundary of the alternative block nested inside a message with attachments.
inline constexpr std::string_view AlternativeBoundary = "=_NextPart_2altrfkcorvsadvnqw3nerasdf";
