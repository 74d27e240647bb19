#!/bin/sh
# Builds the fuzz harnesses with clang, AddressSanitizer and libFuzzer, seeds them with real
# files, and runs each for RUNS inputs (default one million).
# Usage: tools/fuzz/run.sh [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${1:-1000000}
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" json_fuzz myisam_fuzz

seeds="$build/seeds"
rm -rf "$seeds" && mkdir -p "$seeds/json" "$seeds/myisam"
printf '\000\001\000\014\000\013\000\001\000\005\001\000a' >"$seeds/json/small-object"
printf '\002\002\000\016\000\004\001\000\014\011\000\002x' >"$seeds/json/array"
for t in t_dyn_types t_many t_pack24; do
    { printf '\002'; head -c 4096 "$root/tests/myisam/data/fixmy/$t.MYD"; } >"$seeds/myisam/$t"
done
{ printf '\003'; cat "$root/tests/myisam/data/fixmy/t_fix_types.MYD"; } >"$seeds/myisam/t_fix_types"

"$build/json_fuzz" -runs="$runs" -max_len=4096 "$seeds/json"
# Four workers share the inputs: RUNS in all.
(cd "$build" && ./myisam_fuzz -runs=$((runs / 4)) -jobs=4 -workers=4 -max_len=8192 "$seeds/myisam")
