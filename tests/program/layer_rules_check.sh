#!/usr/bin/env bash
# The layers' rules on the machine, as docs/ARCHITECTURE.md states them:
# nothing above platform/ knows the real machine. app/ and toolkit/ include
# only the C and C++ standard library's headers (and app/ical.cpp libical,
# app/caldav.cpp libxml2, parsing libraries), call nothing in the global namespace (`::mkdir(`, the
# way system calls are written here) and none of the system's functions that
# the C library declares in standard headers too; within platform/ only
# host_sdl.cpp includes SDL and only host_web.cpp Emscripten. Each break is
# named by file and line. The argument is the tree to check (default: this
# checkout).
set -euo pipefail
root=${1:-"$(dirname "$0")/../.."}
cd "$root"

standard_headers=" algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv
  cfloat charconv chrono cinttypes climits clocale cmath compare complex concepts
  condition_variable coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring
  ctime cuchar cwchar cwctype deque exception execution expected filesystem format forward_list
  fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator latch
  limits list locale map memory memory_resource mutex new numbers numeric optional ostream print
  queue random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location
  span sstream stack stdexcept stop_token streambuf string string_view syncstream system_error
  thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray
  variant vector version "
standard_headers=$(echo $standard_headers)
# POSIX and GNU functions that glibc declares in <cstdlib>, <cstdio>, <ctime>
# and <cstring> as well; localtime_r and gmtime_r are the C library's own
# since C23 and stay allowed.
posix_in_standard_headers='realpath|canonicalize_file_name|mkstemp|mkostemp|mkdtemp|setenv|unsetenv|putenv|popen|pclose|fileno|fdopen|clock_gettime|clock_nanosleep|nanosleep|strerror_r'

breaks=0
say() {
  echo "$1: $2"
  breaks=$((breaks + 1))
}

while IFS= read -r file; do
  line_number=0
  while IFS= read -r line; do
    line_number=$((line_number + 1))
    code=${line%%//*}  # a comment may name a call
    if [[ $code =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^>]+)\> ]]; then
      header=${BASH_REMATCH[1]}
      if [[ " $standard_headers " != *" $header "* ]] &&
        ! [[ $file == app/ical.cpp && $header == libical/ical.h ]] &&
        ! [[ $file == app/caldav.cpp && $header == libxml/* ]]; then
        say "$file:$line_number" "includes <$header>, a system header: its service belongs in platform/"
      fi
    fi
    if [[ $code =~ (^|[^A-Za-z0-9_:\>.])::([a-z_][A-Za-z0-9_]*)[[:space:]]*\( ]]; then
      say "$file:$line_number" "calls ::${BASH_REMATCH[2]}, a system call: it belongs in platform/"
    fi
    if [[ $code =~ (^|[^A-Za-z0-9_.\>])(std::)?($posix_in_standard_headers)[[:space:]]*\( ]]; then
      say "$file:$line_number" "calls ${BASH_REMATCH[3]}, a system function: it belongs in platform/"
    fi
  done <"$file"
done < <(find app toolkit \( -name '*.cpp' -o -name '*.h' \) | sort)

while IFS=: read -r file line_number _; do
  case "$file" in
    platform/host_sdl.cpp) ;;
    *) say "$file:$line_number" "includes SDL, which only platform/host_sdl.cpp may" ;;
  esac
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]SDL' platform app toolkit || true)
while IFS=: read -r file line_number _; do
  case "$file" in
    platform/host_web.cpp) ;;
    *) say "$file:$line_number" "includes Emscripten, which only platform/host_web.cpp may" ;;
  esac
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]emscripten' platform app toolkit || true)

if ((breaks > 0)); then
  echo "$breaks breaks of the layers' rules (docs/ARCHITECTURE.md, \"The layers\")"
  exit 1
fi
echo "ok: app/ and toolkit/ use the machine only through platform/"
