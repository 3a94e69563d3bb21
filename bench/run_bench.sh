#!/usr/bin/env bash
# The benchmark: quilta against a plain single-file decoder and against the
# copy floors, on inputs generated from a fixed seed, then peak memory at
# three payload sizes and the micro-benchmarks of the hot loops.
#
#   bench/run_bench.sh            (from anywhere; builds into build-bench/)
#
# Settings, from the environment:
#   ROUNDS=15       rounds of the timed commands, interleaved; medians shown
#   MIB=64          payload size of the timed runs, in MiB
#   RSS_MIB="1 64 512"  payload sizes of the peak memory runs
#   RSS_RUNS=5      runs of each command at each of those sizes; medians shown
#   SEED=6          seed of the payload
#   BUILD_DIR, DATA_DIR   where to build, where to put the inputs (several GiB
#                   at 512 MiB; the 512 MiB inputs are removed afterwards)
#   SKIP_RSS=1, SKIP_MICRO=1  leave out those parts
#
# Every command runs on files in the page cache, with its output name free
# (an existing output would make the kernel flush it when it is emptied),
# after a sync, so that no writeback of an earlier run competes with it. The
# pieces are restored before each round and synced like files a user saved.
# Every output is compared byte for byte with the payload before anything
# is reported.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
DATA_DIR=${DATA_DIR:-$BUILD_DIR/bench-data}
ROUNDS=${ROUNDS:-15}
MIB=${MIB:-64}
RSS_MIB=${RSS_MIB:-"1 64 512"}
SEED=${SEED:-6}
RSS_RUNS=${RSS_RUNS:-5}
PIECES=200

say() { printf '%s\n' "$*"; }
die() { printf 'run_bench: %s\n' "$*" >&2; exit 1; }

can_install() { [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; }
apt_updated=0
install_pkgs() {
  if [ $apt_updated = 0 ]; then apt-get update -qq >/dev/null 2>&1 || true; apt_updated=1; fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null 2>&1
}

# --- tools ---------------------------------------------------------------
if [ ! -f /usr/include/benchmark/benchmark.h ] && can_install; then
  say "installing Google Benchmark (libbenchmark-dev) for the micro-benchmarks"
  install_pkgs libbenchmark-dev || say "  could not install it: the micro-benchmarks are left out"
fi
if ! command -v uudecode >/dev/null && can_install; then
  say "installing sharutils for uudecode"
  install_pkgs sharutils || true
fi
have_uudecode=1
command -v uudecode >/dev/null || {
  have_uudecode=0
  say "uudecode (sharutils) is not installed and cannot be: its runs are left out"
}

say "building into $BUILD_DIR"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DQUILTA_TESTS=OFF \
  -DQUILTA_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j 4 --target quilta make_bench_files time_run io_floor >/dev/null
cmake --build "$BUILD_DIR" -j 4 --target quilta_bench >/dev/null 2>&1 ||
  say "  no quilta_bench (Google Benchmark missing): the micro-benchmarks are left out"
QUILTA=$BUILD_DIR/quilta
TIME_RUN=$BUILD_DIR/time_run
GEN=$BUILD_DIR/make_bench_files
IO_FLOOR=$BUILD_DIR/io_floor

# --- inputs --------------------------------------------------------------
# make_inputs DIR MIB: the payload, single.uue, single.xxe and pieces/, made
# again only when the size or the seed changed.
make_inputs() {
  local dir=$1 mib=$2
  if [ "$(cat "$dir/stamp" 2>/dev/null)" != "$mib $SEED $PIECES" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    "$GEN" "$dir" "$mib" "$PIECES" "$SEED"
    echo "$mib $SEED $PIECES" >"$dir/stamp"
  fi
}

bytes_of() { du -cb "$@" | tail -1 | cut -f1; }

# --- one timed command ---------------------------------------------------
# Each case: a directory to run in, a preparation, the command, a check.
# timed DIR CMD...: prints "SECONDS KIB".
timed() { sync; "$TIME_RUN" "$@"; }

must_match() {
  cmp -s "$1" "$2" || die "$3: output differs from the payload ($1)"
}

run_case() {
  local name=$1 data=$2 work=$3
  local payload=$data/payload.bin
  case $name in
    quilta_uu)
      rm -f "$work/uu/PAYLOAD.BIN"
      timed "$work/uu" "$QUILTA" ../../single.uue -NM
      must_match "$work/uu/PAYLOAD.BIN" "$payload" "quilta -NM on single.uue"
      rm -f "$work/uu/PAYLOAD.BIN" ;;
    quilta_xx)
      rm -f "$work/xx/PAYLOAD.BIN"
      timed "$work/xx" "$QUILTA" ../../single.xxe -NM
      must_match "$work/xx/PAYLOAD.BIN" "$payload" "quilta -NM on single.xxe"
      rm -f "$work/xx/PAYLOAD.BIN" ;;
    quilta_pieces | quilta_pieces_nk)
      rm -rf "$work/pieces" && mkdir -p "$work/pieces"
      cp "$data"/pieces/PART.* "$work/pieces/"
      if [ $name = quilta_pieces ]; then
        timed "$work/pieces" "$QUILTA"
        [ ! -e "$work/pieces/PART.001" ] || die "quilta left the pieces behind"
      else
        timed "$work/pieces" "$QUILTA" -NK
      fi
      must_match "$work/pieces/PAYLOAD.BIN" "$payload" "quilta on the pieces"
      rm -rf "$work/pieces" ;;
    uudecode)
      rm -f "$work/uudecode/PAYLOAD.BIN"
      timed "$work/uudecode" uudecode -o PAYLOAD.BIN ../../single.uue
      must_match "$work/uudecode/PAYLOAD.BIN" "$payload" "uudecode"
      rm -f "$work/uudecode/PAYLOAD.BIN" ;;
    cat_uu)
      timed "$work/floor" cat ../../single.uue ;;
    cp_payload)
      rm -f "$work/floor/copy.bin"
      timed "$work/floor" cp ../../payload.bin copy.bin
      must_match "$work/floor/copy.bin" "$payload" "cp"
      rm -f "$work/floor/copy.bin" ;;
    io_floor)
      rm -f "$work/floor/out.bin"
      timed "$work/floor" "$IO_FLOOR" ../../single.uue out.bin "$(bytes_of "$payload")"
      rm -f "$work/floor/out.bin" ;;
    floor_pieces)
      rm -f "$work/floor/joined.txt" "$work/floor/copy.bin"
      timed "$work/floor" bash -c 'cat ../../pieces/PART.* >joined.txt && cat joined.txt &&
                                   cp ../../payload.bin copy.bin'
      must_match "$work/floor/copy.bin" "$payload" "the floor's cp"
      rm -f "$work/floor/joined.txt" "$work/floor/copy.bin" ;;
  esac
}

median() { sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# --- the timed rounds ----------------------------------------------------
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
say ""
say "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'),"
say "  kernel $(uname -r), $(df --output=fstype "$BUILD_DIR" | tail -1) file system, load average $load_before"
say "generating the $MIB MiB inputs (seed $SEED) in $DATA_DIR/$MIB"
data=$DATA_DIR/$MIB
make_inputs "$data" "$MIB"
work=$data/run
mkdir -p "$work"/{uu,xx,uudecode,floor}

cases=(quilta_uu)
[ $have_uudecode = 1 ] && cases+=(uudecode)
cases+=(quilta_xx quilta_pieces quilta_pieces_nk cat_uu cp_payload io_floor floor_pieces)
declare -A times rss
say "running $ROUNDS interleaved rounds of: ${cases[*]}"
say "  (each round starting one further on)"
for ((round = 0; round < ROUNDS; round++)); do
  # Each round starts one command further on, so that no command always
  # follows the same one (the clean-up of a big output can linger).
  for ((i = 0; i < ${#cases[@]}; i++)); do
    c=${cases[(i + round) % ${#cases[@]}]}
    result=$(run_case "$c" "$data" "$work")
    times[$c]+="${result% *} "
    rss[$c]+="${result#* } "
  done
  printf '.'
done
printf '\n'
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

declare -A med
for c in "${cases[@]}"; do med[$c]=$(tr ' ' '\n' <<<"${times[$c]}" | grep . | median); done

uu_bytes=$(bytes_of "$data/single.uue")
xx_bytes=$(bytes_of "$data/single.xxe")
pieces_bytes=$(bytes_of "$data"/pieces/PART.*)
payload_bytes=$(bytes_of "$data/payload.bin")
declare -A input=([quilta_uu]=$uu_bytes [quilta_xx]=$xx_bytes [quilta_pieces]=$pieces_bytes
  [quilta_pieces_nk]=$pieces_bytes [uudecode]=$uu_bytes [cat_uu]=$uu_bytes
  [cp_payload]=$payload_bytes [io_floor]=$uu_bytes [floor_pieces]=$pieces_bytes)
declare -A label=(
  [quilta_uu]="quilta -NM single.uue"
  [quilta_xx]="quilta -NM single.xxe"
  [quilta_pieces]="quilta on $PIECES pieces"
  [quilta_pieces_nk]="quilta -NK on $PIECES pieces"
  [uudecode]="uudecode single.uue"
  [cat_uu]="cat single.uue >/dev/null"
  [cp_payload]="cp payload copy"
  [io_floor]="quilta's reads and writes alone"
  [floor_pieces]="floor: cat pieces>1, cat 1, cp"
)

say ""
say "all outputs equal the payload byte for byte"
say "load average $load_before before, $load_after after"
say ""
printf '%-34s %9s %9s %11s %9s\n' "command ($MIB MiB payload)" "median s" "min s" "MB/s input" \
  "peak KiB"
for c in "${cases[@]}"; do
  kib=$(tr ' ' '\n' <<<"${rss[$c]}" | grep . | median)
  least=$(tr ' ' '\n' <<<"${times[$c]}" | grep . | sort -g | head -1)
  awk -v l="${label[$c]}" -v t="${med[$c]}" -v m="$least" -v b="${input[$c]}" -v k="$kib" \
    'BEGIN {printf "%-34s %9.4f %9.4f %11.0f %9.0f\n", l, t, m, b / t / 1e6, k}'
done
say "(MB/s of the encoded input at the median; of the payload for cp)"

say ""
ratio() {  # ratio NAME A B TARGET-OP TARGET: A / B against a target
  awk -v n="$1" -v a="$2" -v b="$3" -v op="$4" -v t="$5" 'BEGIN {
    r = a / b; ok = (op == "<=") ? r <= t : r >= t
    printf "%-48s %6.2f   target %s %-4s %s\n", n, r, op, t, ok ? "met" : "MISSED" }'
}
if [ $have_uudecode = 1 ]; then
  ratio "uu: uudecode time / quilta time" "${med[uudecode]}" "${med[quilta_uu]}" ">=" 3
else
  say "uu: uudecode time / quilta time: no uudecode, not measured"
fi
ratio "uu: quilta time / cp of the payload" "${med[quilta_uu]}" "${med[cp_payload]}" "<=" 2
ratio "xx: quilta xx time / quilta uu time" "${med[quilta_xx]}" "${med[quilta_uu]}" "<=" 1.2
ratio "$PIECES pieces: quilta time / floor" "${med[quilta_pieces]}" "${med[floor_pieces]}" "<=" 2.5
awk -v a="${med[quilta_pieces_nk]}" -v b="${med[floor_pieces]}" -v c="${med[quilta_pieces]}" 'BEGIN {
  printf "  (with -NK, pieces kept and nothing flushed: %.2f of the floor; flushing the\n", a / b
  printf "   output and its directory to the disk, then removing the pieces, took %.4f s)\n", c - a }'
awk -v a="${med[quilta_uu]}" -v b="${med[cat_uu]}" -v f="${med[io_floor]}" -v c="${med[cp_payload]}" 'BEGIN {
  printf "  (uu: quilta time / cat of the input: %.2f; its reads of 24576 and writes of\n", a / b
  printf "   24575 bytes alone take %.2f of the cp, and quilta takes %.2f of them)\n", f / c, a / f }'

# --- peak memory at three sizes ------------------------------------------
if [ "${SKIP_RSS:-0}" != 1 ]; then
  say ""
  say "peak resident set (KiB, median of $RSS_RUNS runs; one run varies by some 100 KiB"
  say "with where the loader maps the shared libraries) by payload size"
  printf '%-24s' "command"
  for s in $RSS_MIB; do printf '%10s' "$s MiB"; done
  printf '%12s\n' "spread"
  declare -A peak
  for s in $RSS_MIB; do
    d=$DATA_DIR/$s
    make_inputs "$d" "$s"
    mkdir -p "$d/run"/{uu,xx,uudecode,floor}
    for c in quilta_uu quilta_xx quilta_pieces; do
      kibs=""
      for ((k = 0; k < RSS_RUNS; k++)); do
        result=$(run_case "$c" "$d" "$d/run")
        kibs+="${result#* } "
      done
      peak[$c,$s]=$(tr ' ' '\n' <<<"$kibs" | grep . | median)
    done
    if [ "$s" -ge 256 ] && [ "$s" != "$MIB" ]; then rm -rf "$d"; fi
  done
  for c in quilta_uu quilta_xx quilta_pieces; do
    printf '%-24s' "${label[$c]}"
    line=""
    for s in $RSS_MIB; do printf '%10s' "${peak[$c,$s]}"; line+="${peak[$c,$s]} "; done
    tr ' ' '\n' <<<"$line" | grep . | sort -n | awk '{v[NR] = $1} END {
      d = v[NR] - v[1]; printf "%8d KiB  %s\n", d, d <= 204.8 ? "flat (<= 0.2 MiB)" : "NOT flat" }'
  done
fi

# --- micro-benchmarks ----------------------------------------------------
if [ "${SKIP_MICRO:-0}" != 1 ] && [ -x "$BUILD_DIR/quilta_bench" ]; then
  say ""
  say "micro-benchmarks (median of 5; bytes/s of the encoded input, copy_floor and"
  say "reads_only are the same reads and writes with nothing decoded or searched)"
  "$BUILD_DIR/quilta_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    2>/dev/null | grep -E '^(Benchmark|-)|_median'
fi
