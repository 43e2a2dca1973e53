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
#     the installer and the start-up after it are transient.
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
disassemble() { "$objdump" -d -M i8086 --no-show-raw-insn --start-address="$1" --stop-address="$2" "$elf"; }

listing=$(disassemble "$bodies" "$stop")
bad=$(printf '%s\n' "$listing" | grep -E '^[[:space:]]*[0-9a-f]+:.*(\((%e?sp|%e?bp)|%ss:|\b(rep[a-z]*|movs|stos|lods|scas|cmps|ins|outs)[bwl]?\b)')
if [ -n "$bad" ]; then
    echo "check_resident_code: resident code uses the stack or string instructions:" >&2
    printf '%s\n' "$listing" | grep -E '^[0-9a-f]+ <' >&2
    printf '%s\n' "$bad" >&2
    exit 1
fi

resident=$(disassemble "$start" "$stop")
outside=$(printf '%s\n' "$resident" | awk -v lo=$((start)) -v hi=$((stop)) '
    $2 ~ /^(call[lw]?|j[a-z]+|loop[a-z]*)$/ && $3 ~ /^[0-9a-f]+$/ {
        t = 0
        for (i = 1; i <= length($3); i++) { t = t * 16 + index("0123456789abcdef", substr($3, i, 1)) - 1 }
        if (t < lo || t >= hi) { print }
    }')
if [ -n "$outside" ]; then
    echo "check_resident_code: resident code calls or jumps past the resident part:" >&2
    printf '%s\n' "$outside" >&2
    exit 1
fi
echo "check_resident_code: $(printf '%s\n' "$listing" | grep -c -E '^[[:space:]]*[0-9a-f]+:') body instructions," \
     "$(printf '%s\n' "$resident" | grep -c -E '^[[:space:]]*[0-9a-f]+:') resident instructions checked"
