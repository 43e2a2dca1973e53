#!/bin/sh
# Fails the build when a handler body could misbehave in interrupt context,
# where SS is the interrupted program's stack, the upper half of ESP is
# whatever that program left, and DF is unknown:
#   - a memory operand through ESP/SP or EBP/BP (stack-relative, SS-based);
#   - a string instruction (depends on DF, and ES).
# Usage: check_handler_bodies.sh OBJDUMP SYMBOL... ELF
objdump=$1; shift
eval "elf=\${$#}"
status=0
while [ $# -gt 1 ]; do
    listing=$("$objdump" -d --no-show-raw-insn --disassemble="$1" "$elf" | sed -n '/^[[:space:]]*[0-9a-f]*:/p')
    if [ -z "$listing" ]; then
        echo "check_handler_bodies: $1 not found in $elf" >&2
        status=1
    fi
    bad=$(printf '%s\n' "$listing" | grep -E '\((%e?sp|%e?bp)|%ss:|\b(rep|movs|stos|lods|scas|cmps|ins|outs)[bwl]?\b' )
    if [ -n "$bad" ]; then
        echo "check_handler_bodies: $1 uses the stack or string instructions:" >&2
        printf '%s\n' "$bad" >&2
        status=1
    fi
    shift
done
exit $status
