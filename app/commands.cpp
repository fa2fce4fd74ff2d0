#include "app/commands.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/diary.h"
#include "app/ical.h"
#include "app/remind.h"

namespace orb {

namespace {

constexpr int kUsage = 2;

// A day written YYYY-MM-DD that exists.
std::optional<diary_date> parse_day(std::string_view text) {
  std::array<std::int16_t, 3> parts{};
  if (text.size() != 10 || !scan_dashed(text, parts)) return std::nullopt;
  appo probe;
  probe.yy = parts[0];
  probe.mm = parts[1];
  probe.dd = parts[2];
  if (!real_appointment(probe)) return std::nullopt;
  return diary_date{parts[2], parts[1], parts[0]};
}

int usage(const std::string& message) {
  std::fprintf(stderr, "orb: %s\n", message.c_str());
  return kUsage;
}

}  // namespace

std::optional<int> run_diary_command(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  enum class Command { kNone, kExport, kImport, kRemind } command = Command::kNone;
  std::optional<std::string> file;
  ImportOptions import;
  bool import_only = false;
  std::string_view unknown;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string_view arg = args[k];
    const bool has_value = k + 1 < args.size() && !args[k + 1].starts_with("--");
    const Command asked = arg == "--export-ics"   ? Command::kExport
                          : arg == "--import-ics" ? Command::kImport
                          : arg == "--remind"     ? Command::kRemind
                                                  : Command::kNone;
    if (asked != Command::kNone) {
      if (command != Command::kNone)
        return usage("give one of --export-ics, --import-ics and --remind");
      command = asked;
      if (asked == Command::kExport && has_value) file = std::string(args[++k]);
      if (asked == Command::kImport) {
        if (!has_value) return usage("--import-ics needs the file to import");
        import.file = std::string(args[++k]);
      }
    } else if (arg == "--from" || arg == "--until") {
      if (!has_value) return usage(std::string(arg) + " needs a day as YYYY-MM-DD");
      const auto day = parse_day(args[++k]);
      if (!day) return usage(std::string(args[k]) + " is no day written YYYY-MM-DD");
      (arg == "--from" ? import.from : import.until) = day;
      import_only = true;
    } else if (arg == "--all-day") {
      import.all_day = true;
      import_only = true;
    } else if (unknown.empty()) {
      unknown = arg;
    }
  }
  if (command == Command::kNone && !import_only) return std::nullopt;
  if (!unknown.empty()) return usage("unknown option " + std::string(unknown));
  if (import_only && command != Command::kImport)
    return usage("--from, --until and --all-day go with --import-ics");
  switch (command) {
    case Command::kExport:
      return export_ics_command(file);
    case Command::kImport:
      if (import.from && import.until && !not_before(*import.until, *import.from)) {
        return usage("--until comes before --from");
      }
      return import_ics_command(import);
    case Command::kRemind:
      return remind_command();
    case Command::kNone:
      break;
  }
  return std::nullopt;
}

}  // namespace orb
