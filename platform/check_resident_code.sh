#!/bin/sh
# Fails the build when resident code could misbehave in interrupt context or
# leans on the transient part of the program:
#   - the handler bodies (the objects of resident/, between resident_stubs_end
#     and resident_code_end), where SS is the interrupted program's stack, the
#     upper half of ESP is whatever that program left and DF is unknown, use
#     no memory operand through ESP/SP or EBP/BP (stack-relative, SS-based)
#     and no string instruction (depends on DF, and ES);
#   - no call or jump anywhere in the resident code (resident_code_start to
#     resident_code_end, the stubs included) goes to a target outside it:
#     the installer and the start-up after it are transient;
#   - both parts hold code: a layout that leaves either empty would let the
#     checks above pass on nothing.
# On success it prints what it examined, instructions and bytes of each part;
# the bytes are those of the instructions it read, so they equal the part's
# extent only when every byte of it was examined.
# Usage: check_resident_code.sh OBJDUMP NM ELF
objdump=$1 nm=$2 elf=$3
address() { "$nm" "$elf" | awk -v s="$1" '$NF == s { print "0x" $1; exit }'; }
start=$(address resident_code_start)
bodies=$(address resident_stubs_end)
stop=$(address resident_code_end)
if [ -z "$start" ] || [ -z "$bodies" ] || [ -z "$stop" ]; then
    echo "check_resident_code: resident code bounds not found in $elf" >&2
    exit 1
fi
# One line per instruction: "address: bytes<TAB>mnemonic operands", zero
# bytes included (objdump would otherwise skip them as "...").
disassemble() {
    "$objdump" -d -z -M i8086 --insn-width=16 --start-address="$1" --stop-address="$2" "$elf" |
        awk -F '\t' '/^[[:space:]]*[0-9a-f]+:\t/ { print $1 " " $2 "\t" $3 }'
}
instructions() { printf '%s\n' "$1" | grep -c -E '^[[:space:]]*[0-9a-f]+:'; }
bytes() {
    printf '%s\n' "$1" | awk -F '\t' '{ k = split($1, b, " "); for (i = 2; i <= k; i++) { n += b[i] ~ /^[0-9a-f][0-9a-f]$/ } }
                                END { print n + 0 }'
}
code() { printf '%s\n' "$1" | cut -f 2; }

listing=$(disassemble "$bodies" "$stop")
resident=$(disassemble "$start" "$stop")
if [ "$(instructions "$listing")" -eq 0 ] || [ "$(instructions "$resident")" -eq 0 ]; then
    echo "check_resident_code: nothing to examine: resident code $start-$stop, bodies from $bodies" >&2
    exit 1
fi

bad=$(code "$listing" | grep -E '\((%e?sp|%e?bp)|%ss:|\b(rep[a-z]*|movs|stos|lods|scas|cmps|ins|outs)[bwl]?\b')
if [ -n "$bad" ]; then
    echo "check_resident_code: resident code uses the stack or string instructions:" >&2
    printf '%s\n' "$bad" >&2
    exit 1
fi

outside=$(code "$resident" | awk -v lo=$((start)) -v hi=$((stop)) '
    $1 ~ /^(call[lw]?|j[a-z]+|loop[a-z]*)$/ && $2 ~ /^[0-9a-f]+$/ {
        t = 0
        for (i = 1; i <= length($2); i++) { t = t * 16 + index("0123456789abcdef", substr($2, i, 1)) - 1 }
        if (t < lo || t >= hi) { print }
    }')
if [ -n "$outside" ]; then
    echo "check_resident_code: resident code calls or jumps past the resident part:" >&2
    printf '%s\n' "$outside" >&2
    exit 1
fi
echo "check_resident_code: bodies $(instructions "$listing") instructions, $(bytes "$listing") bytes;" \
     "resident code $(instructions "$resident") instructions, $(bytes "$resident") bytes"
