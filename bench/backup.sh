#!/usr/bin/env bash
# Backup and restore figures of corvane-cli side by side with cp -a, rsync -a and zip on one
# generated tree, in one run, with a warm page cache for every contender.
#
# Usage: bench/backup.sh [BUILD_DIR] [FILES]      (defaults: build, 100000)
# Needs: python3, rsync, zip, GNU time. Uses about 1.5 GB below $TMPDIR (or /var/tmp) and
# removes it at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
files="${2:-100000}"
cli="$root/$build/corvane-cli"
[ -x "$cli" ] || { echo "corvane-cli not found in $build; build it first" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/var/tmp}/corvane-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# ~100,000 files: mostly small text-like files in 1,000 folders, plus a few large ones.
python3 - "$work/src" "$files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
random.seed(42)
words = [("w%d" % i).encode() for i in range(5000)]
def text(n):
    out = bytearray()
    while len(out) < n:
        out += random.choice(words) + b" "
    return bytes(out[:n])
folders = max(1, count // 100)
for i in range(count - 4):
    d = os.path.join(root, "d%03d" % (i % folders), "s%d" % (i % 7))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%06d.txt" % i), "wb") as f:
        f.write(text(random.randint(100, 4000)))
big = os.path.join(root, "big")
os.makedirs(big, exist_ok=True)
chunk = text(1 << 20)
for i in range(4):
    with open(os.path.join(big, "large%d.bin" % i), "wb") as f:
        for _ in range(16):
            f.write(chunk)
PY

data="$work/data"
c() { "$cli" --data-dir "$data" "$@"; }
c options set PathForTempFiles "$work/tmp" >/dev/null 2>&1
c options set PathForLogFiles "$work/logs" >/dev/null 2>&1
mkdir -p "$work/dest" "$work/destzip"
c add Plain --kind files --source "$work/src" --dest local --disk "$work/dest" --subfolder / --type incremental --keep 0 >/dev/null 2>&1
c add Zip --kind files --source "$work/src" --dest local --disk "$work/destzip" --subfolder / --type full --keep 0 --zip --zip-level normal >/dev/null 2>&1

# "wall cpu" seconds of one command (cpu = user + system, children included), output dropped.
# The build machine is shared, so the CPU figures are the steadier comparison.
timed() { /usr/bin/time -o "$work/time" -f '%e %U %S' "$@" >/dev/null 2>&1; awk '{ printf "%.2f %.2f", $1, $2 + $3 }' "$work/time"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
row() { # name "wall cpu" "wall cpu" reference
  set -- "$1" $2 $3 "$4"
  printf '%-42s %8.2f %8.2f   %8.2f %8.2f   %-10s %5s %5s\n' "$1" "$2" "$3" "$4" "$5" "$6" "$(ratio "$2" "$4")" "$(ratio "$3" "$5")"
}
touch_percent() { # touch every 100th file with a new time
  find "$work/src" -type f -name 'f*.txt' | awk 'NR % 100 == 0' | xargs touch -d "@$1"
}
cat "$work/src"/d000/s0/* >/dev/null   # warm up
tar -cf /dev/null -C "$work" src

echo "Tree: $(find "$work/src" -type f | wc -l) files, $(du -sh "$work/src" | cut -f1)"
printf '%-42s %17s   %17s   %-10s %11s\n' "" "corvane wall/cpu" "reference wall/cpu" "against" "ratio w/cpu"

t1=$(timed "$cli" --data-dir "$data" backup Plain); t2=$(timed cp -a "$work/src" "$work/cp1")
row "full plain backup to a local folder" "$t1" "$t2" "cp -a" 

rsync -a "$work/src/" "$work/rs/"
/usr/bin/time -o "$work/mem" -f '%M' "$cli" --data-dir "$data" backup Plain >/dev/null 2>&1
mem=$(tail -1 "$work/mem")
sleep 1
t1=$(timed "$cli" --data-dir "$data" backup Plain); t2=$(timed rsync -a "$work/src/" "$work/rs/")
row "incremental, nothing changed" "$t1" "$t2" "rsync -a"

touch_percent 1700000000; sleep 1
t1=$(timed "$cli" --data-dir "$data" backup Plain); t2=$(timed rsync -a "$work/src/" "$work/rs/")
row "incremental, 1% of the files touched" "$t1" "$t2" "rsync -a"

t1=$(timed "$cli" --data-dir "$data" backup Zip); t2=$(cd "$work" && timed zip -r -6 -q "$work/ref.zip" src)
row "one archive, normal level" "$t1" "$t2" "zip -r -6"
ours=$(find "$work/destzip" -name data.zip -printf '%s\n' | head -1)
theirs=$(stat -c %s "$work/ref.zip")
echo "   archive sizes: ours $ours bytes, zip $theirs bytes (ratio $(ratio "$ours" "$theirs"))"

touch_percent 1700001000; sleep 1
c backup Plain >/dev/null 2>&1   # full + three increments now
t1=$(timed "$cli" --data-dir "$data" restore Plain --to "$work/restored"); t2=$(timed cp -a "$work/src" "$work/cp2")
row "restore of a four-backup incremental chain" "$t1" "$t2" "cp -a"
diff -r "$work/src" "$work/restored/src" >/dev/null && echo "   restored tree matches the source"

/usr/bin/time -o "$work/mem" -f '%M' "$cli" --data-dir "$data" list >/dev/null 2>&1
base=$(tail -1 "$work/mem")
n=$(find "$work/src" -type f | wc -l)
echo "peak memory of the no-change incremental run: ${mem} KiB (program alone: ${base} KiB)," \
     "$(( (mem - base) * 1024 / n )) bytes per tracked file"
