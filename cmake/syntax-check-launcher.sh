#!/bin/sh
# Compiler launcher of the compile-alone checks (VantrelTargets.cmake): runs the syntax-only
# compile it is given, then, once it passed, leaves an empty file where its object would be, so
# make and ninja take the check as done until the source or a header it includes changes (the
# compiler's dependency file names them). A failed check leaves none, and runs again.
out=
prev=
for arg in "$@"; do
    [ "$prev" = "-o" ] && out=$arg
    prev=$arg
done
"$@" || exit
[ -z "$out" ] || : >"$out"
