#!/usr/bin/env bash
# Builds the tests with sanitizers, each in its own build folder, and runs them
# headless, side by side (each window test under an Xvfb of its own):
#   build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer: every test;
#   build-tsan/  ThreadSanitizer: the tests that run merge workers and post
#                their updates to the UI thread (tests/tk, tests/app, the
#                merge engine's).
# Any report ends the test that made it with a failure. Tcl/Tk is not
# instrumented: scripts/sanitizers/*.supp hold the suppressions its reports need,
# each with its reason. Give "asan" or "tsan" to run only one of the two.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
which=("$@")
[ ${#which[@]} -gt 0 ] || which=(asan tsan)

configure() {  # build folder, sanitizer flags
  [ -f "$1/build.ninja" ] || cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$2 -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="$2"
}

# A test that caps the address space (RLIMIT_AS) to make memory run out cannot
# work under ASan or TSan: their shadow memory and allocators need address
# space beyond any such cap, so they abort rather than fail an allocation.
# Nor can one that bounds a merge's peak memory: their allocators hold freed
# blocks back (ASan's quarantine alone is 256 MiB), so the peak says nothing
# of the merge's own.
export GTEST_FILTER="-RunMerge.MemoryRunningOutIsAFailureNamingTheFile:StreamingMerge.MemoryDoesNotGrowWithTheCountOfInputsOrRuns:ReportMemory.AddressSpaceRunningOutIsAMessageAndExitOne"

for kind in "${which[@]}"; do
  case "$kind" in
    asan)
      configure build-asan "-fsanitize=address,undefined -fno-sanitize-recover=all"
      cmake --build build-asan
      ASAN_OPTIONS="abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1" \
      LSAN_OPTIONS="suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
      ;;
    tsan)
      configure build-tsan "-fsanitize=thread"
      cmake --build build-tsan
      # atexit_sleep_ms=0: TSan otherwise waits a second at exit for late
      # reports, which would hide whether a closed window ends the program at once.
      # Merges in a forked child start threads after a multi-threaded fork,
      # which ThreadSanitizer does not support (the child hangs).
      TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:atexit_sleep_ms=0" \
        GTEST_FILTER="$GTEST_FILTER:StreamingMerge.MergesMoreInputsThanFilesMayBeOpen:StreamingMerge.AbandonedMergeLeavesNoFile:StreamingMerge.TemporaryFileFailureGivesWayToAnInputFault" \
        ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" -R '^(tk_|app_|engine_merge_engine_test$|engine_stream_merge_test$|engine_unseekable_input_test$|engine_sorted_runs_test$|engine_rows_read_test$)'
      ;;
    *)
      echo "sanitize: unknown kind '$kind' (asan or tsan)" >&2
      exit 2
      ;;
  esac
done
