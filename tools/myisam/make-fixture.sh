#!/bin/sh
# Rebuilds tests/myisam/data/ from schema.sql with a private MariaDB server: the tables' .frm,
# .MYD and .MYI files and what the server itself returns for them (expected/<table>.tsv, the
# client's batch format; binary columns as HEX(), BIT columns as numbers).
# Usage: tools/myisam/make-fixture.sh   (needs mariadbd and mariadb-install-db on the PATH)
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
out="$here/tests/myisam/data"
work=$(mktemp -d)
trap 'kill "$(cat "$work/pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"' EXIT

# A temporary folder of its own: a server starting removes the temporary tables of its tmpdir.
mkdir "$work/tmp"
mariadb-install-db --no-defaults --datadir="$work/data" --tmpdir="$work/tmp" --user="$(id -un)" \
    --auth-root-authentication-method=normal >"$work/install.log" 2>&1
mariadbd --no-defaults --datadir="$work/data" --tmpdir="$work/tmp" --socket="$work/sock" --skip-networking \
    --user="$(id -un)" --pid-file="$work/pid" --default-time-zone=+00:00 >"$work/server.log" 2>&1 &
for i in $(seq 1 60); do [ -S "$work/sock" ] && break; sleep 0.5; done
client() { mariadb --no-defaults -S "$work/sock" -uroot "$@"; }

client -e "CREATE DATABASE fixmy"
client fixmy <"$out/schema.sql"

rm -rf "$out/expected" "$out/fixmy"
mkdir -p "$out/expected" "$out/fixmy"
q() { client --batch fixmy -e "SET time_zone='+00:00'; $2" >"$out/expected/$1.tsv"; }
q t_fix_types "SELECT id,c_tiny,c_utiny,c_small,c_med,c_int,c_uint,c_big,c_ubig,c_zf,c_dec,c_dec2,c_float,c_double,
  c_bit1+0,c_bit5+0,c_bit8+0,c_bit10+0,c_bit64+0,c_date,c_time,c_time3,c_dt,c_dt6,c_ts,c_ts2,c_year,c_char,HEX(c_bin),
  c_enum,c_set,c_vchar FROM t_fix_types ORDER BY id"
q t_dyn_types "SELECT id,c_int,c_dec,c_double,c_bit3+0,c_bit17+0,c_date,c_dt6,c_ts,c_year,c_char,HEX(c_bin),c_vchar,
  HEX(c_vbin),c_ttext,c_text,c_mtext,c_ltext,HEX(c_tblob),HEX(c_blob),HEX(c_mblob),HEX(c_lblob),HEX(c_geo),c_json,
  c_enum,c_set FROM t_dyn_types ORDER BY id"
for t in t_pack9 t_pack17 t_pack24 t_many t_zero_count t_old_temporal t_uuid t_float_fixed; do q $t "SELECT * FROM $t ORDER BY id"; done

client -e "SET GLOBAL innodb_fast_shutdown = 0; SHUTDOWN"
for i in $(seq 1 120); do kill -0 "$(cat "$work/pid")" 2>/dev/null || break; sleep 0.5; done

cp "$work"/data/fixmy/*.frm "$work"/data/fixmy/*.MYD "$work"/data/fixmy/*.MYI "$out/fixmy/"
# A crash can leave the record count of the .MYI at zero: make it so (offset 28, 8 bytes).
printf '\000\000\000\000\000\000\000\000' | dd of="$out/fixmy/t_zero_count.MYI" bs=1 seek=28 conv=notrunc 2>/dev/null
echo "written to $out"
