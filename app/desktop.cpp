#include "app/desktop.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/appointments.h"
#include "platform/graphics.h"
#include "toolkit/winclass.h"

namespace orb {

void paint() {
  cleardevice();
  setfillstyle(SOLID_FILL, LIGHTGRAY);
  floodfill(5, 5, LIGHTGRAY);
}

namespace {

constexpr std::string_view kCut = "...";

// "/home/ann/a-long-fol.../ORB.DAT" in `room` characters; a name too long
// for that keeps its end.
std::string shorten_middle(const std::string& path, std::size_t room) {
  if (path.size() <= room) return path;
  if (room <= kCut.size()) return std::string(kCut.substr(0, room));
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash);
  if (name.size() + kCut.size() + 1 > room)
    return std::string(kCut) + path.substr(path.size() - (room - kCut.size()));
  return path.substr(0, room - kCut.size() - name.size()) + std::string(kCut) + name;
}

std::string full_name(std::string_view file) {
  std::error_code unknown;
  const std::filesystem::path full = std::filesystem::absolute(file, unknown);
  return unknown ? std::string(file) : full.string();
}

// The failure's path, whole again where it can be, and its ": reason".
struct Parts {
  std::string path, what;
};

Parts parts_of(std::string_view failure, std::string_view file) {
  const std::size_t colon = failure.rfind(": ");
  Parts parts{std::string(colon == std::string_view::npos ? "" : failure.substr(0, colon)),
              std::string(colon == std::string_view::npos ? failure : failure.substr(colon))};
  if (parts.path.starts_with(kCut)) {
    const std::string full = full_name(file);
    if (full.ends_with(parts.path.substr(kCut.size()))) parts.path = full;
  }
  return parts;
}

}  // namespace

std::string fitted_failure(std::string_view failure, std::string_view file) {
  const Parts parts = parts_of(failure, file);
  if (parts.what.size() >= kFailureLineChars)
    return (parts.path + parts.what).substr(0, kFailureLineChars);
  return shorten_middle(parts.path, kFailureLineChars - parts.what.size()) + parts.what;
}

std::string failure_line(std::string_view lead, std::string_view failure, std::string_view file) {
  const Parts parts = parts_of(failure, file);
  std::cerr << "orb: " << lead << " " << parts.path << parts.what << "\n";
  return fitted_failure(failure, file);
}

namespace {

// The sync's reason is a sentence of its own, not a file's path and its
// reason: it goes on as many lines of the window as it needs, up to
// `most`, broken between words (a word wider than a line is cut).
std::vector<std::string> wrapped(std::string_view text, std::size_t width, std::size_t most) {
  std::vector<std::string> lines;
  while (!text.empty() && lines.size() < most) {
    std::size_t end = text.size();
    if (end > width) {
      end = text.rfind(' ', width);
      if (end == std::string_view::npos || end == 0) end = width;
    }
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end);
    while (text.starts_with(' ')) text.remove_prefix(1);
  }
  if (!text.empty()) {
    std::string& last = lines.back();
    last = last.substr(0, std::min(last.size(), width - kCut.size())) + std::string(kCut);
  }
  return lines;
}

}  // namespace

void tell_sync_failure() {
  const Failure failed = sync_failure();
  if (!failed) return;
  constexpr std::string_view kLead = "The diary was not synced:";
  constexpr int kFirstLine = 3, kMostLines = 5;
  std::cerr << "orb: " << kLead << " " << *failed << "\n";
  win notice;
  notice.stl("NOT SYNCED");
  notice.stx(2, kLead);
  int number = kFirstLine;
  for (const std::string& line : wrapped(*failed, kFailureLineChars, kMostLines))
    notice.stx(number++, line);
  notice.draw();
}

}  // namespace orb
