#!/bin/sh
# Lays a fresh site for the runtime's client tests: SITE/registry.reg with both modules registered,
# a SQLite company database, and the drive root SITE/root (with its VELMORA folder).
# usage: lay_site.sh SOURCE_DIR BUILD_DIR SITE
set -eu
src=$1 build=$2 site=$3
rm -rf "$site"
VELMORA_BIN=$build/bin "$src/scripts/site-setup" "$site" >/dev/null
mkdir -p "$site/root/VELMORA/IMP/FILES"
export VELMORA_REGISTRY="$site/registry.reg"
"$build/bin/velmora-regsvr" "$build/modules/Vopri.so" >/dev/null
"$build/bin/velmora-regsvr" "$build/modules/Zelto.so" >/dev/null
