// What the C++ library of Debian's Emscripten (3.1.6) lacks of C++20 and the
// program uses: std::make_unique_for_overwrite, and std::to_chars and
// std::from_chars for double. The web build includes this header ahead of
// every source; once the library has them, the guards leave it empty.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>

namespace std {

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
template <class T>
requires is_unbounded_array_v<T> unique_ptr<T> make_unique_for_overwrite(size_t n) {
  return unique_ptr<T>(new remove_extent_t<T>[n]);
}
#endif

#if !defined(__cpp_lib_to_chars)
// Fixed notation with `precision` digits after the point, as printf's %.*f.
inline to_chars_result to_chars(char* first, char* last, double value, chars_format,
                                int precision) {
  const auto room = static_cast<size_t>(last - first);
  const int n = snprintf(nullptr, 0, "%.*f", precision, value);
  if (n < 0 || static_cast<size_t>(n) > room) return {last, errc::value_too_large};
  string text(static_cast<size_t>(n) + 1, '\0');
  snprintf(text.data(), text.size(), "%.*f", precision, value);
  memcpy(first, text.data(), static_cast<size_t>(n));
  return {first + n, errc{}};
}

// A decimal number at the very start of [first, last): no leading space or
// plus sign, no hexadecimal form.
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  const char* digits = first != last && *first == '-' ? first + 1 : first;
  if (digits == last || *digits == '+' || *digits == ' ' ||
      (last - digits > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')))
    return {first, errc::invalid_argument};
  const string text(first, last);
  char* end = nullptr;
  const double parsed = strtod(text.c_str(), &end);
  if (end == text.c_str()) return {first, errc::invalid_argument};
  value = parsed;
  return {first + (end - text.c_str()), errc{}};
}
#endif

}  // namespace std
