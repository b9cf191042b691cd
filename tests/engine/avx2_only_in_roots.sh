#!/bin/sh
# The engine runs on every x86-64 processor: each VEX-encoded (AVX) instruction
# of its library lies in a root of the AVX2 road (a function whose name says
# avx2), which only a processor with AVX2 enters. And no function outside those
# roots deals in eight-lane vectors (code with AVX passes them by another
# convention than code without, so such a function must always be inlined).
# Fails on any other function with such code or such vectors, and when no root
# is found at all (then the check sees nothing).
#
#   avx2_only_in_roots.sh <objdump> <libengine.a>
objdump="$1"
lib="$2"
"$objdump" -d -C --no-show-raw-insn "$lib" | awk '
    /^[0-9a-f]+ <.*>:$/ {
        fn = $0
        root = tolower(fn) ~ /avx2/
        # Its parameters and result, without template arguments (an
        # instantiation for eight lanes that takes pointers is safe).
        sig = substr(fn, index(fn, "<") + 1)
        sub(/>:$/, "", sig)
        while (gsub(/<[^<>]*>/, "", sig) > 0) {}
        if (!root && sig ~ /__vector\(8\)|double __vector\(4\)|long __vector\(4\)/) wide[fn] = 1
        next
    }
    /:\tv[a-z0-9]+/ {
        if (root) roots[fn] = 1; else bad[fn]++
    }
    END {
        n = 0
        for (f in roots) n++
        for (f in bad) { print "AVX code outside the AVX2 road: " f; failed = 1 }
        for (f in wide) { print "eight-lane vectors outside the AVX2 road: " f; failed = 1 }
        if (n == 0) { print "no AVX2 root found"; failed = 1 }
        if (!failed) print n " AVX2 roots, no AVX code or eight-lane vectors elsewhere"
        exit failed
    }'
