#!/usr/bin/env bash
# Installs what is missing, builds Dentarc and runs every test, without a
# display: the suite; the Debian package, checked by lintian, unpacked into
# a clean folder, made to create a new archive and check it; the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/);
# every fuzz target for 30 seconds from its seeds (build-fuzz/, see
# tools/fuzz.sh). A C++ file not formatted with .clang-format, any failure,
# lintian error, sanitizer report or fuzzer finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage says how long it took when it ends, and the whole run at its end.
run_start=$SECONDS
stage_start=$SECONDS
stage() {
  echo "== $1: $((SECONDS - stage_start)) s (in all $((SECONDS - run_start)) s)"
  stage_start=$SECONDS
}
tools/deps.sh
tools/format.sh
stage "packages and format"
jobs="$(nproc)"

tools/build.sh -DBUILD_TESTING=ON
stage "build"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")
stage "suite"

tools/package.sh
deb="$(ls build/package/dentarc_*.deb)"
lintian --fail-on error "$deb"
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg -x "$deb" "$unpacked"
for task in --create --check; do
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$unpacked/usr/bin/dentarc" --database "$unpacked/prova/Dentarc.db" "$task"
done
stage "package"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDENTARC_SANITIZE=ON \
  -DBUILD_TESTING=ON >/dev/null
cmake --build build-asan -j"$jobs"
stage "sanitizer build"
sanitized() {
  (cd build-asan &&
    QT_QPA_PLATFORM=offscreen \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure "$@")
}
# LeakSanitizer's own tracer now and then dies at a test's exit ("Tracer
# caught signal 11") before it has looked for a leak. Only then, with no
# sanitizer report and no failed test function in the output, the tests that
# failed run once more; anything else fails the run.
log="$(mktemp)"
if ! sanitized -j"$jobs" 2>&1 | tee "$log"; then
  if grep -q 'Tracer caught signal 11' "$log" &&
     ! grep -qE 'ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|SUMMARY: [A-Za-z]+Sanitizer|^FAIL!|runtime error:' "$log"; then
    echo "LeakSanitizer's tracer failed; running the failed tests again."
    sanitized --rerun-failed
  else
    rm -f "$log"
    exit 1
  fi
fi
rm -f "$log"
stage "suite under the sanitizers"

tools/fuzz.sh 30
stage "fuzz targets"
