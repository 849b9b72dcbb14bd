#pragma once
// A page parsed by gumbo, an HTML5 parser, freed with its parse.
#include <gumbo.h>

#include <memory>
#include <string>
#include <string_view>

using HtmlDocument = std::unique_ptr<GumboOutput, void (*)(GumboOutput*)>;

// Parses UTF-8 HTML; the text must outlive the document, whose original-text pieces point into it.
inline HtmlDocument ParseHtml(const std::string& html) {
  return HtmlDocument(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()),
                      [](GumboOutput* output) { gumbo_destroy_output(&kGumboDefaultOptions, output); });
}

inline std::string_view Piece(const GumboStringPiece& piece) { return {piece.data, piece.length}; }
