#!/bin/sh
# Fails the build when resident C++ code could misbehave in interrupt context,
# where SS is the interrupted program's stack, the upper half of ESP is
# whatever that program left, and DF is unknown:
#   - a memory operand through ESP/SP or EBP/BP (stack-relative, SS-based);
#   - a string instruction (depends on DF, and ES).
# Checked: the code between resident_stubs_end and resident_code_end, which
# the linker script fills with the objects of resident/ (the handler bodies).
# Usage: check_handler_bodies.sh OBJDUMP NM ELF
objdump=$1 nm=$2 elf=$3
address() { "$nm" "$elf" | awk -v s="$1" '$3 == s { print "0x" $1; exit }'; }
start=$(address resident_stubs_end)
stop=$(address resident_code_end)
if [ -z "$start" ] || [ -z "$stop" ]; then
    echo "check_handler_bodies: resident code bounds not found in $elf" >&2
    exit 1
fi
listing=$("$objdump" -d -M i8086 --no-show-raw-insn --start-address="$start" --stop-address="$stop" "$elf")
bad=$(printf '%s\n' "$listing" | grep -E '^[[:space:]]*[0-9a-f]+:.*(\((%e?sp|%e?bp)|%ss:|\b(rep[a-z]*|movs|stos|lods|scas|cmps|ins|outs)[bwl]?\b)')
if [ -n "$bad" ]; then
    echo "check_handler_bodies: resident code uses the stack or string instructions:" >&2
    printf '%s\n' "$listing" | grep -E '^[0-9a-f]+ <' >&2
    printf '%s\n' "$bad" >&2
    exit 1
fi
echo "check_handler_bodies: $(printf '%s\n' "$listing" | grep -c -E '^[[:space:]]*[0-9a-f]+:') resident instructions checked"
