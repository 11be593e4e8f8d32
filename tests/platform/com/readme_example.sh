#!/bin/sh
# Builds the example client of README.md (the C block after "<!-- example-client -->") as a user
# does, with pkg-config, and runs it on the test site.
# usage: readme_example.sh SOURCE_DIR BUILD_DIR CC [EXTRA_CFLAGS]
set -eu
src=$1 build=$2 cc=$3 extra=${4:-}
work=$build/tests/platform/com/readme-example
mkdir -p "$work"
sed -n '/<!-- example-client -->/,/^```$/p' "$src/README.md" | sed '1,2d;$d' > "$work/client.c"
[ -s "$work/client.c" ] || { echo "no example client in README.md" >&2; exit 1; }
export PKG_CONFIG_PATH=$build/pkgconfig
# shellcheck disable=SC2046,SC2086
"$cc" -std=c11 -Wall -Werror $extra -o "$work/client" "$work/client.c" $(pkg-config --cflags --libs velmora-oleaut)
out=$("$work/client")
echo "$out"
echo "$out" | grep -q '^RESULT: .' || { echo "no RESULT line" >&2; exit 1; }
echo "$out" | grep -q '^CriaArquivo: 0x80020009, code 0x8000FFFF$' || { echo "no failure line" >&2; exit 1; }
echo "$out" | grep -q '^error: .' || { echo "no error information" >&2; exit 1; }
