// Files as the DOS run-time stores them: each byte 0x0A is written as the
// pair 0x0D 0x0A, and reading drops a 0x0D only where a 0x0A follows.
// Every operation opens, works and closes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orb {

using Bytes = std::vector<std::uint8_t>;

Bytes dos_encode(std::span<const std::uint8_t> data);
Bytes dos_decode(std::span<const std::uint8_t> stored);

// The decoded contents, or nothing when the file cannot be opened or read.
std::optional<Bytes> read_dos_file(const std::string& path);

// The outcome of a write: empty on success, else the reason in plain words.
using FileError = std::optional<std::string>;

// Replaces `path` whole with `data` (encoded) through a fresh temporary file
// in the same folder and a rename, so that the old file or the new one is
// there at every moment, never a torn one.
FileError replace_dos_file(const std::string& path, std::span<const std::uint8_t> data,
                           const std::string& temp_path);

}  // namespace orb
