#!/bin/sh
# What crosses the binary boundary: each server module defines exactly its four entry points and takes
# strings, variants and error information from the runtime; the runtime defines only the functions and
# identifiers of velmora/oleauto.h, under its version node.
# usage: exports_test.sh BUILD_DIR
set -eu
build=$1
failed=0
entry_points="DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer"
for module in "$build/modules/Vopri.so" "$build/modules/Zelto.so"; do
  defined=$(nm -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ')
  if [ "$defined" != "$entry_points " ]; then
    echo "$module defines: $defined" >&2; failed=1
  fi
  for needed in SysAllocStringLen VariantClear SetErrorInfo GetErrorInfo; do
    nm -D --undefined-only "$module" | grep -q " $needed@VELMORA_OLEAUT_1\$" ||
      { echo "$module does not take $needed from the runtime" >&2; failed=1; }
  done
done
runtime=$build/lib/libvelmora-oleaut.so.1
outside=$(nm -D --defined-only "$runtime" | awk '{print $3}' | grep -v '@@VELMORA_OLEAUT_1$' | grep -v '^VELMORA_OLEAUT_1$' || true)
[ -z "$outside" ] || { echo "the runtime also defines: $outside" >&2; failed=1; }
objdump -p "$runtime" | grep -q 'SONAME *libvelmora-oleaut.so.1$' || { echo "no SONAME libvelmora-oleaut.so.1" >&2; failed=1; }
exit $failed
