#!/usr/bin/env bash
# The benchmark: quilta against plain decoders a user would reach for and
# against the copy floors, on inputs generated from a fixed seed, then peak
# memory at three payload sizes and the micro-benchmarks of the hot loops.
#
#   bench/run_bench.sh            (from anywhere; builds into build-bench/)
#   QUILTA_BEFORE=/path/to/older/quilta bench/run_bench.sh
#
# The peers: sharutils uudecode on the uu file (for quilta -NM); an awk join
# of the pieces piped into uudecode (for quilta -NK), the same followed by
# sync and rm of the pieces (for the default run, which joins, decodes,
# flushes and deletes); a binascii xx decoder in Python (for -NM on xx).
# Every quilta row on CR LF input has an LF twin, and the uu file also comes
# in the space style with trailing spaces stripped, in CR LF and LF.
#
# Settings, from the environment:
#   ROUNDS=15       rounds of the timed commands, interleaved; medians shown
#   MIB=64          payload size of the timed runs, in MiB
#   QUILTA_BEFORE   a second quilta binary: every quilta row is timed with it
#                   too, in the same rounds, and shown beside the new one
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
# pieces are restored before each run on them and synced like files a user
# saved. Every output is compared byte for byte with the payload before
# anything is reported.
set -euo pipefail
shopt -s inherit_errexit

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
DATA_DIR=${DATA_DIR:-$BUILD_DIR/bench-data}
ROUNDS=${ROUNDS:-15}
MIB=${MIB:-64}
RSS_MIB=${RSS_MIB:-"1 64 512"}
SEED=${SEED:-6}
RSS_RUNS=${RSS_RUNS:-5}
QUILTA_BEFORE=${QUILTA_BEFORE:-}
PIECES=200
JOIN_AWK=$ROOT/bench/join_pieces.awk
XX_DECODE=$ROOT/bench/xx_decode.py

say() { printf '%s\n' "$*"; }
die() { printf 'run_bench: %s\n' "$*" >&2; exit 1; }

if [ -n "$QUILTA_BEFORE" ]; then
  [ -x "$QUILTA_BEFORE" ] || die "QUILTA_BEFORE=$QUILTA_BEFORE is not an executable file"
  QUILTA_BEFORE=$(cd "$(dirname "$QUILTA_BEFORE")" && pwd)/$(basename "$QUILTA_BEFORE")
fi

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
# The interpreter itself, not a wrapper script in front of it, which would
# add its own start to every run.
PYTHON=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null) || PYTHON=""
[ -n "$PYTHON" ] || say "no python3: the xx peer is left out"

say "building into $BUILD_DIR"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DQUILTA_TESTS=OFF \
  -DQUILTA_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j 4 --target quilta make_bench_files time_run io_floor >/dev/null
cmake --build "$BUILD_DIR" -j 4 --target quilta_bench >/dev/null 2>&1 ||
  say "  no quilta_bench (Google Benchmark missing): the micro-benchmarks are left out"
QUILTA=$BUILD_DIR/quilta
BEFORE_WRONG=$BUILD_DIR/before-wrong.txt
rm -f "$BEFORE_WRONG"
TIME_RUN=$BUILD_DIR/time_run
GEN=$BUILD_DIR/make_bench_files
IO_FLOOR=$BUILD_DIR/io_floor

# --- inputs --------------------------------------------------------------
# make_inputs DIR MIB [twins]: the payload, single.uue, single.xxe and
# pieces/, with "twins" also the LF and stripped inputs; made again only when
# the size or the seed changed, or the twins are wanted and missing.
make_inputs() {
  local dir=$1 mib=$2 twins=${3:-}
  local stamp want="$mib $SEED $PIECES"
  stamp=$(cat "$dir/stamp" 2>/dev/null) || stamp=""
  if [ "$stamp" != "$want twins" ] && { [ -n "$twins" ] || [ "$stamp" != "$want" ]; }; then
    rm -rf "$dir"
    mkdir -p "$dir"
    "$GEN" ${twins:+--twins} "$dir" "$mib" "$PIECES" "$SEED"
    echo "$want${twins:+ twins}" >"$dir/stamp"
  fi
}

bytes_of() { du -cb "$@" | tail -1 | cut -f1; }

# --- one timed command ---------------------------------------------------
# Each case: a directory to run in, a preparation, the command, a check.
# A case named NAME@before is NAME run with the QUILTA_BEFORE binary.
# timed DIR CMD...: prints "SECONDS KIB".
timed() { sync; "$TIME_RUN" "$@"; }

# A wrong output of this tree's binary or of a peer stops the benchmark; one
# of the before binary (an older quilta may get an input wrong that this one
# gets right) is noted, its time kept, and listed at the end.
must_match() {
  cmp -s "$1" "$2" && return 0
  if [ -n "${QUILTA_BEFORE:-}" ] && [ "${3#"$QUILTA_BEFORE" }" != "$3" ]; then
    grep -qxF "$3" "$BEFORE_WRONG" 2>/dev/null || echo "$3" >>"$BEFORE_WRONG"
    return 0
  fi
  die "$3: output differs from the payload ($1)"
}

# decode_one BINARY DIR INPUT PAYLOAD: quilta -NM on one file of the data
# directory.
decode_one() {
  local bin=$1 dir=$2 input=$3 payload=$4
  rm -f "$dir/PAYLOAD.BIN"
  timed "$dir" "$bin" "../../$input" -NM
  must_match "$dir/PAYLOAD.BIN" "$payload" "$bin -NM on $input"
  rm -f "$dir/PAYLOAD.BIN"
}

# restore_pieces FROM DIR: a fresh copy of the pieces in FROM in an empty DIR.
restore_pieces() {
  rm -rf "$2" && mkdir -p "$2"
  cp "$1"/PART.* "$2/"
}

run_case() {
  local name=$1 data_dir=$2 work=$3
  local payload=$data_dir/payload.bin bin=$QUILTA set=pieces
  if [ "${name%@before}" != "$name" ]; then
    bin=$QUILTA_BEFORE
    name=${name%@before}
  fi
  case $name in
    *_lf) set=pieces_lf ;;
  esac
  case $name in
    quilta_uu) decode_one "$bin" "$work/uu" single.uue "$payload" ;;
    quilta_uu_lf) decode_one "$bin" "$work/uu" single_lf.uue "$payload" ;;
    quilta_xx) decode_one "$bin" "$work/xx" single.xxe "$payload" ;;
    quilta_xx_lf) decode_one "$bin" "$work/xx" single_lf.xxe "$payload" ;;
    quilta_strip) decode_one "$bin" "$work/uu" stripped.uue "$payload" ;;
    quilta_b64) decode_one "$bin" "$work/b64" single.b64 "$payload" ;;
    quilta_yenc) decode_one "$bin" "$work/yenc" single.yenc "$payload" ;;
    sabyenc)
      rm -f "$work/yenc/PAYLOAD.BIN"
      timed "$work/yenc" "$SYS_PYTHON" "$ROOT/bench/yenc_decode.py" ../../single.yenc
      must_match "$work/yenc/PAYLOAD.BIN" "$payload" "the sabyenc decoder"
      rm -f "$work/yenc/PAYLOAD.BIN" ;;
    quilta_strip_lf) decode_one "$bin" "$work/uu" stripped_lf.uue "$payload" ;;
    quilta_pieces | quilta_pieces_lf)
      restore_pieces "$data_dir/$set" "$work/pieces"
      timed "$work/pieces" "$bin"
      [ ! -e "$work/pieces/PART.001" ] || die "$bin left the pieces behind"
      must_match "$work/pieces/PAYLOAD.BIN" "$payload" "$bin on the $set"
      rm -rf "$work/pieces" ;;
    quilta_pieces_nk | quilta_pieces_nk_lf)
      restore_pieces "$data_dir/$set" "$work/pieces"
      timed "$work/pieces" "$bin" -NK
      must_match "$work/pieces/PAYLOAD.BIN" "$payload" "$bin -NK on the $set"
      rm -rf "$work/pieces" ;;
    uudecode)
      rm -f "$work/uudecode/PAYLOAD.BIN"
      timed "$work/uudecode" uudecode -o PAYLOAD.BIN ../../single.uue
      must_match "$work/uudecode/PAYLOAD.BIN" "$payload" "uudecode"
      rm -f "$work/uudecode/PAYLOAD.BIN" ;;
    uudecode_b64)
      rm -f "$work/b64/PAYLOAD.BIN"
      timed "$work/b64" uudecode -o PAYLOAD.BIN ../../single.b64
      must_match "$work/b64/PAYLOAD.BIN" "$payload" "uudecode of the base64 file"
      rm -f "$work/b64/PAYLOAD.BIN" ;;
    base64_d)
      # coreutils base64 on the lines between the begin line and "====".
      rm -f "$work/b64/PAYLOAD.BIN"
      timed "$work/b64" bash -c 'set -o pipefail
        sed "1d;/^====/d" ../../single.b64 | base64 -d >PAYLOAD.BIN'
      must_match "$work/b64/PAYLOAD.BIN" "$payload" "base64 -d"
      rm -f "$work/b64/PAYLOAD.BIN" ;;
    py_xx)
      rm -f "$work/xx/PAYLOAD.BIN"
      timed "$work/xx" "$PYTHON" "$XX_DECODE" ../../single.xxe
      must_match "$work/xx/PAYLOAD.BIN" "$payload" "the Python xx decoder"
      rm -f "$work/xx/PAYLOAD.BIN" ;;
    awk_uudecode)
      restore_pieces "$data_dir/pieces" "$work/pieces"
      # shellcheck disable=SC2016  # expanded by the inner shell
      timed "$work/pieces" bash -c 'set -o pipefail
        awk -f "$0" PART.* | uudecode -o PAYLOAD.BIN' "$JOIN_AWK"
      must_match "$work/pieces/PAYLOAD.BIN" "$payload" "awk join | uudecode"
      rm -rf "$work/pieces" ;;
    awk_uudecode_rm)
      restore_pieces "$data_dir/pieces" "$work/pieces"
      # shellcheck disable=SC2016  # expanded by the inner shell
      timed "$work/pieces" bash -c 'set -o pipefail
        awk -f "$0" PART.* | uudecode -o PAYLOAD.BIN && sync && rm -f PART.*' "$JOIN_AWK"
      [ ! -e "$work/pieces/PART.001" ] || die "the awk pipeline left the pieces behind"
      must_match "$work/pieces/PAYLOAD.BIN" "$payload" "awk join | uudecode; sync; rm"
      rm -rf "$work/pieces" ;;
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
    *) die "no such case: $name" ;;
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
make_inputs "$data" "$MIB" twins
# The base64 file, as sharutils writes it (uuencode -m): 60 characters a line.
if [ $have_uudecode = 1 ] && [ ! -s "$data/single.b64" ]; then
  (cd "$data" && uuencode -m payload.bin PAYLOAD.BIN >single.b64)
fi
# The yEnc posting, as Debian's python3-sabyenc writes it (lines of 128),
# when that encoder is there; it is also the peer.
SYS_PYTHON=/usr/bin/python3
have_sabyenc=0
if "$SYS_PYTHON" -c 'import sabyenc3' 2>/dev/null; then
  have_sabyenc=1
  if [ ! -s "$data/single.yenc" ]; then
    (cd "$data" && "$SYS_PYTHON" "$ROOT/tests/support/yenc_post.py" sabyenc payload.bin PAYLOAD.BIN 1 . &&
      mv article.1 single.yenc)
  fi
else
  say "python3-sabyenc is not installed: the yEnc rows are left out"
fi
work=$data/run
mkdir -p "$work"/{uu,xx,b64,yenc,uudecode,floor}

# Each quilta row is followed by its twin with the older binary, so that
# the two run close together in every round, and each peer follows the rows
# it is compared with.
with_before() {
  local c
  for c in "$@"; do
    cases+=("$c")
    [ -z "$QUILTA_BEFORE" ] || cases+=("$c@before")
  done
}
cases=()
with_before quilta_uu quilta_uu_lf
[ $have_uudecode = 1 ] && cases+=(uudecode)
with_before quilta_strip quilta_strip_lf quilta_xx quilta_xx_lf
if [ $have_uudecode = 1 ]; then
  with_before quilta_b64
  cases+=(uudecode_b64)
  command -v base64 >/dev/null && cases+=(base64_d)
fi
if [ $have_sabyenc = 1 ]; then
  with_before quilta_yenc
  cases+=(sabyenc)
fi
[ -n "$PYTHON" ] && cases+=(py_xx)
with_before quilta_pieces_nk quilta_pieces_nk_lf
[ $have_uudecode = 1 ] && cases+=(awk_uudecode)
with_before quilta_pieces quilta_pieces_lf
[ $have_uudecode = 1 ] && cases+=(awk_uudecode_rm)
cases+=(cat_uu cp_payload io_floor floor_pieces)
declare -A times rss
say "running $ROUNDS interleaved rounds of ${#cases[@]} commands"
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

declare -A input
for c in quilta_uu uudecode cat_uu io_floor; do input[$c]=$(bytes_of "$data/single.uue"); done
input[quilta_uu_lf]=$(bytes_of "$data/single_lf.uue")
input[quilta_strip]=$(bytes_of "$data/stripped.uue")
input[quilta_strip_lf]=$(bytes_of "$data/stripped_lf.uue")
for c in quilta_xx py_xx; do input[$c]=$(bytes_of "$data/single.xxe"); done
input[quilta_xx_lf]=$(bytes_of "$data/single_lf.xxe")
for c in quilta_pieces quilta_pieces_nk awk_uudecode awk_uudecode_rm floor_pieces; do
  input[$c]=$(bytes_of "$data"/pieces/PART.*)
done
for c in quilta_pieces_lf quilta_pieces_nk_lf; do input[$c]=$(bytes_of "$data"/pieces_lf/PART.*); done
input[cp_payload]=$(bytes_of "$data/payload.bin")
if [ $have_uudecode = 1 ]; then
  for c in quilta_b64 uudecode_b64 base64_d; do input[$c]=$(bytes_of "$data/single.b64"); done
fi
[ $have_sabyenc = 0 ] || for c in quilta_yenc sabyenc; do input[$c]=$(bytes_of "$data/single.yenc"); done
declare -A label=(
  [quilta_uu]="quilta -NM single.uue"
  [quilta_uu_lf]="quilta -NM single.uue, LF"
  [quilta_strip]="quilta -NM stripped space-style uu"
  [quilta_strip_lf]="quilta -NM stripped space-style uu, LF"
  [quilta_xx]="quilta -NM single.xxe"
  [quilta_xx_lf]="quilta -NM single.xxe, LF"
  [quilta_pieces_nk]="quilta -NK on $PIECES pieces"
  [quilta_pieces_nk_lf]="quilta -NK on $PIECES pieces, LF"
  [quilta_pieces]="quilta on $PIECES pieces"
  [quilta_pieces_lf]="quilta on $PIECES pieces, LF"
  [uudecode]="uudecode single.uue"
  [py_xx]="Python binascii xx decoder"
  [quilta_b64]="quilta -NM single.b64 (base64)"
  [uudecode_b64]="uudecode single.b64"
  [base64_d]="sed | base64 -d single.b64"
  [quilta_yenc]="quilta -NM single.yenc (yEnc)"
  [sabyenc]="python3-sabyenc on single.yenc"
  [awk_uudecode]="awk join | uudecode"
  [awk_uudecode_rm]="awk join | uudecode; sync; rm"
  [cat_uu]="cat single.uue >/dev/null"
  [cp_payload]="cp payload copy"
  [io_floor]="quilta's reads and writes alone"
  [floor_pieces]="floor: cat pieces>1, cat 1, cp"
)

say ""
if [ -s "$BEFORE_WRONG" ]; then
  say "all outputs equal the payload byte for byte, but these of the before binary:"
  sed 's/^/  /' "$BEFORE_WRONG"
else
  say "all outputs equal the payload byte for byte"
fi
say "load average $load_before before, $load_after after"
say ""
rows=()
for c in "${cases[@]}"; do [ "${c%@before}" != "$c" ] || rows+=("$c"); done
if [ -n "$QUILTA_BEFORE" ]; then
  say "before: $QUILTA_BEFORE"
  say "after:  $QUILTA"
  printf '%-40s %9s %9s %7s %9s %11s %9s\n' "command ($MIB MiB payload)" "before s" "median s" \
    "a/b" "min s" "MB/s input" "peak KiB"
else
  printf '%-40s %9s %9s %11s %9s\n' "command ($MIB MiB payload)" "median s" "min s" "MB/s input" \
    "peak KiB"
fi
for c in "${rows[@]}"; do
  kib=$(tr ' ' '\n' <<<"${rss[$c]}" | grep . | median)
  least=$(tr ' ' '\n' <<<"${times[$c]}" | grep . | sort -g | head -1)
  awk -v l="${label[$c]}" -v t="${med[$c]}" -v m="$least" -v b="${input[$c]}" -v k="$kib" \
    -v two="$QUILTA_BEFORE" -v old="${med[$c@before]:-}" 'BEGIN {
    printf "%-40s", l
    if (two != "") {
      if (old != "") printf " %9.4f", old; else printf " %9s", "-"
    }
    printf " %9.4f", t
    if (two != "") {
      if (old != "") printf " %7.2f", t / old; else printf " %7s", "-"
    }
    printf " %9.4f %11.0f %9.0f\n", m, b / t / 1e6, k }'
done
say "(medians of $ROUNDS rounds; MB/s of the encoded input at the median, of the payload for cp)"
[ -z "$QUILTA_BEFORE" ] || say "(a/b: the median with this tree's quilta over the one with the before binary)"

say ""
# ratio NAME A B OP TARGET: the median of A over the median of B, judged
# against the target, then the median of the ratios within each round,
# where A and B ran a few seconds apart. With QUILTA_BEFORE, the same two
# for that binary follow in brackets (A@before over B@before, or over B
# where B is no quilta row).
ratio() {
  local a0="" b0=""
  if [ -n "$QUILTA_BEFORE" ]; then
    a0=${times[$2@before]:-${times[$2]}}
    b0=${times[$3@before]:-${times[$3]}}
  fi
  awk -v n="$1" -v a="${times[$2]}" -v b="${times[$3]}" -v op="$4" -v t="$5" \
    -v a0="$a0" -v b0="$b0" '
    function median(v, k,   i, j, x) {
      for (i = 2; i <= k; i++) {
        x = v[i]
        for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]
        v[j + 1] = x
      }
      return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
    }
    # Sets R to the ratio of the medians of the lists A and B, P to the
    # median of their ratios round by round.
    function ratios(la, lb,   va, vb, vr, k, i) {
      k = split(la, va, " ")
      split(lb, vb, " ")
      for (i = 1; i <= k; i++) vr[i] = va[i] / vb[i]
      P = median(vr, k)
      R = median(va, k) / median(vb, k)
    }
    BEGIN {
      ratios(a, b)
      ok = (op == "<=") ? R <= t : R >= t
      line = sprintf("%-50s %7.2f %7.2f", n, R, P)
      if (t != "") line = line sprintf("   %s %-4s %-6s", op, t, ok ? "ok" : "MISSED")
      else line = line sprintf("%18s", "")
      if (a0 != "") {
        ratios(a0, b0)
        line = line sprintf("  (before %.2f %.2f)", R, P)
      }
      sub(/ +$/, "", line)
      print line
    }'
}
say "ratios: of the medians (judged), and the median of the ratios in each round"
printf '%-50s %7s %7s   %s\n' "ratio (this tree's quilta)" "medians" "rounds" "target"
if [ $have_uudecode = 1 ]; then
  ratio "uu -NM / uudecode" quilta_uu uudecode "<=" 0.25
  ratio "-NK on $PIECES pieces / (awk join | uudecode)" quilta_pieces_nk awk_uudecode "<=" 0.45
  ratio "default run / (awk join | uudecode; sync; rm)" quilta_pieces awk_uudecode_rm "<=" 0.45
else
  say "no uudecode: the ratios against it are not measured"
fi
ratio "LF twin / CR LF: uu -NM" quilta_uu_lf quilta_uu "<=" 1.1
ratio "LF twin / CR LF: xx -NM" quilta_xx_lf quilta_xx "<=" 1.1
ratio "LF twin / CR LF: -NK on $PIECES pieces" quilta_pieces_nk_lf quilta_pieces_nk "<=" 1.1
ratio "LF twin / CR LF: default run on $PIECES pieces" quilta_pieces_lf quilta_pieces "<=" 1.1
ratio "LF twin / CR LF: stripped space-style uu -NM" quilta_strip_lf quilta_strip "<=" 1.1
ratio "uu: quilta time / cp of the payload" quilta_uu cp_payload "<=" 2
ratio "xx: quilta xx time / quilta uu time" quilta_xx quilta_uu "<=" 1.2
ratio "$PIECES pieces: quilta time / floor" quilta_pieces floor_pieces "<=" 2.5
ratio "  (stripped space-style uu -NM / uu -NM)" quilta_strip quilta_uu "" ""
[ -z "$PYTHON" ] || ratio "  (xx -NM / Python binascii xx decoder)" quilta_xx py_xx "" ""
if [ $have_uudecode = 1 ]; then
  ratio "  (base64 -NM / uudecode of it)" quilta_b64 uudecode_b64 "" ""
  [ -z "${med[base64_d]:-}" ] || ratio "  (base64 -NM / sed | base64 -d)" quilta_b64 base64_d "" ""
fi
[ $have_sabyenc = 0 ] || ratio "  (yEnc -NM / python3-sabyenc)" quilta_yenc sabyenc "" ""
awk -v a="${med[quilta_pieces_nk]}" -v b="${med[floor_pieces]}" -v c="${med[quilta_pieces]}" 'BEGIN {
  printf "  (with -NK, pieces kept and nothing flushed: %.2f of the floor; flushing the\n", a / b
  printf "   output and its directory to the disk, then removing the pieces, took %.4f s)\n", c - a }'
awk -v a="${med[quilta_uu]}" -v b="${med[cat_uu]}" -v f="${med[io_floor]}" -v c="${med[cp_payload]}" 'BEGIN {
  printf "  (uu: quilta time / cat of the input: %.2f; its reads of 24576 and writes of\n", a / b
  printf "   1048575 bytes alone take %.2f of the cp, and quilta takes %.2f of them)\n", f / c, a / f }'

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
