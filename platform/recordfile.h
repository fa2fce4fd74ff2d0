// The data files: fixed-size records stored with the DOS line-end rule.
// Reads take regular files only, never wait on a pipe or a device, and
// stream in bounded blocks. Every write (an append, a replacement, a
// removal) holds an exclusive lock on the file for its length, so that two
// programs on one folder never lose each other's records, and leaves either
// the old file or the new one whole at every moment. A replacement keeps the
// mode, the owner where it may, the extended attributes (POSIX ACLs among
// them), a symbolic link that leads to the file and, by rewriting it in
// place, its other hard links.
// docs/ARCHITECTURE.md, "The data files", tells how both files use it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dosfile.h"
#include "platform/failure.h"

namespace orb {

// A failure's reason is one line of at most kReasonWidth characters that
// names the file by its full path (its start cut to "..." where the line
// would be too long).
inline constexpr std::size_t kReasonWidth = 79;  // a window's line

struct ScanTotals {
  std::uint64_t stored = 0;   // bytes of the file
  std::uint64_t decoded = 0;  // bytes after the line-end rule, a torn tail included
};

// Whole records one after another, as decoded from the file.
using RecordBlock = std::span<const std::uint8_t>;
using BlockSink = std::function<void(RecordBlock)>;
// Whether a replacement keeps one record.
using RecordTest = std::function<bool(RecordBlock record)>;

// Hands the whole records of `path` to `sink` in file order, a block at a
// time, and their totals to `totals`. A missing file reads as empty.
Failure read_records(const std::string& path, std::size_t record_size, const BlockSink& sink,
                     ScanTotals* totals = nullptr);
// The same, a big file read ahead on a second thread while `sink` works on
// the blocks before: for a sink that makes no file call of its own.
Failure read_records_ahead(const std::string& path, std::size_t record_size, const BlockSink& sink,
                           ScanTotals* totals = nullptr);

// The decoded bytes of a file that holds at most `max_stored` bytes; nothing
// when it cannot be opened. A file that is no regular file, cannot be read
// or is longer gives no bytes: it cannot hold what the caller looks for.
std::optional<Bytes> read_head(const std::string& path, std::size_t max_stored);

// Appends `records` (whole records, decoded) after the last whole record of
// `path`, created if missing, cutting off a torn tail first: all of them in
// one write and one sync, or, on a failure it reports, none (a kill during
// the write may leave the whole records before it). The end is found from
// the size while the file stands as this program's last append left it,
// else by one reading; a program that writes without the lock never makes
// the records land anywhere but on a record boundary.
Failure append_records(const std::string& path, std::size_t record_size,
                       std::span<const std::uint8_t> records);

// Replaces `path` by the records of its own that `keep` keeps, streamed
// from the old file into the new one.
Failure filter_records(const std::string& path, std::size_t record_size, const RecordTest& keep);

// Replaces `path` whole by `contents` (decoded). Attributes that cannot be
// kept (see above) keep the old file, with the reason.
Failure replace_file(const std::string& path, std::span<const std::uint8_t> contents);

// Takes raw bytes, stored as they are (no line-end rule); after a failure
// it drops what follows.
using RawSink = std::function<void(std::string_view bytes)>;
// Writes everything to the sink it is given; a failure of its own (its
// source could not be read) abandons the replacement.
using RawProducer = std::function<Failure(const RawSink& sink)>;

// Replaces `path` whole by the raw bytes `produce` writes, streamed: for a
// file of another program, such as an export. A failure leaves the old file.
Failure replace_file_raw(const std::string& path, const RawProducer& produce);

// Writes the raw bytes `produce` writes to the open descriptor `fd`
// (standard output, say), named `name` in a failure's reason.
Failure write_raw(int fd, const std::string& name, const RawProducer& produce);

// Removes `path` (the file a link leads to, keeping the link); a missing
// file is no failure. A file with other hard links or extended attributes
// is emptied in place instead, so that they stay.
Failure remove_file(const std::string& path);

// What tells whether a file changed: another program's write, a replacement
// or a removal gives another stamp. A missing file has the empty stamp.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_ns = 0, changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp file_stamp(const std::string& path);

// Replaces `path` by its records with the `take` records from record `index`
// on (the first record 0) taken out and `put` (whole records, decoded) in
// their place, streamed: `take` 0 inserts before record `index` (at the end
// when it is the count), `put` empty deletes. Only while the file is still
// as `read` stamped it and `same` holds for each record taken; else the
// reason says another program changed it, and nothing changes. `taken`
// receives the records taken out, as they were stored.
Failure splice_records(const std::string& path, std::size_t record_size, std::uint64_t index,
                       std::size_t take, const RecordTest& same, std::span<const std::uint8_t> put,
                       const FileStamp& read, Bytes& taken);

// Replaces `path` by the records of its own that `keep` keeps, in their
// order, and `add` (whole records, decoded) after them, streamed; only while
// the file is still as `read` stamped it (the empty stamp: missing), else
// the reason says another program changed it, and nothing changes.
Failure rewrite_records(const std::string& path, std::size_t record_size, const RecordTest& keep,
                        std::span<const std::uint8_t> add, const FileStamp& read);

// ------------------------------------------------------- for tests only ---

// How long a write waits for another program's lock before it gives up.
void set_lock_wait(std::chrono::milliseconds wait);

}  // namespace orb
