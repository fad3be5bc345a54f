# Sourced by the benchmark scripts: prepares the corpus of bench/run.sh and
# documents it with kelpix into "$work/bench.ht", printing how long that took.
# The caller sets here (the bench folder) and build; work is a folder removed
# at exit, and build becomes a full path.
build=$(cd "$build" && pwd)
"$here/run.sh" --prepare
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$here/corpus"
start=$(date +%s.%N)
QXNODELAY=1 "$build/bin/kelpix" -NW -O"$work/bench.ht" -Ffiles.lst </dev/null >"$work/kelpix.out" 2>&1 || true
echo "documented $(wc -l < files.lst) files in $(echo "$(date +%s.%N) - $start" | bc) s"
