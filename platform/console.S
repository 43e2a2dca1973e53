# Console output: the installer's fixed texts, written straight to the screen
# at the cursor, never through DOS standard output. 8086 code: below the 386
# the start-up writes its warning with it before any 386 instruction may run,
# and the compiled installer reaches the same routines through console.h.
#
# Every routine keeps BP across its INT 10h calls (some BIOSes lose it) and
# takes nothing else from the BIOS but the registers that it answers in.
        .code16
        .arch   i8086
#include "asm_offsets.inc"

        .set    COLOUR_TEXT_SEGMENT, 0xB800
        .set    MONO_TEXT_SEGMENT, 0xB000
        .set    LAST_COLOUR_TEXT_MODE, 3
        .set    MONO_TEXT_MODE, 7
        .set    DEFAULT_ROWS, 25                # BIOSes before the EGA keep no row count
        .set    BLINK, 0x80
        .set    BLANK, ' '
        .set    GRAPHICS_ATTRIBUTE, 0x07        # no attribute can be read from a graphics screen
        .set    GRAPHICS_FILL, 0                # background colour for a new line in graphics modes

# The widths this file reads the BIOS data area with.
        .if BDA_COLUMNS_BYTES != 2 || BDA_PAGE_OFFSET_BYTES != 2 || BDA_LAST_ROW_BYTES != 1
        .error "BIOS data area fields changed width"
        .endif

# In the loaded image, not in .bss: the start-up writes its message with
# these routines when its memory block may end right after the image.
        .data
console_attribute:      .byte 0
# The screen as read_screen finds it at the start of each text.
screen_text:            .byte 0                 # 1 in a text mode
screen_page:            .byte 0                 # active display page
screen_columns:         .byte 0
screen_rows:            .byte 0
screen_segment:         .word 0                 # text memory
screen_page_offset:     .word 0                 # the active page within it

        .text

# read_screen: the video mode, the active page and the geometry of the screen.
# In:  DS = data segment. Out: the screen_* variables.
# Uses: INT 10h 0Fh, the BIOS data area. Modifies: AX, BX, flags; BP per BIOS.
        .type   read_screen, @function
read_screen:
        movb    $0x0F, %ah
        int     $0x10                           # AL = mode, BH = active page
        movb    %bh, screen_page
        movb    $1, screen_text
        movw    $COLOUR_TEXT_SEGMENT, screen_segment
        cmpb    $LAST_COLOUR_TEXT_MODE, %al
        jbe     1f
        movw    $MONO_TEXT_SEGMENT, screen_segment
        cmpb    $MONO_TEXT_MODE, %al
        je      1f
        movb    $0, screen_text
1:      pushw   %es
        movw    $BIOS_DATA_SEGMENT, %ax
        movw    %ax, %es
        movw    %es:BDA_PAGE_OFFSET, %ax
        movw    %ax, screen_page_offset
        movw    %es:BDA_COLUMNS, %ax
        movb    %al, screen_columns
        movb    %es:BDA_LAST_ROW, %al
        popw    %es
        testb   %al, %al
        jnz     2f
        movb    $DEFAULT_ROWS - 1, %al
2:      incb    %al
        movb    %al, screen_rows
        ret
        .size   read_screen, . - read_screen

# console_init: takes the attribute of the cell under the cursor as the
# program starts, blink bit cleared, for everything the console writes; on
# a graphics screen, where the BIOS answers 0 (black on black), 07h.
# In:  DS = data segment. Out: console_attribute.
# Uses: INT 10h 0Fh and 08h. Keeps: BP, SI, DI, DS, ES.
# Modifies: AX, BX, CX, DX, flags.
        .globl  console_init
        .type   console_init, @function
console_init:
        pushw   %bp
        call    read_screen
        movb    $GRAPHICS_ATTRIBUTE, %al
        cmpb    $0, screen_text
        je      1f
        movb    $0x08, %ah
        movb    screen_page, %bh
        int     $0x10                           # AH = attribute under the cursor of page BH
        movb    %ah, %al
        andb    $~BLINK & 0xFF, %al
1:      movb    %al, console_attribute
        popw    %bp
        ret
        .size   console_init, . - console_init

# console_write: writes the NUL-terminated text at DS:SI from the cursor.
#   07h: bell through INT 10h 0Eh, the cursor stays; 08h: one column left,
#   never past the left column; 0Ah: one row down; 0Dh: to the left column;
#   any other byte: stored at the cursor in console_attribute, then one
#   column right, wrapping to the next row past the right edge. Past the
#   bottom row the screen scrolls up one line (the new line blank: in the
#   attribute in text modes, in the background colour in graphics modes)
#   and the cursor stays on the bottom row. Text modes write the active
#   page's video memory; graphics modes go through INT 10h 02h/09h and 06h.
#   The hardware cursor is set to the final position (INT 10h 02h).
# In:  DS:SI -> text, DS = data segment, DF clear.
# Out: AX = bytes in the text.
# Uses: INT 10h 0Fh, 03h, 02h, 0Eh, 09h, 06h. Keeps: BP, SI, DS, ES.
# Modifies: BX, CX, DX, DI, flags.
        .globl  console_write
        .type   console_write, @function
console_write:
        pushw   %bp
        pushw   %es
        pushw   %si
        call    read_screen
        movb    $0x03, %ah
        movb    screen_page, %bh
        int     $0x10                           # DH = row, DL = column
.Lnext:
        lodsb
        testb   %al, %al
        jz      .Ldone
        cmpb    $0x07, %al
        je      .Lbell
        cmpb    $0x08, %al
        je      .Lbackspace
        cmpb    $0x0A, %al
        je      .Lline_feed
        cmpb    $0x0D, %al
        je      .Lcarriage_return
        call    put_char
        incb    %dl
        cmpb    screen_columns, %dl
        jb      .Lnext
        movb    $0, %dl
.Lline_feed:
        incb    %dh
        cmpb    screen_rows, %dh
        jb      .Lnext
        call    scroll_up
        decb    %dh
        jmp     .Lnext
.Lcarriage_return:
        movb    $0, %dl
        jmp     .Lnext
.Lbackspace:
        testb   %dl, %dl
        jz      .Lnext
        decb    %dl
        jmp     .Lnext
.Lbell:
        movw    $0x0E07, %ax
        movb    screen_page, %bh
        movb    $0, %bl
        int     $0x10
        jmp     .Lnext
.Ldone:
        movb    $0x02, %ah
        movb    screen_page, %bh
        int     $0x10                           # the hardware cursor to DH, DL
        movw    %si, %ax
        popw    %si
        subw    %si, %ax
        decw    %ax                             # the NUL is not part of the text
        popw    %es
        popw    %bp
        ret
        .size   console_write, . - console_write

# put_char: one character at a cell.
# In:  AL = character, DH = row, DL = column, DS = data segment.
# Modifies: AX, BX, CX, DI, ES, flags.
        .type   put_char, @function
put_char:
        cmpb    $0, screen_text
        je      1f
        movb    %al, %cl
        movb    %dh, %al
        mulb    screen_columns                  # AX = row * columns
        addb    %dl, %al
        adcb    $0, %ah
        shlw    %ax
        addw    screen_page_offset, %ax
        movw    %ax, %di
        movw    screen_segment, %es
        movb    %cl, %al
        movb    console_attribute, %ah
        stosw
        ret
1:      pushw   %ax
        movb    $0x02, %ah
        movb    screen_page, %bh
        int     $0x10                           # cursor to DH, DL
        popw    %ax
        movb    $0x09, %ah
        movb    screen_page, %bh
        movb    console_attribute, %bl
        movw    $1, %cx
        int     $0x10                           # AL once, in colour BL
        ret
        .size   put_char, . - put_char

# scroll_up: the whole screen up one line, a blank line at the bottom.
# In:  DS = data segment. Keeps: DX, SI, DS.
# Modifies: AX, BX, CX, DI, ES, flags.
        .type   scroll_up, @function
scroll_up:
        cmpb    $0, screen_text
        je      1f
        pushw   %si
        pushw   %ds
        movb    screen_columns, %bl
        movb    $0, %bh                         # BX = columns
        movb    screen_rows, %al
        decb    %al
        mulb    %bl
        movw    %ax, %cx                        # CX = the words that move up
        movw    screen_page_offset, %di
        movw    %bx, %si
        shlw    %si
        addw    %di, %si                        # SI = the second row
        movb    console_attribute, %ah
        movb    $BLANK, %al
        movw    screen_segment, %es
        pushw   %es
        popw    %ds
        rep movsw
        movw    %bx, %cx
        rep stosw                               # the bottom row, blank in the attribute
        popw    %ds
        popw    %si
        ret
1:      pushw   %dx
        movw    $0x0601, %ax
        movb    $GRAPHICS_FILL, %bh
        xorw    %cx, %cx
        movb    screen_rows, %dh
        decb    %dh
        movb    screen_columns, %dl
        decb    %dl
        int     $0x10                           # rows 0..last up one, new line in BH
        popw    %dx
        ret
        .size   scroll_up, . - scroll_up
