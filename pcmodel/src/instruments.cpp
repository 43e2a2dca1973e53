// Instruments of the PC model: handler entries from delivery to return
// (instructions, the deepest stack point, registers before and after), the
// traces of vector writes, video cells and watched memory, calls of the
// previous handlers, and anomalies that do not stop a run.
#include "impl.h"

#include <cstring>

namespace pcm {

void Machine::Impl::anomaly(const std::string& what) {
    anomalies.push_back({what, here(), icount});
}

void Machine::Impl::set_vec(uint8_t n, FarPtr p, VectorWrite::Source src, FarPtr at) {
    w16(n * 4u, p.off);
    w16(n * 4u + 2, p.seg);
    vectors.push_back({src, n, p, at, icount});
}

size_t Machine::Impl::open_entry(Entry e, uint32_t ret_linear, uint16_t ret_ss, uint16_t ret_sp) {
    e.stack_depth = e.frame_bytes;
    if (open.empty() && entries.size() >= cfg.entry_limit) {
        entries.clear();   // long runs: keep memory bounded between top-level entries
    }
    entries.push_back(e);
    OpenEntry o{entries.size() - 1, ret_linear, ret_ss, ret_sp,
                linear(e.handler.seg, 0), linear(ret_ss, 0)};
    open.push_back(o);
    return o.index;
}

void Machine::Impl::close_top() {
    Entry& e = entries[open.back().index];
    e.after = read_regs();
    e.returned = true;
    open.pop_back();
}

void Machine::Impl::on_rom(uint32_t addr) {
    uint32_t base = linear(ROM_SEG, 0);
    uint32_t off = addr - base;
    if (off >= ROM_DEFAULT_IRET && off < ROM_DEFAULT_IRET + 0x100u) {
        strays.push_back({uint8_t(off - ROM_DEFAULT_IRET), read_regs()});
    } else if (off == ROM_BIOS_INT08) {
        bios08++;
        for (auto& o : open) {
            entries[o.index].bios_timer_calls++;
        }
    } else if (off == ROM_BIOS_INT09) {
        bios09++;
        for (auto& o : open) {
            entries[o.index].bios_keyboard_calls++;
        }
    } else if (addr == bios09_after_in) {
        bios_keys.push_back(uint8_t(reg(UC_X86_REG_AL)));
    }
}

// Bytes written on an interrupted stack below its SP at entry, by the
// program or by the model's own pushes (interrupts it delivers).
void Machine::Impl::note_stack_write(uint32_t addr) {
    for (auto& o : open) {
        if (addr >= o.ss_base && addr < o.ss_base + 0x10000) {
            uint16_t d = uint16_t(o.ret_sp - uint16_t(addr - o.ss_base));
            Entry& e = entries[o.index];
            if (d > 0 && d <= 0x4000 && d > e.stack_depth) {
                e.stack_depth = d;
            }
        }
    }
}

void Machine::Impl::on_write(uint64_t addr64, int size, int64_t value) {
    uint32_t addr = uint32_t(addr64);
    note_stack_write(addr);
    for (const auto& [from, to] : watches) {
        if (addr < to && addr + uint32_t(size) > from) {
            memory_writes.push_back({addr, uint8_t(size), uint32_t(uint64_t(value)), here(), icount});
            break;
        }
    }
    if (addr < 0x400) {
        uint8_t first = uint8_t(addr / 4), last = uint8_t((addr + size - 1) / 4);
        for (unsigned n = first; n <= last && n < 256; n++) {
            uint8_t b[4];
            std::memcpy(b, mem + n * 4, 4);
            for (int i = 0; i < size; i++) {
                uint32_t a = addr + i;
                if (a / 4 == n) {
                    b[a % 4] = uint8_t(uint64_t(value) >> (8 * i));
                }
            }
            FarPtr h = here();
            vectors.push_back({VectorWrite::Source::Memory, uint8_t(n),
                               {uint16_t(b[0] | b[1] << 8), uint16_t(b[2] | b[3] << 8)}, h, icount});
        }
    } else if (addr >= 0xB0000 && addr < 0xC0000) {
        if (!text_mode()) {
            anomaly("text memory written in graphics mode " + hex(mode, 2) + "h");
            return;
        }
        // Cells of the active page are traced; a write anywhere else in text
        // memory would not show on the screen.
        const uint32_t base = page_base(page), end = base + 2u * uint32_t(rows * cols);
        for (int i = 0; i < size; i++) {
            uint32_t a = addr + i;
            if (a < base || a >= end) {
                anomaly("text memory written outside the active page " + std::to_string(page) + " at " +
                        hex(a, 5) + "h");
                return;
            }
            uint32_t off = a - base;
            uint32_t cell = off / 2;
            uint8_t ch = mem[base + cell * 2], at = mem[base + cell * 2 + 1];
            uint8_t v = uint8_t(uint64_t(value) >> (8 * i));
            (off & 1 ? at : ch) = v;
            if (i + 1 < size && !(off & 1)) {
                at = uint8_t(uint64_t(value) >> (8 * (i + 1)));
                i++;
            }
            cells.push_back({uint8_t(cell / cols), uint8_t(cell % cols), ch, at, false, icount});
        }
    }
}

}  // namespace pcm
