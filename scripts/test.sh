#!/usr/bin/env bash
# Installs the dependencies (idempotent), builds everything and runs the whole test suite:
#   1. the release build with every bundle, test and benchmark; all tests under Xvfb;
#   2. the parsing and networking tests again under AddressSanitizer and UBSan;
#   3. the link and state tests (work across threads) again under ThreadSanitizer.
# Ends with CTest's summary of each run; exits non-zero when any test fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
asan_dir="${ASAN_BUILD_DIR:-$root/build-asan}"
tsan_dir="${TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="$(nproc)"
start=$(date +%s)
elapsed() { echo "($(( $(date +%s) - start )) s since start)"; }

bash "$root/scripts/setup.sh"

echo "== release build and tests"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir"
echo "== release build done $(elapsed)"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"

echo "== parsing and networking tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# Bundles are declared here so that tests feeding hostile bytes through a whole bundle can load
# it built with the sanitisers; only the bundles those tests load are built.
cmake -S "$root" -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTO_SANITIZE=address,undefined -DVANTO_BUILD_PLUGINS=ON -DVANTO_BUILD_BENCHMARKS=OFF
cmake --build "$asan_dir" --target vanto_sanitize_tests
echo "== sanitiser build done $(elapsed)"
# LeakSanitizer does not treat thread-local storage as holding pointers (use_tls=0): its scan of a
# bundle's dynamic TLS after the host has unloaded the bundle crashes GCC 12's runtime. Objects
# kept only there would be reported as leaks, so no leak is hidden by it.
LSAN_OPTIONS="use_tls=0" \
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$asan_dir" -L sanitize --output-on-failure -j "$jobs"

echo "== link and state tests under ThreadSanitizer"
cmake -S "$root" -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTO_SANITIZE=thread -DVANTO_BUILD_PLUGINS=OFF -DVANTO_BUILD_BENCHMARKS=OFF
cmake --build "$tsan_dir" --target vanto_tsan_tests
echo "== thread sanitiser build done $(elapsed)"
# Any report fails its test. Only the tests this build made carry the label (the others are
# listed as not built, without labels).
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$tsan_dir" -L sanitize --output-on-failure -j "$jobs"
echo "== all tests done $(elapsed)"
