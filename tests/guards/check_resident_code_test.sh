#!/bin/sh
# The resident-code check (platform/check_resident_code.sh) on small objects
# that each break one of its rules once, which it must reject for that rule,
# on one that breaks none, which it must pass, and on the real KORVE.elf,
# where what it examined must be the resident code's extent in the symbol
# table, bytes for bytes.
# Usage: check_resident_code_test.sh CHECK CXX OBJDUMP NM KORVE.elf KORVE.sym
check=$1 cxx=$2 objdump=$3 nm=$4 elf=$5 sym=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0 passed=0

# case NAME EXPECTED STUBS BODIES [TAIL]: resident_code_start, the stubs,
# resident_stubs_end, the bodies, resident_code_end, then TAIL (transient
# code); EXPECTED is "pass" or a phrase the rejection must contain.
case_() {
    name=$1 expected=$2
    cat > "$work/$name.S" <<ASM
        .code16
        .text
        .globl  resident_code_start, resident_stubs_end, resident_code_end
before: ret
resident_code_start:
$3
resident_stubs_end:
$4
resident_code_end:
.Lend:
$5
        ret
ASM
    if ! "$cxx" -m16 -march=i386 -c "$work/$name.S" -o "$work/$name.o" 2> "$work/$name.as"; then
        echo "FAIL $name: does not assemble: $(cat "$work/$name.as")"
        failed=$((failed + 1))
        return
    fi
    sh "$check" "$objdump" "$nm" "$work/$name.o" > "$work/$name.out" 2>&1
    rc=$?
    if [ "$expected" = pass ]; then
        if [ $rc -eq 0 ]; then passed=$((passed + 1)); else
            echo "FAIL $name: rejected: $(cat "$work/$name.out")"; failed=$((failed + 1)); fi
    elif [ $rc -eq 0 ]; then
        echo "FAIL $name: accepted: $(cat "$work/$name.out")"
        failed=$((failed + 1))
    elif ! grep -q -- "$expected" "$work/$name.out"; then
        echo "FAIL $name: rejected, but not for \"$expected\": $(cat "$work/$name.out")"
        failed=$((failed + 1))
    else
        passed=$((passed + 1))
    fi
}

STUBS='stub:   pushl   %eax
        calll   body
        popl    %eax
        iretw'
BODY='body:   movw    2(%bx), %ax
        testw   %ax, %ax
        jz      1f
        incw    %ax
1:      retl'
# Each rejection names the function the line lies in and the rule it broke.
STACK="body: a memory operand through the stack"
STRING="body: a string instruction"
PAST="a call or jump past the resident part"

case_ clean pass "$STUBS" "$BODY"
case_ esp-operand "$STACK" "$STUBS" "$BODY
        movl    4(%esp), %eax"
case_ bp-operand "$STACK" "$STUBS" "$BODY
        movw    -2(%bp), %ax"
case_ ss-override "$STACK" "$STUBS" "$BODY
        movw    %ss:(%bx), %ax"
case_ string-instruction "$STRING" "$STUBS" "$BODY
        rep stosb"
case_ jump-to-the-end "stub: $PAST" "$STUBS
        jmp     .Lend" "$BODY"
case_ call-before-the-start "body: $PAST" "$STUBS" "$BODY
        call    before"
case_ call-into-the-transient-part "stub: $PAST" "$STUBS
        calll   transient" "$BODY" "transient: nop"
case_ no-bodies "nothing to examine" "$STUBS" ""
case_ no-resident-code "nothing to examine" "" ""
# A layout that lost a bound: no resident_stubs_end at all.
printf '        .code16\n        .text\nresident_code_start:\n        ret\nresident_code_end:\n' > "$work/lost.S"
"$cxx" -m16 -march=i386 -c "$work/lost.S" -o "$work/lost.o"
if out=$(sh "$check" "$objdump" "$nm" "$work/lost.o" 2>&1) || ! printf '%s\n' "$out" | grep -q "bounds not found"; then
    echo "FAIL lost-bound: $out"
    failed=$((failed + 1))
else
    passed=$((passed + 1))
fi

# The real program: the bytes examined are the extents in the symbol table.
out=$(sh "$check" "$objdump" "$nm" "$elf" 2>&1) || { echo "FAIL KORVE.elf rejected: $out"; failed=$((failed + 1)); }
addr() { awk -v s="$1" '$NF == s { print "0x" $1 }' "$sym"; }
start=$(addr resident_code_start) bodies=$(addr resident_stubs_end) stop=$(addr resident_code_end)
want="bodies [1-9][0-9]* instructions, $((stop - bodies)) bytes; resident code [1-9][0-9]* instructions, $((stop - start)) bytes"
if [ $((stop - bodies)) -le 0 ] || [ $((bodies - start)) -le 0 ]; then
    echo "FAIL KORVE.sym: resident code $start-$stop, bodies from $bodies"
    failed=$((failed + 1))
elif ! printf '%s\n' "$out" | grep -q -- "$want"; then
    echo "FAIL KORVE.elf: examined \"$out\", the symbol table gives \"$want\""
    failed=$((failed + 1))
else
    echo "KORVE.elf: $out"
    passed=$((passed + 1))
fi
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
