// Fixed text fields, as the stored records and the toolkit's windows hold
// them: a character array whose text ends at its first zero.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace orb {

// Copies `s` into `field`, cut so that the terminating zero always fits.
inline void set_text(std::span<char> field, std::string_view s) {
  if (field.empty()) return;
  const std::size_t n = std::min(s.size(), field.size() - 1);
  std::copy_n(s.begin(), n, field.begin());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), '\0');
}

// The text of a fixed field, up to its terminating zero.
inline std::string_view text_of(std::span<const char> field) {
  const auto end = std::find(field.begin(), field.end(), '\0');
  return {field.data(), static_cast<std::size_t>(end - field.begin())};
}

}  // namespace orb
