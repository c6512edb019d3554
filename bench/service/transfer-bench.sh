#!/usr/bin/env bash
# Upload and download throughput of parlo-service over loopback for one large archive, with curl
# as the client, and the service's peak memory (VmHWM) during it. Run by hand:
#   bench/service/transfer-bench.sh [path/to/parlo-service] [archive megabytes, default 500]
# It builds the upload body exactly as the client lays it out (one part, the client's ending) and
# sends it with a declared Content-Length, as the client does. Baseline: curl copying the same
# bytes through file:// (what the disk and page cache allow without HTTP).
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="${1:-build/service/parlo-service}"
mb="${2:-500}"
[ -x "$bin" ] || { echo "no parlo-service at $bin (build it first)" >&2; exit 1; }

work="$(mktemp -d /tmp/parlo-bench-XXXXXX)"
pid=""
cleanup() { [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

bytes=$((mb * 1000000))
head -c "$bytes" /dev/urandom > "$work/archive.zip"
{
  printf -- '--AaB03x\r\ncontent-disposition: form-data; name="UserFile001"; filename="__Interface.zip"\r\n'
  printf 'Content-Type: multipart/mixed\r\nContent-Transfer-Encoding: binary\r\n\r\n'
  cat "$work/archive.zip"
  printf '\r\n--AaB03x\r\n\r\n'
} > "$work/body.bin"

echo "bench" | "$bin" add-member --data "$work/data" bench "Bench" > /dev/null
"$bin" serve --data "$work/data" --http 127.0.0.1:0 --https 127.0.0.1:0 \
  --upload-limit-mb $((mb + 10)) --capacity-mb $((mb * 10)) > "$work/out" 2> "$work/log" &
pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/out" 2>/dev/null && break; sleep 0.05; done
http="$(sed -n 's/^http: //p' "$work/out")"
hwm() { awk '/VmHWM/ {print $2 / 1024 " MiB"}' "/proc/$pid/status"; }
echo "archive: $mb MB ($bytes bytes); service at $http"
echo "service peak RSS after start: $(hwm)"

rate() { awk -v b="$1" -v t="$2" 'BEGIN { printf "%.0f MB/s (%.2f s)", b / t / 1e6, t }'; }

# Upload: POST with Content-Length from the file, no Expect round trip, like the client.
up=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' -X POST -T "$work/body.bin" -H 'Expect:' \
  -H 'Content-Type: multipart/form-data, boundary=AaB03x' "http://$http/Morvel/html/post.php?userid=bench")
[ "${up%% *}" = 200 ] || { echo "upload failed: $up" >&2; cat "$work/log" >&2; exit 1; }
echo "upload:   $(rate "$bytes" "${up#* }")   service peak RSS: $(hwm)"

# Download: HTTP/1.0 GET, like the client.
down=$(curl -s --http1.0 -o "$work/back.zip" -w '%{http_code} %{time_total}' \
  "http://$http/Morvel/UserData/bench/__Interface.zip")
[ "${down%% *}" = 200 ] || { echo "download failed: $down" >&2; exit 1; }
cmp -s "$work/archive.zip" "$work/back.zip" || { echo "downloaded bytes differ" >&2; exit 1; }
echo "download: $(rate "$bytes" "${down#* }")   service peak RSS: $(hwm)"

# Baselines without HTTP: curl copying the same file through file://.
rm -f "$work/back.zip"
copy=$(curl -s -o "$work/copy.zip" -w '%{time_total}' "file://$work/archive.zip")
echo "baseline curl file:// copy to disk: $(rate "$bytes" "$copy")"
read=$(curl -s -o /dev/null -w '%{time_total}' "file://$work/archive.zip")
echo "baseline curl file:// read:         $(rate "$bytes" "$read")"
