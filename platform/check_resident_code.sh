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
# One line per instruction: "address: bytes<TAB>mnemonic operands<TAB>the
# function it lies in" (the nearest code symbol at or below it, the three
# bounds aside), zero bytes included (objdump would otherwise skip them as
# "...").
functions=$("$nm" -n "$elf" | awk '$2 ~ /^[tTwW]$/ && $NF !~ /^(resident_code_start|resident_stubs_end|resident_code_end)$/ { print $1, $NF }')
disassemble() {
    "$objdump" -d -z -M i8086 --insn-width=16 --start-address="$1" --stop-address="$2" "$elf" |
        awk -F '\t' -v functions="$functions" '
            function num(h,   i, v) { v = 0; for (i = 1; i <= length(h); i++) v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1; return v }
            BEGIN { n = split(functions, line, "\n"); for (i = 1; i <= n; i++) { split(line[i], f, " "); at[i] = num(f[1]); name[i] = f[2] } }
            /^[[:space:]]*[0-9a-f]+:\t/ {
                a = $1; gsub(/[ :]/, "", a); a = num(a); fn = "?"
                for (i = 1; i <= n && at[i] <= a; i++) fn = name[i]
                print $1 " " $2 "\t" $3 "\t" fn
            }'
}
# "check_resident_code: FUNCTION: RULE: address: instruction" for each line.
report() {
    printf '%s\n' "$2" | awk -F '\t' -v rule="$1" '{ a = $1; sub(/:.*/, ":", a); gsub(/ +/, " ", $2)
        print "check_resident_code: " $3 ": " rule ": " a " " $2 }' >&2
}
instructions() { printf '%s\n' "$1" | grep -c -E '^[[:space:]]*[0-9a-f]+:'; }
bytes() {
    printf '%s\n' "$1" | awk -F '\t' '{ k = split($1, b, " "); for (i = 2; i <= k; i++) { n += b[i] ~ /^[0-9a-f][0-9a-f]$/ } }
                                END { print n + 0 }'
}

listing=$(disassemble "$bodies" "$stop")
resident=$(disassemble "$start" "$stop")
if [ "$(instructions "$listing")" -eq 0 ] || [ "$(instructions "$resident")" -eq 0 ]; then
    echo "check_resident_code: nothing to examine: resident code $start-$stop, bodies from $bodies" >&2
    exit 1
fi

failed=0
stack=$(printf '%s\n' "$listing" | awk -F '\t' '$2 ~ /\((%e?sp|%e?bp)|%ss:/')
if [ -n "$stack" ]; then
    report "a memory operand through the stack (SS is the interrupted program's)" "$stack"
    failed=1
fi
string=$(printf '%s\n' "$listing" | awk -F '\t' '$2 ~ /(^|[^a-z])(rep[a-z]*|movs|stos|lods|scas|cmps|ins|outs)[bwl]?([^a-z]|$)/')
if [ -n "$string" ]; then
    report "a string instruction (DF and ES are the interrupted program's)" "$string"
    failed=1
fi
outside=$(printf '%s\n' "$resident" | awk -F '\t' -v lo=$((start)) -v hi=$((stop)) '{
        split($2, w, " ")
        if (w[1] ~ /^(call[lw]?|j[a-z]+|loop[a-z]*)$/ && w[2] ~ /^[0-9a-f]+$/) {
            t = 0
            for (i = 1; i <= length(w[2]); i++) { t = t * 16 + index("0123456789abcdef", substr(w[2], i, 1)) - 1 }
            if (t < lo || t >= hi) { print }
        }
    }')
if [ -n "$outside" ]; then
    report "a call or jump past the resident part (what follows it is transient)" "$outside"
    failed=1
fi
[ $failed -eq 0 ] || exit 1
echo "check_resident_code: bodies $(instructions "$listing") instructions, $(bytes "$listing") bytes;" \
     "resident code $(instructions "$resident") instructions, $(bytes "$resident") bytes"
