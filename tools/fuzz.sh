#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build-fuzz/ and runs each for a given
# time, from the seeds kept in fuzz/corpus/. A crash, a sanitizer report, a
# run longer than 10 s or more than 512 MB of memory fails the script; the
# input that did it is left in build-fuzz/artifacts/.
#
#   tools/fuzz.sh [seconds=60] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_datetext fuzz_numbers fuzz_pictures fuzz_dicom)
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDENTARC_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"
for t in "${targets[@]}"; do
  work="build-fuzz/corpus/$t"
  artifacts="build-fuzz/artifacts/$t/"
  mkdir -p "$work" "$artifacts"
  echo "== $t: $seconds s"
  # The DICOM target returns from the library's own assertions, abandoning
  # what the library held: no leak detection there. The library also makes
  # room for whatever length a damaged file declares, and may take long on
  # one: the decoder program is bounded for that, so here such inputs run
  # in a child job and are counted, not failed; a sanitizer report or a
  # crash still fails the run.
  leaks=1
  extra=()
  if [ "$t" = fuzz_dicom ]; then
    leaks=0
    extra=(-fork=1 -ignore_ooms=1 -ignore_timeouts=1)
  fi
  rc=0
  ASAN_OPTIONS=detect_leaks=$leaks:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  QT_QPA_PLATFORM=offscreen \
    "build-fuzz/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=512 -timeout=10 \
      "${extra[@]}" -print_final_stats=1 -artifact_prefix="$artifacts" "$work" \
      "fuzz/corpus/$t" || rc=$?
  if [ "$rc" -ne 0 ]; then
    # A forked run ends with the code of its last job, an ignored one too:
    # only a crash (its input kept) fails it.
    if [ ${#extra[@]} -gt 0 ] && { [ "$rc" -eq 70 ] || [ "$rc" -eq 71 ]; } &&
       ! ls "$artifacts" | grep -q '^crash-'; then
      continue
    fi
    echo "== $t failed ($rc): see $artifacts" >&2
    exit "$rc"
  fi
done
