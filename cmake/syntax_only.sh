#!/bin/sh
# Compiler launcher for code a build only checks: the compiler reads the file for its errors and warnings
# and writes its dependency list, no code. The empty object it leaves tells the build tool the file is done
# until it or a header changes.
out=
previous=
for argument in "$@"; do
  [ "$previous" = -o ] && out=$argument
  previous=$argument
done
"$@" -fsyntax-only || exit
[ -z "$out" ] || : >"$out"
