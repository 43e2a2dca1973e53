// Model BIOS: the vector table as a PC with DOS leaves it, the previous INT 08h
// and INT 09h handlers as real-mode code, the BIOS data area and INT 10h video.
#include "impl.h"

#include <cstdio>

namespace pcm {

namespace {

// INT 08h: BIOS tick (32-bit at 0040:006Ch), end of interrupt, IRET.
const uint8_t BIOS_INT08[] = {
    0x50,                          // push ax
    0x1E,                          // push ds
    0xB8, 0x40, 0x00,              // mov ax, 0040h
    0x8E, 0xD8,                    // mov ds, ax
    0x83, 0x06, 0x6C, 0x00, 0x01,  // add word [006Ch], 1
    0x83, 0x16, 0x6E, 0x00, 0x00,  // adc word [006Eh], 0
    0xB0, 0x20,                    // mov al, 20h
    0xE6, 0x20,                    // out 20h, al
    0x1F,                          // pop ds
    0x58,                          // pop ax
    0xCF,                          // iret
};

// INT 08h with the midnight of a PC BIOS: at 1800B0h ticks (24 hours) the
// count goes back to 0 and the midnight flag at 0040:0070h is set.
const uint8_t BIOS_INT08_MIDNIGHT[] = {
    0x50,                                // push ax
    0x1E,                                // push ds
    0xB8, 0x40, 0x00,                    // mov ax, 0040h
    0x8E, 0xD8,                          // mov ds, ax
    0x83, 0x06, 0x6C, 0x00, 0x01,        // add word [006Ch], 1
    0x83, 0x16, 0x6E, 0x00, 0x00,        // adc word [006Eh], 0
    0x83, 0x3E, 0x6E, 0x00, 0x18,        // cmp word [006Eh], 18h
    0x75, 0x19,                          // jne done
    0x81, 0x3E, 0x6C, 0x00, 0xB0, 0x00,  // cmp word [006Ch], 00B0h
    0x75, 0x11,                          // jne done
    0xC7, 0x06, 0x6C, 0x00, 0x00, 0x00,  // mov word [006Ch], 0
    0xC7, 0x06, 0x6E, 0x00, 0x00, 0x00,  // mov word [006Eh], 0
    0xC6, 0x06, 0x70, 0x00, 0x01,        // mov byte [0070h], 1
    0xB0, 0x20,                          // done: mov al, 20h
    0xE6, 0x20,                          // out 20h, al
    0x1F,                                // pop ds
    0x58,                                // pop ax
    0xCF,                                // iret
};
static_assert(sizeof BIOS_INT08_MIDNIGHT <= ROM_BIOS_INT09 - ROM_BIOS_INT08);

// INT 09h: reads the byte at port 60h, end of interrupt, IRET.
const uint8_t BIOS_INT09[] = {
    0x50,                          // push ax
    0xE4, 0x60,                    // in al, 60h
    0xB0, 0x20,                    // mov al, 20h   (the byte read is recorded here)
    0xE6, 0x20,                    // out 20h, al
    0x58,                          // pop ax
    0xCF,                          // iret
};
constexpr uint16_t BIOS_INT09_AFTER_IN = 3;

}  // namespace

void Machine::Impl::build_rom() {
    for (unsigned n = 0; n < 256; n++) {
        w8(linear(ROM_SEG, uint16_t(ROM_DEFAULT_IRET + n)), 0xCF);
    }
    const uint8_t* int08 = cfg.bios_midnight ? BIOS_INT08_MIDNIGHT : BIOS_INT08;
    const size_t int08_bytes = cfg.bios_midnight ? sizeof BIOS_INT08_MIDNIGHT : sizeof BIOS_INT08;
    for (size_t i = 0; i < int08_bytes; i++) {
        w8(linear(ROM_SEG, uint16_t(ROM_BIOS_INT08 + i)), int08[i]);
    }
    for (size_t i = 0; i < sizeof BIOS_INT09; i++) {
        w8(linear(ROM_SEG, uint16_t(ROM_BIOS_INT09 + i)), BIOS_INT09[i]);
    }
    bios09_after_in = linear(ROM_SEG, ROM_BIOS_INT09 + BIOS_INT09_AFTER_IN);
    auto service = [&](uint8_t n) {
        uint16_t off = uint16_t(ROM_SERVICE + 4 * n);
        w8(linear(ROM_SEG, off), 0xCD);
        w8(linear(ROM_SEG, off + 1), n);
        w8(linear(ROM_SEG, off + 2), 0xCF);
        return FarPtr{off, ROM_SEG};
    };
    for (unsigned n = 0; n < 256; n++) {
        FarPtr v{uint16_t(ROM_DEFAULT_IRET + n), ROM_SEG};
        bool model = n == 0x08 || n == 0x09 || n == 0x10 || n == 0x16 || n == 0x1A || n == 0x20 || n == 0x21 ||
                     n == 0x22 || n == 0x23 || n == 0x24 || n == 0x33;
        if (n == 0x08) {
            v = {ROM_BIOS_INT08, ROM_SEG};
        } else if (n == 0x09) {
            v = {ROM_BIOS_INT09, ROM_SEG};
        } else if (n == 0x10 || n == 0x16 || n == 0x1A || n == 0x20 || n == 0x21 || n == 0x22) {
            v = service(uint8_t(n));    // 22h: the shell's return point (dos_end.cpp)
        } else if (n == 0x23 && cfg.shell_ends_on_break) {
            v = {ROM_SHELL_BREAK, ROM_SEG};
        } else if (n == 0x33) {
            if (cfg.mouse == MouseDriver::None) {
                v = {};
            } else if (cfg.mouse != MouseDriver::Unchanged) {
                v = service(0x33);
            }
        }
        if (cfg.null_vectors.count(uint8_t(n)) || (!model && cfg.null_unused_vectors)) {
            v = {};
        }
        w16(n * 4, v.off);
        w16(n * 4 + 2, v.seg);
    }
    // DOS's call of INT 24h on a critical error, then the host's return to
    // the INT 21h call that raised it (dos_files.cpp):
    //   int 24h; jmp ROM_SERVICE + 4 * 24h, where "int 24h; iret" is host-served.
    const uint16_t critical_return = service(0x24).off;
    const uint8_t trampoline[] = {
        0xCD, 0x24,                            // int 24h
        0xE9, 0, 0,                            // jmp near critical_return
    };
    for (size_t i = 0; i < sizeof trampoline; i++) {
        w8(linear(ROM_SEG, uint16_t(ROM_CRITICAL + i)), trampoline[i]);
    }
    w16(linear(ROM_SEG, ROM_CRITICAL + 3), uint16_t(critical_return - (ROM_CRITICAL + sizeof trampoline)));
    // DOS's INT 23h on a Ctrl-Break, then the host's look at how the
    // handler came back (dos_end.cpp): int 23h; jmp ROM_SERVICE + 4 * 23h.
    const uint16_t break_return = service(0x23).off;
    const uint8_t break_call[] = {0xCD, 0x23, 0xE9, 0, 0};
    for (size_t i = 0; i < sizeof break_call; i++) {
        w8(linear(ROM_SEG, uint16_t(ROM_BREAK + i)), break_call[i]);
    }
    w16(linear(ROM_SEG, ROM_BREAK + 3), uint16_t(break_return - (ROM_BREAK + sizeof break_call)));
    // The shell's Ctrl-Break handler: stc; retf 2 (end the program).
    const uint8_t shell_break[] = {0xF9, 0xCA, 0x02, 0x00};
    for (size_t i = 0; i < sizeof shell_break; i++) {
        w8(linear(ROM_SEG, uint16_t(ROM_SHELL_BREAK + i)), shell_break[i]);
    }
    // The block device header of the write-protected drive: no next driver,
    // attribute 0000h (block device), one unit.
    w16(linear(ROM_SEG, ROM_DEVICE_HEADER), 0xFFFF);
    w16(linear(ROM_SEG, ROM_DEVICE_HEADER + 2), 0xFFFF);
    w16(linear(ROM_SEG, ROM_DEVICE_HEADER + 4), 0x0000);
    w8(linear(ROM_SEG, ROM_DEVICE_HEADER + 10), 1);
    // Idle client: `jmp $` at its start, so nothing runs there by accident.
    w8(linear(IDLE_CS, 0), 0xEB);
    w8(linear(IDLE_CS, 1), 0xFE);
    w8(linear(DRIVER_CS, DRIVER_RET), 0xEB);
    w8(linear(DRIVER_CS, DRIVER_RET + 1), 0xFE);
    w16(0x410, 0x0021);        // equipment: colour 80x25, one floppy
    w16(0x413, 640);           // base memory in KiB
    w16(0x460, 0x0607);        // cursor shape
    w16(0x463, 0x03D4);        // CRTC port
}

// ---- video ----

void Machine::Impl::set_mode(uint8_t m) {
    // Bytes of one display page as the BIOS keeps it at 0040:004Ch.
    uint16_t regen = 0;
    switch (m) {
        case 0x00: case 0x01: rows = 25; cols = 40; regen = 0x0800; break;
        case 0x02: case 0x03: rows = 25; cols = 80; regen = 0x1000; break;
        case 0x07: rows = 25; cols = 80; regen = 0x1000; break;
        case 0x0D: rows = 25; cols = 40; regen = 0x2000; break;
        case 0x0E: rows = 25; cols = 80; regen = 0x4000; break;
        case 0x10: rows = 25; cols = 80; regen = 0x8000; break;
        case 0x12: rows = 30; cols = 80; break;
        case 0x13: rows = 25; cols = 40; break;
        default:
            throw Fault("pcmodel: video mode " + hex(m, 2) +
                            "h not modelled (00h-03h, 07h, 0Dh, 0Eh, 10h, 12h, 13h)",
                        uint16_t(reg(UC_X86_REG_CS)), uint16_t(reg(UC_X86_REG_IP)));
    }
    mode = m;
    w8(0x449, m);
    w16(0x44A, uint16_t(cols));
    w16(0x44C, regen);
    grid.assign(size_t(std::max(1, page_count())) * rows * cols * 2, 0);
    for (int p = 0; p < page_count(); p++) {
        for (int i = 0; i < rows * cols; i++) {
            w8(page_base(p) + 2 * i, 0x20);
            w8(page_base(p) + 2 * i + 1, cfg.screen_attr);
        }
    }
    for (size_t i = 0; !text_mode() && i < grid.size(); i += 2) {
        grid[i] = 0x20;
    }
    for (int p = 0; p < 8; p++) {
        w16(0x450 + 2 * p, 0);
    }
    set_page(0);
    w8(0x484, uint8_t(rows - 1));
    w16(0x485, 16);
}

// INT 10h function 05h: the active display page and its offset in video memory.
void Machine::Impl::set_page(uint8_t p) {
    page = page_count() > 1 ? uint8_t(p % page_count()) : 0;
    w8(0x462, page);
    w16(0x44E, uint16_t(page * page_bytes()));
}

uint8_t Machine::Impl::cell_ch(int r, int c) const {
    if (r < 0 || r >= rows || c < 0 || c >= cols) {
        return 0;
    }
    return text_mode() ? r8(cell_addr(r, c)) : grid[grid_index(r, c)];
}

uint8_t Machine::Impl::cell_attr(int r, int c) const {
    if (r < 0 || r >= rows || c < 0 || c >= cols) {
        return 0;
    }
    return text_mode() ? r8(cell_addr(r, c) + 1) : grid[grid_index(r, c) + 1];
}

void Machine::Impl::put_cell(int r, int c, uint8_t ch, uint8_t attr, bool keep_attr) {
    if (r < 0 || r >= rows || c < 0 || c >= cols) {
        return;
    }
    if (keep_attr) {
        attr = cell_attr(r, c);
    }
    if (text_mode()) {
        w8(cell_addr(r, c), ch);
        w8(cell_addr(r, c) + 1, attr);
    } else {
        grid[grid_index(r, c)] = ch;
        grid[grid_index(r, c) + 1] = attr;
    }
    cells.push_back({uint8_t(r), uint8_t(c), ch, attr, true, icount});
}

// INT 10h function 06h on the active page; in graphics modes `attr` is the
// colour the new lines are filled with, and the grid keeps it.
void Machine::Impl::scroll_up(int lines, uint8_t attr, int r0, int c0, int r1, int c1) {
    r1 = std::min(r1, rows - 1);
    c1 = std::min(c1, cols - 1);
    int h = r1 - r0 + 1;
    if (lines == 0 || lines > h) {
        lines = h;
    }
    for (int r = r0; r <= r1; r++) {
        for (int c = c0; c <= c1; c++) {
            int src = r + lines;
            uint8_t ch = src <= r1 ? cell_ch(src, c) : 0x20;
            uint8_t at = src <= r1 ? cell_attr(src, c) : attr;
            if (text_mode()) {
                w8(cell_addr(r, c), ch);
                w8(cell_addr(r, c) + 1, at);
            } else {
                grid[grid_index(r, c)] = ch;
                grid[grid_index(r, c) + 1] = at;
            }
        }
    }
}

// The cursor of the active page.
std::pair<int, int> Machine::Impl::cursor() const { return {r8(0x451 + 2 * page), r8(0x450 + 2 * page)}; }

void Machine::Impl::set_cursor(int r, int c) {
    w8(0x450 + 2 * page, uint8_t(c));
    w8(0x451 + 2 * page, uint8_t(r));
}

void Machine::Impl::int10() {
    Regs r = read_regs();
    uint8_t ah = uint8_t(r.ax() >> 8), al = uint8_t(r.ax());
    uint8_t bh = uint8_t(r.bx() >> 8), bl = uint8_t(r.bx());
    uint8_t ch = uint8_t(r.cx() >> 8), cl = uint8_t(r.cx());
    uint8_t dh = uint8_t(r.dx() >> 8), dl = uint8_t(r.dx());
    auto [row, col] = cursor();
    // Functions 08h-0Ah work on page BH, at that page's cursor.
    const uint8_t p = page_count() > 1 ? uint8_t(bh % page_count()) : 0;
    const int prow = r8(0x451 + 2 * p), pcol = r8(0x450 + 2 * p);
    const uint8_t active = page;
    switch (ah) {
        case 0x00:
            set_mode(al & 0x7F);
            break;
        case 0x01:
            w16(0x460, r.cx());
            break;
        case 0x02:
            w8(0x450 + 2 * p, dl);
            w8(0x451 + 2 * p, dh);
            break;
        case 0x03: {
            uint16_t pos = r16(0x450 + 2 * p);
            Regs::set16(r.edx, pos);
            Regs::set16(r.ecx, r16(0x460));
            write_regs(r);
            break;
        }
        case 0x05:
            set_page(al);
            break;
        case 0x06:
            scroll_up(al, bh, ch, cl, dh, dl);
            break;
        case 0x08:
            Regs::set16(r.eax, text_mode() ? r16(cell_addr(prow, pcol, p))
                                           : uint16_t(cell_attr(prow, pcol) << 8 | cell_ch(prow, pcol)));
            write_regs(r);
            break;
        case 0x09:
        case 0x0A:
            if (p != active) {
                fault("INT 10h function " + hex(ah, 2) + "h on page " + std::to_string(p) +
                      ", not the active page " + std::to_string(active) + " (not modelled)");
            }
            for (int i = 0; i < r.cx(); i++) {
                int c = pcol + i;
                put_cell(prow + c / cols, c % cols, al, bl, ah == 0x0A);
            }
            break;
        case 0x0E:
            switch (al) {
                case 0x07: bells++; break;
                case 0x08: if (col > 0) { col--; } break;
                case 0x0A: row++; break;
                case 0x0D: col = 0; break;
                default:
                    put_cell(row, col, al, bl, text_mode());
                    if (++col >= cols) {
                        col = 0;
                        row++;
                    }
            }
            if (row >= rows) {
                scroll_up(1, text_mode() ? cell_attr(rows - 1, col) : 0, 0, 0, rows - 1, cols - 1);
                row = rows - 1;
            }
            set_cursor(row, col);
            break;
        case 0x0F:
            Regs::set16(r.eax, uint16_t(cols << 8 | mode));
            Regs::set16(r.ebx, uint16_t(page << 8 | (r.bx() & 0xFF)));
            write_regs(r);
            break;
        default:
            fault("INT 10h function " + hex(ah, 2) + "h not implemented");
    }
}

// INT 16h: the model has no BIOS keyboard buffer. Function 01h answers that
// no keystroke is waiting (ZF set in the FLAGS the caller's IRET takes back);
// 00h, which would wait for one forever, is a fault.
void Machine::Impl::int16() {
    Regs r = read_regs();
    const uint8_t ah = uint8_t(r.ax() >> 8);
    if (ah != 0x01 && ah != 0x11) {
        fault("INT 16h function " + hex(ah, 2) + "h not implemented (no keystroke ever comes)");
    }
    const uint32_t flags_at = linear(uint16_t(r.ss), uint16_t(r.sp() + 4));
    w16(flags_at, uint16_t(r16(flags_at) | FLAG_ZF));
}

// INT 1Ah: the real-time clock's time (02h: CH hours, CL minutes, DH
// seconds, DL 0, in BCD) and date (04h: CH century, CL year, DH month, DL
// day); CF in the caller's FLAGS set when the clock does not run. Other
// functions (the tick count of 00h and 01h among them) are a fault: no
// program here uses them.
void Machine::Impl::int1a() {
    Regs r = read_regs();
    const uint8_t ah = uint8_t(r.ax() >> 8);
    if (ah != 0x02 && ah != 0x04) {
        fault("INT 1Ah function " + hex(ah, 2) + "h not implemented");
    }
    const auto bcd = [](unsigned v) { return uint16_t((v / 10 % 10) << 4 | v % 10); };
    const Config::Rtc& c = cfg.rtc;
    if (c.running && ah == 0x02) {
        Regs::set16(r.ecx, uint16_t(bcd(c.hour) << 8 | bcd(c.minute)));
        Regs::set16(r.edx, uint16_t(bcd(c.second) << 8));
    } else if (c.running) {
        Regs::set16(r.ecx, uint16_t(bcd(c.year / 100) << 8 | bcd(c.year % 100)));
        Regs::set16(r.edx, uint16_t(bcd(c.month) << 8 | bcd(c.day)));
    }
    write_regs(r);
    const uint32_t flags_at = linear(uint16_t(r.ss), uint16_t(r.sp() + 4));
    w16(flags_at, c.running ? uint16_t(r16(flags_at) & ~FLAG_CF) : uint16_t(r16(flags_at) | FLAG_CF));
}

}  // namespace pcm
