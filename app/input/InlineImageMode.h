#pragma once
// The two ways a page's images become mail parts: the classic line rules (InlineImages.h), the
// default, or the HTML-aware rewriting (HtmlImages.h).
enum class InlineImageMode { Classic, Html };
