// Model DOS: .COM and .EXE load with environment and program segment prefix, INT 21h
// functions 25h, 35h, 31h, 4Ch (and 00h, 02h, 09h, 30h, 4Ah, 62h; files and
// critical errors in dos_files.cpp; program end and Ctrl-Break in
// dos_end.cpp), INT 20h. Every INT 21h
// call is recorded; a function outside that list stops the run unless the
// configuration allows it (then it returns with registers unchanged).
#include "impl.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace pcm {

namespace {

constexpr uint32_t MAX_COM = 0xFF00;   // image bytes DOS accepts for a .COM

}  // namespace

// Programs stack upward: each resident one keeps its paragraphs; a loaded
// program that has not ended holds its 64 KiB segment.
uint16_t Machine::Impl::next_free() const {
    uint32_t top = cfg.first_segment;
    for (const auto& p : programs) {
        if (p.resident) {
            top = std::max<uint32_t>(top, uint32_t(p.prog.psp) + p.kept);
        } else if (!p.ended) {
            top = std::max<uint32_t>(top, uint32_t(p.prog.psp) + p.held);
        }
    }
    return uint16_t(top);
}

namespace {

// An .EXE header's fields (words at these offsets).
struct ExeHeader {
    uint32_t module_offset = 0;   // header bytes: where the load module starts
    uint32_t module_bytes = 0;
    uint16_t relocations = 0, relocation_table = 0;
    uint16_t min_alloc = 0, max_alloc = 0;
    uint16_t ss = 0, sp = 0, ip = 0, cs = 0;
};

bool is_exe(const std::vector<uint8_t>& image) {
    return image.size() >= 2 && ((image[0] == 'M' && image[1] == 'Z') || (image[0] == 'Z' && image[1] == 'M'));
}

ExeHeader exe_header(const std::vector<uint8_t>& image, const std::string& name) {
    auto word = [&](size_t at) { return uint16_t(image[at] | image[at + 1] << 8); };
    if (image.size() < 0x1C) {
        throw std::length_error("pcmodel: " + name + " is shorter than an .EXE header");
    }
    ExeHeader h;
    const uint16_t last_page = word(0x02), pages = word(0x04);
    h.relocations = word(0x06);
    h.module_offset = uint32_t(word(0x08)) * 16;
    h.min_alloc = word(0x0A);
    h.max_alloc = word(0x0C);
    h.ss = word(0x0E);
    h.sp = word(0x10);
    h.ip = word(0x14);
    h.cs = word(0x16);
    h.relocation_table = word(0x18);
    // The file's length as the header gives it: pages of 512 bytes, the
    // last one holding last_page bytes (0: all of it).
    const uint32_t file_bytes = uint32_t(pages) * 512 - (last_page ? 512 - (last_page & 0x1FF) : 0);
    if (pages == 0 || file_bytes < h.module_offset || file_bytes > image.size() ||
        size_t(h.relocation_table) + size_t(h.relocations) * 4 > image.size()) {
        throw std::length_error("pcmodel: " + name + " has an .EXE header that does not match its file");
    }
    h.module_bytes = file_bytes - h.module_offset;
    return h;
}

}  // namespace

uint16_t Machine::Impl::load_exe(const std::vector<uint8_t>& image, Program& p, uint16_t block) {
    const ExeHeader h = exe_header(image, p.name);
    const uint32_t module_paras = (h.module_bytes + 15) / 16;
    // DOS gives the largest free block; the program needs the PSP, the
    // module and its minimum allocation, and takes no more than its maximum.
    const uint32_t needed = 0x10 + module_paras + h.min_alloc;
    const uint32_t wanted = std::min<uint32_t>(0x10 + module_paras + h.max_alloc, 0xFFFF);
    const uint32_t free_paras = block != 0 ? block : uint32_t(DOS_TOP - p.psp);
    if (needed > free_paras) {
        throw std::length_error("pcmodel: " + std::to_string(free_paras) + " paragraphs cannot hold " + p.name +
                                " (" + std::to_string(needed) + " needed)");
    }
    const uint16_t paras = uint16_t(std::min(std::max(wanted, needed), free_paras));
    const uint16_t start = uint16_t(p.psp + 0x10);
    for (uint32_t i = 0; i < h.module_bytes; i++) {
        w8(linear(start, 0) + i, image[h.module_offset + i]);
    }
    // Each relocation: the word at start + seg:off gets the start segment added.
    for (uint16_t i = 0; i < h.relocations; i++) {
        const size_t e = size_t(h.relocation_table) + size_t(i) * 4;
        const uint16_t off = uint16_t(image[e] | image[e + 1] << 8);
        const uint16_t seg = uint16_t(image[e + 2] | image[e + 3] << 8);
        const uint32_t at = linear(uint16_t(start + seg), off);
        w16(at, uint16_t(r16(at) + start));
    }
    p.exe = true;
    p.image_size = h.module_bytes;
    p.min_end = uint16_t(p.psp + needed);
    p.cs = uint16_t(start + h.cs);
    p.ip = h.ip;
    p.ss = uint16_t(start + h.ss);
    p.sp = h.sp;
    return paras;
}

Program Machine::Impl::load(const std::vector<uint8_t>& image, const std::string& name,
                            const std::string& tail, uint16_t block) {
    const bool exe = is_exe(image);
    if (!exe && image.size() > MAX_COM) {
        throw std::length_error("pcmodel: " + name + " is larger than a .COM can be");
    }
    if (tail.size() > 126) {
        throw std::length_error("pcmodel: command tail longer than 126 bytes");
    }
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::string env = std::string("COMSPEC=C:\\COMMAND.COM") + '\0' + "PATH=C:\\" + '\0' + '\0' +
                      '\x01' + '\0' + "C:\\" + upper + '\0';
    uint16_t env_seg = next_free();
    uint16_t env_paras = uint16_t((env.size() + 15) / 16);
    uint16_t psp = uint16_t(env_seg + env_paras);
    if (uint32_t(psp) + (exe ? 0x10 : 0x1000) > DOS_TOP) {
        throw std::length_error("pcmodel: no memory left below A000h for " + name);
    }
    if (!exe && block != 0 && uint32_t(block) * 16 < 0x100 + image.size()) {
        throw std::length_error("pcmodel: a block of " + std::to_string(block) + " paragraphs cannot hold " + name);
    }
    Program prog{upper, env_seg, psp, uint32_t(image.size()), 0};
    uint16_t paras = block;
    uint32_t cleared = 0x10000;
    if (exe) {
        paras = load_exe(image, prog, block);
        cleared = 0x100;   // the module is in place; the PSP is written below
    }
    const uint16_t block_end = paras != 0 ? uint16_t(psp + paras) : DOS_TOP;
    prog.block_end = block_end;
    // Clear the whole segment: stale bytes from an earlier program would hide
    // a missing .bss clear. An .EXE's minimum allocation past its module is
    // cleared too (the rest of its block, as DOS leaves it, is not).
    for (uint32_t i = 0; i < cleared; i++) {
        w8(linear(psp, 0) + i, 0);
    }
    if (exe) {
        const uint32_t from = linear(psp, 0) + 0x100 + prog.image_size;
        const uint32_t to = std::min(linear(block_end, 0), linear(prog.min_end, 0));
        for (uint32_t a = from; a < to; a++) {
            w8(a, 0);
        }
    }
    for (size_t i = 0; i < env.size(); i++) {
        w8(linear(env_seg, 0) + uint32_t(i), uint8_t(env[i]));
    }
    uint32_t p = linear(psp, 0);
    w8(p + 0x00, 0xCD);                 // INT 20h
    w8(p + 0x01, 0x20);
    w16(p + 0x02, block_end);           // first segment past the program's memory
    FarPtr v22 = vec(0x22), v23 = vec(0x23), v24 = vec(0x24);
    w16(p + 0x0A, v22.off); w16(p + 0x0C, v22.seg);
    w16(p + 0x0E, v23.off); w16(p + 0x10, v23.seg);
    w16(p + 0x12, v24.off); w16(p + 0x14, v24.seg);
    w16(p + 0x16, running >= 0 ? programs[size_t(running)].prog.psp : psp);   // parent
    for (int i = 0; i < 20; i++) {
        w8(p + 0x18 + uint32_t(i), i < 3 ? 1 : i < 5 ? uint8_t(i - 2) : 0xFF);  // handle table
    }
    w16(p + 0x2C, env_seg);
    w16(p + 0x32, 20);
    w16(p + 0x34, 0x18);
    w16(p + 0x36, psp);
    w8(p + 0x50, 0xCD);                 // INT 21h; RETF
    w8(p + 0x51, 0x21);
    w8(p + 0x52, 0xCB);
    for (int i = 0; i < 11; i++) {      // blank FCBs
        w8(p + 0x5D + uint32_t(i), ' ');
        w8(p + 0x6D + uint32_t(i), ' ');
    }
    w8(p + 0x80, uint8_t(tail.size()));
    for (size_t i = 0; i < tail.size(); i++) {
        w8(p + 0x81 + uint32_t(i), uint8_t(tail[i]));
    }
    w8(p + 0x81 + uint32_t(tail.size()), 0x0D);
    if (!exe) {
        for (size_t i = 0; i < image.size(); i++) {
            w8(p + 0x100 + uint32_t(i), image[i]);
        }
    }
    invalidate(linear(env_seg, 0), std::max<uint32_t>(0x10000, uint32_t(block_end - psp) * 16) + env_paras * 16u);
    programs.push_back({prog});
    if (exe) {
        // While it runs it holds its block (at least the 64 KiB a .COM holds).
        programs.back().held = uint16_t(std::max<uint32_t>(0x1000, uint32_t(block_end - psp)));
    }
    return prog;
}

Exit Machine::Impl::run_program(const Program& prog, const Schedule& s) {
    auto it = std::find_if(programs.begin(), programs.end(),
                           [&](const LoadedProgram& p) { return p.prog.psp == prog.psp && !p.ended; });
    if (it == programs.end()) {
        throw std::invalid_argument("pcmodel: run_program of a program not loaded (or already ended)");
    }
    int prev_running = running;
    running = int(it - programs.begin());
    uint16_t psp = prog.psp;
    // DOS puts SP at the top of the segment, or of a smaller block.
    const uint32_t block_bytes = uint32_t(uint16_t(prog.block_end - psp)) * 16;
    uint16_t sp = cfg.com_stack_always_fffe || block_bytes >= 0x10000 ? 0xFFFE : uint16_t(block_bytes - 2);
    if (prog.exe) {
        sp = prog.sp;                   // the header's; nothing pushed
    } else {
        w16(linear(psp, sp), 0);        // a RET from the program reaches PSP:0000
    }
    // DOS sets the 16-bit registers only: the upper halves hold whatever ran
    // before (patterned here, so a program that relies on them shows).
    Regs r;
    r.eax = 0xD0A00000; r.ebx = 0xD0B00000; r.ecx = 0xD0C000FF; r.edx = 0xD0D00000u | psp;
    r.esi = 0xD05E0100; r.edi = 0xD0D1FFFE; r.ebp = 0xD0BF091C; r.esp = 0xD05F0000u | sp;
    r.eip = 0x100; r.eflags = 0x0202;
    r.cs = r.ds = r.es = r.ss = psp;
    if (prog.exe) {
        r.eip = prog.ip;
        r.cs = prog.cs;
        r.ss = prog.ss;
    }
    write_regs(r);
    prev_addr = 0xFFFFFFFF;
    open.clear();
    // Schedule: events at absolute instruction counts, taken in order.
    uint64_t start = icount;
    const Schedule& abs = s;
    schedule = &abs;
    key_order.resize(abs.keys.size());
    action_order.resize(abs.actions.size());
    for (size_t i = 0; i < key_order.size(); i++) { key_order[i] = i; }
    for (size_t i = 0; i < action_order.size(); i++) { action_order[i] = i; }
    std::stable_sort(key_order.begin(), key_order.end(),
                     [&](size_t a, size_t b) { return abs.keys[a].at < abs.keys[b].at; });
    std::stable_sort(action_order.begin(), action_order.end(),
                     [&](size_t a, size_t b) { return abs.actions[a].at < abs.actions[b].at; });
    next_key = next_action = 0;
    next_irq0_at = next_irq0_after(start);
    recompute_next_event();
    bound_at = start + cfg.max_instructions;
    size_t me = size_t(running);
    try {
        run([&] { return programs[me].ended; });
    } catch (...) {
        schedule = nullptr;
        next_event_at = ~0ull;
        running = prev_running;
        throw;
    }
    schedule = nullptr;
    next_event_at = ~0ull;
    running = prev_running;
    last_exit.instructions = icount - start;
    return last_exit;
}

void Machine::Impl::int21() {
    Regs r = read_regs();
    uint8_t ah = uint8_t(r.ax() >> 8), al = uint8_t(r.ax());
    // Caller: the return address the program's INT 21h pushed (top of stack).
    uint32_t sp = linear(r.ss, r.sp());
    FarPtr caller{r16(sp), r16(sp + 2)};
    dos.push_back({ah, al, r, caller, true, icount});
    if (break_check(r, ah)) {
        return;
    }
    switch (ah) {
        case 0x00:
            end_program(ExitKind::Terminate, 0, 0);
            break;
        case 0x02:
            dos_out += char(r.dx() & 0xFF);
            Regs::set16(r.eax, uint16_t(r.ax() & 0xFF00) | (r.dx() & 0xFF));
            write_regs(r);
            break;
        case 0x09: {
            uint32_t a = linear(r.ds, r.dx());
            for (int i = 0; i < 0x10000 && r8(a) != '$'; i++, a++) {
                dos_out += char(r8(a));
            }
            Regs::set16(r.eax, uint16_t(r.ax() & 0xFF00) | '$');
            write_regs(r);
            break;
        }
        case 0x25:
            set_vec(al, {r.dx(), r.ds}, VectorWrite::Source::Dos25, caller);
            break;
        case 0x30:
            Regs::set16(r.eax, 0x0005);   // DOS 5.0
            Regs::set16(r.ebx, 0);
            Regs::set16(r.ecx, 0);
            write_regs(r);
            break;
        case 0x31:
            end_program(ExitKind::Resident, al, r.dx());
            break;
        case 0x35: {
            FarPtr v = vec(al);
            Regs::set16(r.ebx, v.off);
            r.es = v.seg;
            write_regs(r);
            break;
        }
        case 0x4A: {
            // Resize the block at ES (a program's PSP) to BX paragraphs: every
            // program may grow to the memory top written at PSP:0002.
            const uint16_t top = r16(linear(r.es, 0x02));
            const uint32_t most = top > r.es ? uint32_t(top - r.es) : 0;
            const bool fits = r.bx() <= most;
            if (!fits) {
                Regs::set16(r.eax, 0x0008);   // insufficient memory
                Regs::set16(r.ebx, uint16_t(most));
                write_regs(r);
            }
            // The carry goes back in the FLAGS that the program's INT pushed.
            w16(sp + 4, uint16_t(fits ? r16(sp + 4) & ~FLAG_CF : r16(sp + 4) | FLAG_CF));
            break;
        }
        case 0x4C:
            end_program(ExitKind::Terminate, al, 0);
            break;
        case 0x62:                      // the running program's PSP in BX
            Regs::set16(r.ebx, running >= 0 ? programs[size_t(running)].prog.psp : 0);
            write_regs(r);
            break;
        default:
            if (file_call(r, ah) || clock_call(r, ah)) {
                break;
            }
            dos.back().handled = false;
            if (!cfg.allowed_dos_functions.count(ah)) {
                throw Fault("pcmodel: INT 21h function " + hex(ah, 2) + "h (AX=" + hex(ah, 2) + hex(al, 2) +
                                "h) not implemented, called from " +
                                [&] { char b[16]; std::snprintf(b, sizeof b, "%04X:%04X", caller.seg, uint16_t(caller.off - 2)); return std::string(b); }(),
                            caller.seg, uint16_t(caller.off - 2));
            }
    }
}

// ---- public face ----

Program Machine::load_com(const std::string& path, const std::string& tail, uint16_t block) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        throw std::runtime_error("pcmodel: cannot read " + path);
    }
    std::vector<uint8_t> img((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string name = path.substr(path.find_last_of('/') + 1);
    return impl_->load(img, name, tail, block);
}

Program Machine::load_com_bytes(const std::vector<uint8_t>& image, const std::string& name,
                                const std::string& tail, uint16_t block) {
    return impl_->load(image, name, tail, block);
}

Exit Machine::run_program(const Program& p, const Schedule& s) { return impl_->run_program(p, s); }

Exit Machine::run_com(const std::string& path, const Schedule& s, const std::string& tail) {
    Program p = load_com(path, tail);
    return run_program(p, s);
}

std::vector<Program> Machine::resident() const {
    std::vector<Program> v;
    for (auto& p : impl_->programs) {
        if (p.resident) {
            v.push_back(p.prog);
        }
    }
    return v;
}

uint16_t Machine::next_free_segment() const { return impl_->next_free(); }

}  // namespace pcm
