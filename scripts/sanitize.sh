#!/usr/bin/env bash
# Runs the whole suite once more built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/, leak
# checks on), then the USB tests over the simulated bus and over libusb built with ThreadSanitizer (build-tsan/).
# Each part prints how long it took.
#   scripts/sanitize.sh [asan|tsan]...   (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(asan tsan)

# Leak reports name this program's leaks only: the suppressions cover the toolkit's lifelong caches.
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp"

asan() {
    ORVANE_BUILD_DIR=build-asan bash scripts/build.sh -DORVANE_SANITIZE=ON -DORVANE_BENCHMARKS=OFF
    (cd build-asan && ASAN_OPTIONS="detect_leaks=1" ctest --output-on-failure --timeout 1800 -j"$(nproc)")
}

# The USB side is where threads meet: the stream's, the simulated bus's, libusb's event thread and the sleep watch.
# The libusb tests run under umockdev's preload library; the suppressions cover what the libraries beneath do out
# of the sanitizer's sight.
tsan() {
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_THREAD_SANITIZE=ON -DORVANE_BENCHMARKS=OFF \
        ${ORVANE_WERROR:+-DORVANE_WERROR="$ORVANE_WERROR"} >/dev/null
    cmake --build build-tsan -j"$(nproc)" --target orvane_tests libusb_tests
    build-tsan/tests/orvane_tests --gtest_filter='USB*:PortUSB*:USBUpdate*:*FaultMatrix*'
    umockdev-wrapper build-tsan/tests/usb_libusb/libusb_tests
}

for part in "${parts[@]}"; do
    start=$(date +%s)
    "$part"
    echo "== $part: $(( $(date +%s) - start )) s"
done
