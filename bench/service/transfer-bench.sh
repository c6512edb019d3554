#!/usr/bin/env bash
# Upload and download times of parlo-service over loopback for one large archive, with curl as
# the client, in alternating turns; the medians, their ratio (upload ÷ download, target ≤ 1.2),
# and the service's resident memory when idle and at its peak. Run by hand:
#   bench/service/transfer-bench.sh [path/to/parlo-service] [archive megabytes, default 200] [turns, default 5]
# The upload body is laid out exactly as the client lays it out (one part, the client's ending)
# and sent with a declared Content-Length, as the client does; the download is an HTTP/1.0 GET to
# a file, as the client's. Baseline: curl copying the same bytes through file://.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="${1:-build/service/parlo-service}"
mb="${2:-200}"
turns="${3:-5}"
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
mem() { awk -v k="$1" '$1 == k":" {printf "%.1f MiB", $2 / 1024}' "/proc/$pid/status"; }
echo "archive: $mb MB ($bytes bytes); service at $http; $turns turns"
echo "service RSS idle after start: $(mem VmRSS)"

upload() {
  # POST with Content-Length from the file, no Expect round trip, like the client.
  curl -s --noproxy '*' -o /dev/null -w '%{http_code} %{time_total}' -X POST -T "$work/body.bin" -H 'Expect:' \
    -H 'Content-Type: multipart/form-data, boundary=AaB03x' "http://$http/Morvel/html/post.php?userid=bench"
}
download() {
  rm -f "$work/back.zip"
  curl -s --noproxy '*' --http1.0 -o "$work/back.zip" -w '%{http_code} %{time_total}' \
    "http://$http/Morvel/UserData/bench/__Interface.zip"
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

first=$(upload)
[ "${first%% *}" = 200 ] || { echo "upload failed: $first" >&2; cat "$work/log" >&2; exit 1; }
ups=() downs=()
for t in $(seq "$turns"); do
  sync
  # Alternate which goes first, so that neither always meets the other's write-back.
  if [ $((t % 2)) -eq 1 ]; then order="up down"; else order="down up"; fi
  for side in $order; do
    if [ "$side" = up ]; then
      r=$(upload); [ "${r%% *}" = 200 ] || { echo "upload failed: $r" >&2; exit 1; }
      ups+=("${r#* }")
    else
      r=$(download); [ "${r%% *}" = 200 ] || { echo "download failed: $r" >&2; exit 1; }
      cmp -s "$work/archive.zip" "$work/back.zip" || { echo "downloaded bytes differ" >&2; exit 1; }
      downs+=("${r#* }")
    fi
  done
  echo "turn $t: upload ${ups[-1]} s, download ${downs[-1]} s"
done
up=$(printf '%s\n' "${ups[@]}" | median)
down=$(printf '%s\n' "${downs[@]}" | median)
rate() { awk -v b="$bytes" -v t="$1" 'BEGIN { printf "%.0f MB/s (%.3f s)", b / t / 1e6, t }'; }
echo "upload   median: $(rate "$up")"
echo "download median: $(rate "$down")"
awk -v u="$up" -v d="$down" 'BEGIN { printf "upload / download: %.2f (target <= 1.2)\n", u / d }'
echo "service peak RSS: $(mem VmHWM); RSS now: $(mem VmRSS)"
sleep 6  # kept-alive connections idle out
echo "service RSS idle after the turns: $(mem VmRSS)"

# Baselines without HTTP: curl copying the same file through file://.
rm -f "$work/back.zip"
copy=$(curl -s -o "$work/copy.zip" -w '%{time_total}' "file://$work/archive.zip")
echo "baseline curl file:// copy to disk: $(rate "$copy")"
read=$(curl -s -o /dev/null -w '%{time_total}' "file://$work/archive.zip")
echo "baseline curl file:// read:         $(rate "$read")"
