/*
 * Turns plain bytes into their stored form and back. The whole-block functions size a buffer and
 * leave the work to the pointer versions, which move runs between line feeds in one go. Decoding
 * may go chunk by chunk: pending_cr carries a trailing carriage return over, and the caller adds
 * it when the input ends.
 */
#include "platform/dosfile.h"

#include <cstring>

namespace orb {

// Copies runs between line feeds whole: most bytes of a record are no 0x0A.
std::uint8_t* dos_encode_to(std::uint8_t* out, std::span<const std::uint8_t> data) {
  const std::uint8_t* at = data.data();
  const std::uint8_t* const end = at + data.size();
  while (at < end) {
    const auto* feed = static_cast<const std::uint8_t*>(
        std::memchr(at, kLineFeed, static_cast<std::size_t>(end - at)));
    const std::uint8_t* run_end = feed ? feed : end;
    std::memcpy(out, at, static_cast<std::size_t>(run_end - at));
    out += run_end - at;
    if (!feed) break;
    *out++ = kCarriageReturn;
    *out++ = kLineFeed;
    at = feed + 1;
  }
  return out;
}

Bytes dos_encode(std::span<const std::uint8_t> data) {
  // Room for the worst case, all line feeds; 41 0A needs only three of its four bytes.
  Bytes stored(2 * data.size());
  stored.resize(static_cast<std::size_t>(dos_encode_to(stored.data(), data) - stored.data()));
  return stored;
}

std::uint8_t* dos_decode_chunk(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* end,
                               bool& pending_cr) {
  if (in == end) return out;
  if (pending_cr && *in != kLineFeed) *out++ = kCarriageReturn;
  pending_cr = end[-1] == kCarriageReturn;
  if (pending_cr) --end;
  auto keep = [&out](const std::uint8_t* from, const std::uint8_t* to) {
    if (out != from) std::memmove(out, from, static_cast<std::size_t>(to - from));
    out += to - from;
  };
  // Line feeds are rarer than carriage returns, and only a pair drops a byte.
  for (const std::uint8_t* search = in; search < end;) {
    const auto* lf = static_cast<const std::uint8_t*>(
        std::memchr(search, kLineFeed, static_cast<std::size_t>(end - search)));
    if (!lf) break;
    if (lf > in && lf[-1] == kCarriageReturn) {
      // The line feed starts the next run: 41 0D 0A 42 goes out as 41, then 0A 42.
      keep(in, lf - 1);
      in = lf;
    }
    search = lf + 1;
  }
  keep(in, end);
  return out;
}

Bytes dos_decode(std::span<const std::uint8_t> stored) {
  Bytes data(stored.begin(), stored.end());
  bool pending_cr = false;
  std::uint8_t* end =
      dos_decode_chunk(data.data(), data.data(), data.data() + data.size(), pending_cr);
  // No line feed can follow now, so the held byte is data; it was left out of the output, so the
  // buffer has room.
  if (pending_cr) *end++ = kCarriageReturn;
  data.resize(static_cast<std::size_t>(end - data.data()));
  return data;
}

}  // namespace orb
