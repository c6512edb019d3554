#!/usr/bin/env bash
# Builds the libFuzzer harnesses (preset "fuzz", clang) and runs each, all at once, for a bounded
# time on a fresh copy of its committed corpus. What a run finds (crash-*, timeout-*, oom-*) and
# its log stay in build-fuzz/findings/<harness>/. Exit status 1 when any harness failed.
# Usage: tests/fuzz/run.sh [SECONDS] [HARNESS...]   (default: 60 seconds, every harness)
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$(pwd)"
seconds="${1:-60}"
if [ $# -gt 0 ]; then shift; fi
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(multipart login_reply server_settings account_replies archive)

scripts/install-deps  # clang and its fuzzer runtime on a fresh machine
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${PARLO_JOBS:-6}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pids=()
for h in "${harnesses[@]}"; do
  out="build-fuzz/findings/$h"
  rm -rf "$out" && mkdir -p "$out" "$work/$h"
  cp -r "tests/fuzz/corpus/$h" "$work/$h/corpus"
  extra=()
  # The text readers scan a reply once per piece, so their time grows with the square of its
  # length; mutate texts of up to 16 KB, where that stays far inside the time-out. (Their corpus
  # also holds a page of a megabyte, which ctest replays.)
  case "$h" in server_settings | account_replies) extra=(-max_len=16384) ;; esac
  # -timeout: no input may take half a minute; -rss_limit_mb: nor two gigabytes.
  (cd "$work/$h" && TMPDIR="$work/$h" "$root/build-fuzz/tests/fuzz/fuzz_$h" -max_total_time="$seconds" \
    -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$root/$out/" "${extra[@]}" \
    corpus >"$root/$out/log" 2>&1) &
  pids+=($!)
done

failed=()
for i in "${!harnesses[@]}"; do
  h="${harnesses[$i]}"
  if wait "${pids[$i]}"; then status=ok; else status=FAILED; failed+=("$h"); fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/findings/$h/log" | tail -1)"
  printf 'fuzz %-16s %-6s %s executions in %s s\n' "$h" "$status" "${runs:-?}" "$seconds"
done
for h in "${failed[@]}"; do
  echo "---- $h: build-fuzz/findings/$h/log" >&2
  tail -n 40 "build-fuzz/findings/$h/log" >&2
done
[ ${#failed[@]} -eq 0 ]
