#include "app/desktop.h"

#include <filesystem>
#include <iostream>
#include <system_error>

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

void tell_sync_failure() {
  const Failure failed = sync_failure();
  if (!failed) return;
  constexpr std::string_view kLead = "The diary was not synced:";
  win notice;
  notice.stl("NOT SYNCED");
  set_lines(notice, {{2, kLead}, {3, failure_line(kLead, *failed, kDiaryPath)}});
  notice.draw();
}

}  // namespace orb
