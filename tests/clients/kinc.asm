; KINC.BIN: every constant of kit/korve.inc as a table for the suite,
; which compares each with the C header: per constant its name, a NUL, and
; its value as a DWORD; per text its name, a NUL, its length as a DWORD and
; its bytes. The suite also checks that every EQU and %define of korve.inc
; is listed here.
        cpu     8086
        bits    16
%include "korve.inc"

%macro CONSTANT 1
%defstr %%name %1
        db      %%name, 0
        dd      %1
%endmacro

; TEXT "name", text: the name given apart, as a %define expands.
%macro TEXT 2
%strlen %%len %2
        db      %1, 0
        dd      %%len
        db      %2
%endmacro

        CONSTANT KORVE_SERVICE_INT
        CONSTANT KORVE_PRESENT_ANSWER
        CONSTANT KORVE_SVC_PRESENT
        CONSTANT KORVE_SVC_GET_TICKS
        CONSTANT KORVE_SVC_TICKS_PTR
        CONSTANT KORVE_SVC_RAISE_BREAK
        CONSTANT KORVE_SVC_MOUSE_PTR
        CONSTANT KORVE_SVC_BUTTONS_PTR
        CONSTANT KORVE_SVC_PAUSE_PTR
        CONSTANT KORVE_OFF_SIGNATURE_PTR
        CONSTANT KORVE_OFF_HEAP_LENGTH
        CONSTANT KORVE_OFF_STACK_LENGTH
        CONSTANT KORVE_OFF_TICK_COUNT
        CONSTANT KORVE_OFF_PAUSE_FLAG
        CONSTANT KORVE_OFF_INSTALLED_FLAG
        CONSTANT KORVE_OFF_IDENT_PTR
        CONSTANT KORVE_OFF_LAST_SCAN_CODE
        CONSTANT KORVE_OFF_MOUSE_X
        CONSTANT KORVE_OFF_MOUSE_Y
        CONSTANT KORVE_OFF_BUTTON_LEFT
        CONSTANT KORVE_OFF_BUTTON_MIDDLE
        CONSTANT KORVE_OFF_BUTTON_RIGHT
        CONSTANT KORVE_OFF_OLD_TIMER_VECTOR
        CONSTANT KORVE_OFF_OLD_KEYBOARD_VECTOR
        CONSTANT KORVE_OFF_SIGNATURE_TEXT
        CONSTANT KORVE_OFF_IDENT_TEXT
        CONSTANT KORVE_OFF_CONSOLE_TEXTS
        CONSTANT KORVE_TEXT_BYTES
        CONSTANT KORVE_PIT_HZ
        CONSTANT KORVE_TIMER_DIVISOR
        CONSTANT KORVE_WAIT_DONE
        CONSTANT KORVE_WAIT_STALLED
        CONSTANT KORVE_RATE_OK
        CONSTANT KORVE_RATE_STANDARD
        CONSTANT KORVE_RATE_OTHER
        CONSTANT KORVE_RATE_STOPPED
        CONSTANT KORVE_TIME_SET
        CONSTANT KORVE_TIME_NO_RTC
        CONSTANT KORVE_TIME_REFUSED
        CONSTANT KORVE_TIME_IGNORED
        CONSTANT KORVE_STAMP_TOO_LONG
        CONSTANT KORVE_STAMP_BYTES
        TEXT     "KORVE_IDENT_TEXT", KORVE_IDENT_TEXT
