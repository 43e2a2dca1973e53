// Internal state of the PC model, shared by the files that play each part.
#pragma once

#include <cstdio>
#include <string>

#include "pcmodel/machine.h"

#include <unicorn/unicorn.h>

#include <deque>
#include <functional>
#include <map>

namespace pcm {

// Upper-case hexadecimal, zero-padded to `width` digits.
inline std::string hex(uint32_t v, int width) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", width, v);
    return b;
}

constexpr uint32_t MEM_SIZE = 0x100000;
constexpr uint16_t ROM_SEG = MODEL_BIOS_SEGMENT;
constexpr uint16_t ROM_DEFAULT_IRET = 0x1000;   // + vector: one IRET per vector
constexpr uint16_t ROM_BIOS_INT08 = 0x2000;
constexpr uint16_t ROM_BIOS_INT09 = 0x2040;
constexpr uint16_t ROM_SERVICE = 0x3000;        // + 4 * vector: "int n; iret"
constexpr uint16_t ROM_CRITICAL = 0x2100;       // DOS's INT 24h call: "int 24h; jmp" to the host's return
constexpr uint16_t ROM_DEVICE_HEADER = 0x2180;  // the block device header that BP:SI gives INT 24h
constexpr uint16_t ROM_BREAK = 0x2110;          // DOS's INT 23h on Ctrl-Break: "int 23h; jmp" to the host's return
constexpr uint16_t ROM_SHELL_BREAK = 0x2120;    // the shell's INT 23h handler (Config::shell_ends_on_break)
constexpr uint16_t ROM_SHELL_STACK = 0x0F00;    // F000:0F00, the shell's stack while a termination address runs
constexpr uint16_t IDLE_CS = IDLE_CODE_SEGMENT;
constexpr uint16_t IDLE_SS = IDLE_STACK_SEGMENT;
constexpr uint16_t DRIVER_CS = 0xE000;
constexpr uint16_t DRIVER_DS = 0xE400;
constexpr uint16_t DRIVER_SS = 0xE800;
constexpr uint16_t DRIVER_SP = 0x0400;
constexpr uint16_t DRIVER_RET = 0x0010;          // return point of the event call
constexpr uint16_t CODE_SEG = PLACED_CODE_SEGMENT;
constexpr uint16_t DOS_TOP = 0xA000;
constexpr uint32_t PIT_CLOCK = 1193182;
constexpr uint64_t UNTIL = 0xFFFFFFFFull;       // uc_emu_start's end: never reached, runs end by our own stops

constexpr uint32_t linear(uint16_t seg, uint16_t off) { return (uint32_t(seg) << 4) + off; }

// An instruction prefix byte, the 386's included.
inline bool is_prefix(uint8_t b) {
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65 ||
           b == 0x66 || b == 0x67 || b == 0xF0 || b == 0xF2 || b == 0xF3;
}

enum class Stop { None, Irq, Int, Event, Return, Fixup, ProgramEnd, Missing };

// What the processor class lacks of the instruction at `code` (its prefixes
// and first opcode bytes), or "" when it has it (cpu_class.cpp).
std::string missing_instruction(Cpu cpu, const uint8_t* code);

struct OpenEntry {
    size_t index;            // into entries
    uint32_t ret_linear;
    uint16_t ret_ss, ret_sp;
    uint32_t cs_base;        // handler's code segment, for outside counting
    uint32_t ss_base;
};

// A create or a write that DOS carries out, or that waits for INT 24h's answer.
struct DosFileOp {
    enum Kind { Create, Write } kind;
    std::string path;          // "X:\\NAME"
    uint16_t handle;           // Write
};

struct PendingCritical {
    Regs call;                 // registers at the INT 21h service (SS:SP at the caller's frame)
    DosFileOp op;
    int round;                 // retries so far
};

// DOS's INT 23h in progress: the INT 21h call it interrupted.
struct PendingBreak {
    Regs call;                 // registers at the INT 21h service (SS:SP at the caller's frame)
};

struct LoadedProgram {
    Program prog;
    bool ending = false;       // DOS has ended it and runs its termination address
    bool ended = false;
    bool resident = false;
    uint16_t kept = 0;
    uint16_t held = 0x1000;    // paragraphs from the PSP it holds while it runs
};

struct Machine::Impl {
    explicit Impl(Config c);
    ~Impl();

    Config cfg;
    uc_engine* uc = nullptr;
    uint8_t* mem = nullptr;

    // ---- CPU loop (cpu_loop.cpp), instruments (instruments.cpp), schedule (schedule.cpp) ----
    uint64_t icount = 0;
    uint64_t bound_at = ~0ull;
    uint64_t next_event_at = ~0ull;
    Stop stop = Stop::None;
    uint32_t cur_addr = 0, prev_addr = 0xFFFFFFFF;
    uint32_t int_no = 0;
    bool fix_push_sp = false, fix_flags = false;
    std::string missing;                 // Stop::Missing: the instruction the class lacks
    bool irq_ready = false;
    bool halted = false;                 // in a HLT: only an interrupt taken ends it
    std::vector<OpenEntry> open;
    std::vector<Entry> entries;
    const Schedule* schedule = nullptr;
    uint64_t next_irq0_at = ~0ull;
    size_t next_key = 0, next_action = 0;
    std::vector<size_t> key_order, action_order;

    uint32_t reg(int r) const;
    void set_reg(int r, uint32_t v);
    Regs read_regs() const;
    void write_regs(const Regs& r);
    FarPtr here() const;                 // CS:IP of the current instruction
    void run(const std::function<bool()>& done);
    void handle_int();
    void deliver(uint8_t vec, Entry::Kind kind, int irq, bool record);
    size_t open_entry(Entry e, uint32_t ret_linear, uint16_t ret_ss, uint16_t ret_sp);
    void close_top();
    bool irq_shadow() const;
    void due_events();
    uint64_t next_irq0_after(uint64_t now) const;   // the schedule's next IRQ 0
    void recompute_next_event();
    void push16(uint16_t v);
    // ---- processor-class rules (cpu_class.cpp) ----
    bool lacks_instruction(uint32_t addr);
    void note_class_effects(uint32_t addr);
    void apply_fixups();
    [[noreturn]] void fault(const std::string& what) const;
    void invalidate(uint32_t lin, uint32_t len);
    void note_stack_write(uint32_t addr);
    void on_write(uint64_t addr, int size, int64_t value);
    void on_rom(uint32_t addr);

    // memory
    uint8_t r8(uint32_t a) const { return mem[a & 0xFFFFF]; }
    uint16_t r16(uint32_t a) const { return uint16_t(r8(a) | (r8(a + 1) << 8)); }
    void w8(uint32_t a, uint8_t v) { mem[a & 0xFFFFF] = v; }
    void w16(uint32_t a, uint16_t v) { w8(a, uint8_t(v)); w8(a + 1, uint8_t(v >> 8)); }
    FarPtr vec(uint8_t n) const { return {r16(n * 4u), r16(n * 4u + 2)}; }
    void set_vec(uint8_t n, FarPtr p, VectorWrite::Source src, FarPtr at);

    // ---- traces ----
    std::vector<PortAccess> ports;
    std::vector<VectorWrite> vectors;
    std::vector<CellWrite> cells;
    std::vector<DosCall> dos;
    std::vector<StrayCall> strays;
    std::vector<MouseCall> mouse;
    std::vector<Anomaly> anomalies;
    std::vector<std::pair<uint32_t, uint32_t>> watches;   // linear [from, to)
    std::vector<MemoryWrite> memory_writes;
    void anomaly(const std::string& what);

    // ---- hardware (hardware.cpp) ----
    uint8_t pic_irr = 0, pic_isr = 0, pic_imr = 0, pic_ocw3 = 0x0A;
    int pic_init_step = 0;
    uint64_t eois = 0;
    // The 8254 (timer.cpp). Counting: one input clock per executed
    // instruction, channel 2 Config::pit_clocks_per_instruction and only
    // while its gate (port 61h bit 0) is up. A count is loaded at the
    // instruction that completes it (loaded_at) and counted from there as
    // the chip's mode does; a control word stops the counter until a count
    // follows. IRQ 0 comes at channel 0's rising edges (irq0_from_pit).
    uint8_t pit_ctrl = 0x36;              // last control word for channel 0
    uint8_t pit_mode_bits[3] = {0x36, 0x34, 0x34};   // bits 5-0: RW, mode, BCD
    uint16_t pit_reload[3] = {0, 0, 0};
    uint8_t pit_access[3] = {3, 3, 3};
    bool pit_hi_next[3] = {false, false, false};
    bool pit_read_hi[3] = {false, false, false};
    bool pit_null[3] = {false, false, false};        // NULL COUNT: no count in
    uint64_t pit_loaded_at[3] = {0, 0, 0};
    uint32_t pit_gate_value = 0;          // channel 2's count while its gate is down
    uint16_t pit_latch[3] = {0, 0, 0};
    int pit_latched[3] = {0, 0, 0};       // latched bytes still to read
    uint8_t pit_status[3] = {0, 0, 0};
    bool pit_status_latched[3] = {false, false, false};
    struct PitState { uint16_t count; bool out; };
    PitState pit_state(int ch) const;     // count as read (65536 as 0) and OUT
    uint32_t pit_value(int ch) const;     // 1..65536
    uint64_t pit_next_rise() const;       // channel 0's next rising edge after icount
    uint32_t pit_in(int ch);
    void pit_write(int ch, uint8_t b);
    void pit_command(uint8_t b);
    void pit_latch_count(int ch);
    std::deque<uint8_t> keys;
    uint8_t kbd_data = 0;
    bool kbd_full = false;
    uint8_t p61 = 0x30;
    uint32_t port_in(uint16_t port, int size);
    void port_out(uint16_t port, int size, uint32_t value);
    void update_irq();
    int pic_next() const;                 // IRQ the 8259 would deliver now, -1 if none
    void pic_eoi(int irq);                // irq < 0: non-specific
    void kbd_latch();

    // ---- model BIOS (bios.cpp) ----
    void build_rom();
    uint64_t bios08 = 0, bios09 = 0;
    std::vector<uint8_t> bios_keys;
    uint32_t bios09_after_in = 0;
    void int10();
    void int16();
    void int1a();
    // video
    uint8_t mode = 3;
    uint8_t page = 0;                     // active display page
    int rows = 25, cols = 80;
    std::vector<uint8_t> grid;            // ch, attr pairs for graphics modes, page after page
    uint64_t bells = 0;
    void set_mode(uint8_t m);
    uint8_t cell_ch(int r, int c) const;
    uint8_t cell_attr(int r, int c) const;
    void put_cell(int r, int c, uint8_t ch, uint8_t attr, bool keep_attr);
    void scroll_up(int lines, uint8_t attr, int r0, int c0, int r1, int c1);
    std::pair<int, int> cursor() const;
    void set_cursor(int r, int c);
    bool text_mode() const { return mode <= 3 || mode == 7; }
    uint32_t page_bytes() const { return r16(0x44C); }
    // Linear address of the text memory of display page p.
    uint32_t page_base(int p) const {
        return linear(mode == 7 ? MONO_TEXT_SEGMENT : COLOUR_TEXT_SEGMENT, 0) + uint32_t(p) * page_bytes();
    }
    // Display pages of the mode: eight in colour text and EGA 0Dh, four in 0Eh,
    // two in 10h, one in monochrome text, none in the VGA graphics modes.
    int page_count() const {
        switch (mode) {
            case 0x00: case 0x01: case 0x02: case 0x03: case 0x0D: return 8;
            case 0x0E: return 4;
            case 0x10: return 2;
            case 0x07: return 1;
            default: return 0;
        }
    }
    // Index of a cell of the active page in the graphics grid.
    size_t grid_index(int r, int c) const { return 2 * ((size_t(page) * rows + r) * cols + c); }
    uint32_t cell_addr(int r, int c, int p) const { return page_base(p) + 2u * uint32_t(r * cols + c); }
    uint32_t cell_addr(int r, int c) const { return cell_addr(r, c, page); }
    void set_page(uint8_t p);

    // ---- DOS (dos.cpp) ----
    std::vector<LoadedProgram> programs;
    int running = -1;                     // index into programs
    Exit last_exit;
    std::string dos_out;
    uint16_t next_free() const;
    Program load(const std::vector<uint8_t>& image, const std::string& name, const std::string& tail,
                 uint16_t block);
    // An .EXE's load module put at PSP+10h and relocated; fills p's entry.
    uint16_t load_exe(const std::vector<uint8_t>& image, Program& p, uint16_t block);
    Exit run_program(const Program& p, const Schedule& s);
    void int21();
    void end_program(ExitKind kind, uint8_t status, uint16_t paras);
    // program end and Ctrl-Break (dos_end.cpp)
    bool break_pending = false;           // DOS's Ctrl-C flag, set by a Ctrl-Break key
    std::optional<PendingBreak> pending_break;
    bool break_check(const Regs& r, uint8_t ah);
    void break_return();
    void shell_return();
    // files and critical errors (dos_files.cpp)
    std::map<uint16_t, std::string> handles;   // open handle: its file's path
    std::map<std::string, std::vector<uint8_t>> files;
    uint16_t dos_error = 0;               // INT 21h 59h
    std::optional<PendingCritical> critical;
    bool file_call(Regs& r, uint8_t ah);
    // date and time (dos_clock.cpp)
    uint16_t dos_year = 0;
    uint8_t dos_month = 0, dos_day = 0;
    bool clock_call(Regs& r, uint8_t ah);
    void dos_result(Regs& r, bool failed, uint16_t error);
    void finish_file_op(Regs& r, const DosFileOp& op, bool lost);
    void raise_critical(const Regs& r, const DosFileOp& op, int round);
    void critical_return();

    // ---- mouse (mouse.cpp) ----
    FarPtr mouse_routine;
    uint16_t mouse_mask = 0;
    void int33();
    std::optional<Entry> mouse_event(uint16_t mask, uint16_t buttons, uint16_t x, uint16_t y,
                                     uint16_t mx, uint16_t my, uint16_t flags);

    // ---- place_code ----
    uint16_t code_next = 0;
};

}  // namespace pcm
