#!/bin/sh
# Checks that the compiler's top-level folders form layers: a file may
# include headers of its own folder and of folders earlier in LAYERS, never
# of a later one, so no two folders include each other. Prints every include
# that runs back up and exits 1 when there is one. Run from the checkout root.
LAYERS="format core unicode json diagnostics codec profile binary requirements
image vector font assets widget schema codegen qmd opt lowering project events
frontend widgets lint scene headers diagnose reports daemon"

cd "$(dirname "$0")/.." || exit 2
grep -rE '^#include "[a-z0-9_]+/' compiler/src --include='*.cpp' --include='*.hpp' \
  | sed -E 's@^compiler/src/([^/]+)/([^:]*):#include "([^/]+)/.*@\1 \3 \1/\2@' \
  | awk -v layers="$LAYERS" '
      BEGIN { n = split(layers, names, /[ \n]+/); for (i = 1; i <= n; i++) rank[names[i]] = i }
      !($1 in rank) { print "folder " $1 " is in no layer (" $3 ")"; bad = 1; next }
      !($2 in rank) { next }  # a system or library header
      rank[$2] > rank[$1] { print $3 " includes " $2 ", a later layer than " $1; bad = 1 }
      END { exit bad }'
