#!/bin/sh
# Checks that an executable loads no shared object at start beyond the C
# library's own: libc, libm, the dynamic loader and the kernel's vDSO. Every
# other library is linked in (QENC_STATIC_LIBS, the C++ runtime) or loaded
# when first used. Prints every other object ldd lists, or one it cannot
# find, and exits 1 when there is one.
# Usage: check_runtime_libraries.sh <executable>
[ $# -eq 1 ] || { echo "usage: $0 <executable>" >&2; exit 2; }
listing=$(ldd "$1") || { echo "ldd cannot list $1" >&2; exit 2; }
printf '%s\n' "$listing" | awk '
  { name = $1; sub(/.*\//, "", name) }
  name ~ /^(linux-vdso|linux-gate)\.so\.1$/ { next }
  name ~ /^(libc|libm)\.so\.6$/ { next }
  name ~ /^ld-linux.*\.so\.[0-9]+$/ { next }
  { sub(/^[ \t]+/, ""); print "not the C library'"'"'s: " $0; bad = 1 }
  END { exit bad }'
