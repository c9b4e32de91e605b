#pragma once
// ASCII text for characters an output charset cannot hold, sorted by code
// point (generated: scripts/gen_translit_table.py).
#include <cstddef>

namespace vesmira {

struct TranslitEntry {
  char32_t code_point;
  const char* text;  // at most four ASCII characters; may be empty
};

extern const TranslitEntry kTranslitTable[];
extern const std::size_t kTranslitCount;

// The text for `cp`, or null when the table has none.
const char* TranslitText(char32_t cp);

}  // namespace vesmira
