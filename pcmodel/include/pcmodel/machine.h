// PC model: a real-mode IBM PC with MS-DOS, BIOS, 8254 timer, 8259 interrupt
// controller, keyboard and a Microsoft-compatible mouse driver, built on the
// Unicorn CPU emulator. It loads .COM files as DOS does and runs them
// deterministically: time is counted in executed instructions, never read
// from a clock. Every misstep (invalid opcode, memory outside 1 MiB, an
// interrupt through a null vector, a DOS/BIOS/mouse function the model does
// not implement, the instruction bound) throws pcm::Fault naming CS:IP.
//
// Memory map of the model (segments):
//   0000        vector table;  0040 BIOS data area
//   0800..9FFF  DOS programs: environment block, then PSP + image, one after
//               the other; a resident program keeps the paragraphs it asks for
//   B000, B800  text video memory (mode 07h; modes 00h-03h, eight pages)
//   D000        idle client code (the "interrupted program" of interrupt())
//   D800        idle client stack (SS differs from DS and every program)
//   E000..E800  mouse driver code, data (DS) and stack
//   F000        model BIOS: previous INT 08h/09h handlers, host-serviced stubs,
//               one default IRET per vector
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace pcm {

// Fixed places of the model (segments), for tests that reach them directly.
inline constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;
inline constexpr uint16_t MONO_TEXT_SEGMENT = 0xB000;    // mode 07h
inline constexpr uint16_t COLOUR_TEXT_SEGMENT = 0xB800;  // mode 03h, page 0 at offset 0
inline constexpr uint16_t PLACED_CODE_SEGMENT = 0xC000;  // place_code()
inline constexpr uint16_t IDLE_CODE_SEGMENT = 0xD000;    // the interrupted program of interrupt()
inline constexpr uint16_t IDLE_STACK_SEGMENT = 0xD800;   // and its stack
inline constexpr uint16_t MODEL_BIOS_SEGMENT = 0xF000;

// A run stops: message names CS:IP and the call or instruction at fault.
struct Fault : std::runtime_error {
    Fault(const std::string& what, uint16_t cs, uint16_t ip)
        : std::runtime_error(what), cs(cs), ip(ip) {}
    uint16_t cs;
    uint16_t ip;
};

enum class Cpu {
    i8086,  // PUSH SP pushes the decremented SP
    i286,   // FLAGS bits 12-15 always read 0 in real mode
    i386,   // Unicorn's own behaviour (386 and later)
};

enum class MouseDriver {
    None,       // INT 33h vector is null: any INT 33h is a fault
    Unchanged,  // INT 33h is a bare IRET: function 00h returns AX unchanged
    Zero,       // function 00h returns AX = 0
    Present,    // function 00h returns AX = FFFFh, BX = Config::mouse_buttons
};

struct Config {
    Cpu cpu = Cpu::i386;
    MouseDriver mouse = MouseDriver::Present;
    uint16_t mouse_buttons = 2;        // BX of function 00h: 0, 2, 3 or FFFFh
    // 00h/01h colour text 40x25 (8 pages of 2 KiB), 02h/03h 80x25 (8 pages of
    // 4 KiB) at B800h, 07h monochrome text at B000h; graphics kept as a
    // character grid per page: EGA 0Dh (40x25, 8 pages), 0Eh (80x25, 4 pages),
    // 10h (80x25, 2 pages), VGA 12h (80x30) and 13h (40x25), one page each.
    uint8_t video_mode = 0x03;
    uint8_t display_page = 0;          // active page (0040:0062h, 0040:004Eh, INT 10h 0Fh BH)
    uint8_t screen_attr = 0x07;        // attribute every text cell starts with
    uint8_t cursor_row = 0, cursor_col = 0;   // of the active page
    // Vectors with no model handler point at a default IRET (a call to one is
    // recorded in stray_calls()); those listed here are null (0000:0000) instead.
    std::set<uint8_t> null_vectors = {0x61};
    bool null_unused_vectors = false;  // every vector without a model handler null
    // INT 21h functions (AH) outside 25h, 35h, 31h, 4Ch, 00h, 02h, 09h, 2Ah-2Dh, 30h, 4Ah that are
    // recorded and return with registers unchanged; any other is a Fault.
    std::set<uint8_t> allowed_dos_functions;
    uint64_t max_instructions = 100'000'000;  // bound per run_program / interrupt call
    // entries() is emptied when it holds this many and a new top-level entry
    // begins, so soak runs stay bounded; clear_traces() empties every trace.
    size_t entry_limit = 200'000;
    uint16_t first_segment = 0x0800;   // where the first environment block goes
    // SP of a .COM in a block under 64 KiB: the block's top - 2 (MS-DOS,
    // DOSBox-X), or FFFEh whatever the block (DOSBox 0.74, whose 0 word then
    // lies past the block).
    bool com_stack_always_fffe = false;
    uint8_t port61_initial = 0x30;
    // Drive (0 = A:) whose medium is write-protected: INT 21h 3Ch, 5Bh (create) and
    // 40h (write) on it raise INT 24h with error 00h, and DOS acts on the
    // handler's answer in AL; -1: no such drive.
    int write_protected_drive = -1;
    // What that INT 24h allows (AH bits 3, 4, 5: Fail, Retry, Ignore). An
    // answer DOS does not allow becomes Fail, and a Fail not allowed, Abort.
    uint8_t critical_error_allows = 0x38;
    // Timer channel 2 counts this many input clocks per executed instruction
    // (channels 0 and 1 one), so that a program timing a second on it does
    // so in fewer instructions.
    uint32_t pit_clocks_per_instruction = 1;
    // Timers as some emulators play them: the read-back command (C0h-FEh
    // to 43h) ignored, so that the bytes read after it are the running
    // count; mode 3 counting down by ones over the whole period, OUT high
    // for its first half.
    bool pit_ignores_readback = false;
    bool pit_mode3_by_ones = false;
    // The real-time clock that INT 1Ah functions 02h (time) and 04h (date)
    // read, in BCD there; it keeps the time given. Not running: both come
    // back with CF set, as on a PC whose clock has stopped or has none.
    struct Rtc {
        bool running = true;
        uint8_t hour = 12, minute = 34, second = 56;
        uint16_t year = 2027;
        uint8_t month = 1, day = 2;
    } rtc;
    // DOS's date at the start (INT 21h 2Ah, 2Bh); DOS's time of day is the
    // BIOS tick count at 0040:006Ch (2Ch, 2Dh).
    uint16_t dos_year = 2027;
    uint8_t dos_month = 1, dos_day = 1;
    // INT 21h 2Dh answers AL = 00h for a valid time but leaves the clock as
    // it was, as DOSBox 0.74's DOS does.
    bool dos_ignores_set_time = false;
    // INT 23h at the start points at the shell's Ctrl-Break handler, which
    // ends the program as COMMAND.COM's does (it returns with CF set);
    // otherwise at the default IRET, so that a Ctrl-Break goes on.
    bool shell_ends_on_break = false;
    // The model INT 08h handler puts the BIOS tick count back to 0 when it
    // reaches 1800B0h and sets the midnight flag at 0040:0070h, as a PC
    // BIOS (and DOSBox-X's) does at midnight; otherwise it counts on, as
    // DOSBox 0.74's does.
    bool bios_midnight = false;
};

// Full register file. 16-bit views as helpers.
struct Regs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0, esp = 0;
    uint32_t eip = 0, eflags = 0x0002;
    uint16_t cs = 0, ds = 0, es = 0, ss = 0, fs = 0, gs = 0;

    uint16_t ax() const { return uint16_t(eax); }
    uint16_t bx() const { return uint16_t(ebx); }
    uint16_t cx() const { return uint16_t(ecx); }
    uint16_t dx() const { return uint16_t(edx); }
    uint16_t si() const { return uint16_t(esi); }
    uint16_t di() const { return uint16_t(edi); }
    uint16_t bp() const { return uint16_t(ebp); }
    uint16_t sp() const { return uint16_t(esp); }
    uint16_t ip() const { return uint16_t(eip); }
    uint16_t flags() const { return uint16_t(eflags); }
    // Sets the low 16 bits, keeps the upper half.
    static void set16(uint32_t& r, uint16_t v) { r = (r & 0xFFFF0000u) | v; }
    bool operator==(const Regs&) const = default;
    // "EAX=... EBX=..." differences against another register file, "" when equal.
    std::string diff(const Regs& other) const;
    std::string str() const;
};

constexpr uint32_t FLAG_CF = 0x0001, FLAG_ZF = 0x0040, FLAG_TF = 0x0100,
                   FLAG_IF = 0x0200, FLAG_DF = 0x0400;

struct FarPtr {
    uint16_t off = 0, seg = 0;
    bool null() const { return off == 0 && seg == 0; }
    uint32_t linear() const { return (uint32_t(seg) << 4) + off; }
    bool operator==(const FarPtr&) const = default;
    std::string str() const;   // "SSSS:OOOO"
};

// How GoogleTest (and any stream) shows the model's values: "SSSS:OOOO" for a
// far pointer, every register by name for a register file.
void PrintTo(const FarPtr& p, std::ostream* os);
void PrintTo(const Regs& r, std::ostream* os);
std::ostream& operator<<(std::ostream& os, const FarPtr& p);

struct Program {
    std::string name;
    uint16_t env_seg = 0;   // environment block (stays allocated after 31h)
    uint16_t psp = 0;       // program segment prefix (= CS = DS = ES = SS at a .COM's start)
    uint32_t image_size = 0;   // a .COM's bytes; an .EXE's load module
    uint16_t block_end = 0; // segment just past its memory block (PSP offset 02h)
    // An .EXE: the load module at PSP+10h, relocated; its entry as the
    // header gives it, relocated (a .COM starts at PSP:0100, SS = PSP).
    bool exe = false;
    uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
    uint16_t min_end = 0;   // an .EXE's: past its module and minimum allocation
    uint16_t seg() const { return psp; }
};

enum class ExitKind {
    Terminate /*4Ch, 00h*/, Int20, Resident /*31h*/, CriticalAbort /*INT 24h answered Abort*/,
    Break /*Ctrl-Break: INT 23h came back with CF set*/
};

struct Exit {
    ExitKind kind = ExitKind::Terminate;
    uint8_t status = 0;          // AL of 4Ch / 31h
    uint16_t paragraphs = 0;     // DX of 31h (0 otherwise)
    uint64_t instructions = 0;   // executed by this run
};

// One handler entry: a hardware interrupt, a software interrupt issued by
// call_int(), or a mouse driver event call. Recorded from delivery until the
// handler returns to the interrupted CS:IP with SS:SP as before the delivery.
struct Entry {
    enum class Kind { Irq, Soft, Mouse } kind = Kind::Irq;
    uint8_t vector = 0;
    int irq = -1;                   // 0..7 for Kind::Irq
    FarPtr handler;                 // where it was entered
    Regs before;                    // just before delivery (before the processor's pushes)
    Regs after;                     // at return
    bool returned = false;
    uint64_t instructions = 0;         // all instructions from entry to return, nested included
    uint64_t outside_instructions = 0; // of those, executed outside the handler's code segment
    uint32_t frame_bytes = 6;          // what the processor (or driver's far call) pushed
    uint32_t stack_depth = 0;          // deepest byte used below before.sp, frame included
    uint32_t handler_stack() const { return stack_depth > frame_bytes ? stack_depth - frame_bytes : 0; }
    uint32_t eois = 0;                 // EOI commands written to port 20h during the entry
    uint32_t bios_timer_calls = 0;     // previous INT 08h / 09h handler entries during it
    uint32_t bios_keyboard_calls = 0;
    uint64_t icount = 0;               // instruction count at delivery
};

struct PortAccess {
    uint16_t port;
    uint32_t value;
    uint8_t size;      // 1, 2 or 4
    bool write;
    FarPtr at;         // CS:IP of the IN/OUT instruction
    uint64_t icount;   // instruction count when it ran
};

struct VectorWrite {
    enum class Source { Dos25, Memory, DosExit /*restore from PSP*/, Host } source;
    uint8_t vector;
    FarPtr value;      // vector after the write
    FarPtr at;         // CS:IP of the writer (Host: 0:0)
    uint64_t icount = 0;   // instruction count when it was made
};

struct CellWrite {
    uint8_t row, col;
    uint8_t ch, attr;  // cell after the write
    bool bios;         // through INT 10h (else a direct memory write)
    uint64_t icount = 0;   // instruction count when it was made
};

struct DosCall {
    uint8_t ah, al;
    Regs regs;         // at the call
    FarPtr caller;     // CS:IP after the program's INT 21h
    bool handled;      // false: not implemented (allowed or fault)
    uint64_t icount = 0;   // instruction count at the call
};

struct StrayCall {
    uint8_t vector;    // a software/hardware interrupt that reached a default IRET
    Regs regs;
};

struct MouseCall {
    uint16_t ax, bx, cx, dx, es;
    uint64_t icount = 0;   // instruction count at the call
};

// A guest store into a watched range (Machine::watch_memory), as the
// processor made it: one record per store instruction (a push included),
// with its width, so that split or merged stores and their order show.
struct MemoryWrite {
    uint32_t linear;   // first byte written
    uint8_t size;      // 1, 2 or 4
    uint32_t value;    // little-endian, as stored
    FarPtr at;         // CS:IP of the storing instruction
    uint64_t icount;   // instruction count when it ran
};

struct Anomaly {       // fault-worthy events that do not stop the run
    std::string what;  // e.g. "EOI with no IRQ in service"
    FarPtr at;
    uint64_t icount;
};

// Events while a program runs, by absolute instruction count (instructions()).
struct Schedule {
    uint64_t irq0_every = 0;                 // raise IRQ 0 every N instructions (0 = never)
    // Instead: IRQ 0 at each rising edge of channel 0's output, the
    // timer's input clock being one per instruction (modes 2 and 3: every
    // count, 0 = 65536, of instructions from the count's load).
    bool irq0_from_pit = false;
    struct Key { uint64_t at; uint8_t byte; };
    std::vector<Key> keys;                   // queue a key byte when the count reaches `at`
    struct Action { uint64_t at; std::function<void()> fn; };
    std::vector<Action> actions;             // any host action (raise_irq, mouse_event, poke)
};

class Machine {
public:
    explicit Machine(Config config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    const Config& config() const;

    // ---- DOS programs ------------------------------------------------------
    // Loads a program above the memory in use (above every resident program).
    // An image that starts with "MZ" is an .EXE, whatever its name, as DOS
    // decides: its load module at PSP+10h with every relocation applied, and
    // a block of the memory free below A000h that holds the module and its
    // minimum allocation, cut to its maximum allocation (std::length_error
    // when it does not fit, or for a bad header); SS:SP and CS:IP from the
    // header, DS = ES = PSP. Otherwise a .COM:
    // environment block, PSP (INT 20h at 0, memory top at 2, INT 22h/23h/24h
    // saved at 0Ah/0Eh/12h, environment at 2Ch, command tail at 80h), image at
    // PSP:0100. Tail is the text after the program name (" /X" style).
    // block: the paragraphs of the memory block DOS gives it from the PSP on;
    // 0 for all memory up to A000h, the usual case. A block that cannot hold
    // the PSP and the image is refused (std::length_error), as DOS refuses it.
    Program load_com(const std::string& path, const std::string& tail = "", uint16_t block = 0);
    Program load_com_bytes(const std::vector<uint8_t>& image, const std::string& name,
                           const std::string& tail = "", uint16_t block = 0);
    // Runs a loaded program from PSP:0100 (registers as DOS leaves them, SS:SP =
    // PSP:FFFE, or the top of a block under 64 KiB, with a 0 word on the
    // stack), an .EXE from its header's CS:IP and SS:SP, until it ends by
    // 4Ch, 00h, INT 20h or 31h, by Ctrl-Break or by a critical error's
    // Abort. 31h keeps DX paragraphs from the PSP; any other end frees the
    // program. INT 22h/23h/24h are restored from the PSP at every end, and
    // DOS continues at INT 22h (the PSP's termination address) on the
    // shell's stack; the run ends when that reaches the shell's return address.
    Exit run_program(const Program& p, const Schedule& s = {});
    // load_com + run_program.
    Exit run_com(const std::string& path, const Schedule& s = {}, const std::string& tail = "");
    std::vector<Program> resident() const;   // programs that ended with 31h
    // Ctrl-Break: sets DOS's Ctrl-C flag (as its console driver does for the
    // key). At the next INT 21h console call (functions 01h to 0Ch) DOS
    // issues INT 23h with the caller's registers and stack; a return with
    // CF clear (IRET, RETF 2, or RETF with the flags left on the stack)
    // repeats the call, with CF set ends the program (ExitKind::Break).
    void press_break();
    // Where the model's shell takes a program's end back (INT 22h at the
    // start, a program's PSP offset 0Ah unless it changes it).
    FarPtr shell_return_address() const;
    uint16_t next_free_segment() const;

    // ---- the interrupted program ------------------------------------------
    // A client context with distinct register patterns: upper halves of every
    // 32-bit register filled, DS/ES/FS/GS distinct segments, CF set, IF set.
    // CS:IP and SS are the idle client's own and are ignored on input.
    static Regs client_context();
    // Puts the CPU in the idle client (its code segment, its stack segment
    // D800h, registers from ctx, SP = ctx.sp()), raises IRQ `irq`, lets the
    // processor take it (IF must be set and the IRQ not blocked, else Fault),
    // runs until control is back at the idle CS:IP with SS:SP as before.
    Entry interrupt(const Regs& ctx, int irq);
    // Same with a key byte: queued and latched at port 60h, IRQ 1 delivered.
    Entry key_interrupt(const Regs& ctx, uint8_t scan);
    // Executes a real `int n` in the idle client with registers from ctx.
    Entry call_int(const Regs& ctx, uint8_t n);
    // Mouse driver event: far-calls the routine registered with INT 33h/0Ch with
    // AX = mask, BX = buttons, CX = x, DX = y, SI/DI = mickeys, DS and SS:SP of
    // the driver's own, upper halves patterned, FLAGS = flags. Returns nothing
    // when no routine is registered or (mask & event mask) is 0. Works from the
    // idle state and from a Schedule action while a program runs.
    std::optional<Entry> mouse_event(uint16_t mask, uint16_t buttons, uint16_t x, uint16_t y,
                                     uint16_t mickey_x = 0, uint16_t mickey_y = 0,
                                     uint16_t flags = 0x0002);
    // Every entry recorded so far (run_program's hardware interrupts included).
    const std::vector<Entry>& entries() const;

    // ---- hardware ----------------------------------------------------------
    void raise_irq(int irq);                 // sets the 8259 request bit
    void queue_keys(const std::vector<uint8_t>& bytes);
    // The 8254 counts one input clock per executed instruction (a HLT's wait
    // included; channel 2 Config::pit_clocks_per_instruction), channel 2
    // while port 61h bit 0 (its gate) is set.
    uint16_t pit_divisor() const;            // channel 0 count (0 read as 65536)
    uint32_t pit_count() const;              // 1..65536
    double pit_rate_hz() const;              // 1193182 / count
    uint8_t pit_control() const;             // last control word written to 43h
    bool pit_output(int channel) const;      // OUT of a counter now
    uint64_t pit_next_rise() const;          // instruction count of channel 0's next rising edge
    // Port accesses from the host at the current instruction count, as the
    // processor's IN and OUT make them (traced); step_clock moves the
    // count on by n instructions' time with no instruction run (no
    // scheduled event is taken): the timer and nothing else sees it.
    uint8_t port_in(uint16_t port);
    void port_out(uint16_t port, uint8_t value);
    void step_clock(uint64_t n);
    uint64_t eoi_count() const;              // EOI commands to port 20h
    bool in_service(int irq) const;
    bool pending(int irq) const;
    uint8_t pic_mask() const;
    void reset_pic();                        // clears in-service and pending bits
    uint8_t port61() const;                  // last value written to 61h
    uint8_t port60() const;                  // byte latched at 60h
    size_t keys_waiting() const;

    // ---- previous handlers (model BIOS) -----------------------------------
    uint32_t bios_ticks() const;             // 0040:006Ch
    uint64_t bios_timer_calls() const;       // entries of the model INT 08h handler
    uint64_t bios_keyboard_calls() const;    // entries of the model INT 09h handler
    const std::vector<uint8_t>& bios_keyboard_bytes() const;  // bytes it read at 60h
    FarPtr bios_timer_handler() const;
    FarPtr bios_keyboard_handler() const;
    FarPtr default_handler(uint8_t vector) const;   // the IRET a vector starts with

    // ---- memory ------------------------------------------------------------
    uint8_t peek8(uint16_t seg, uint16_t off) const;
    uint16_t peek16(uint16_t seg, uint16_t off) const;
    uint32_t peek32(uint16_t seg, uint16_t off) const;
    std::vector<uint8_t> peek_bytes(uint16_t seg, uint16_t off, size_t n) const;
    void poke8(uint16_t seg, uint16_t off, uint8_t v);
    void poke16(uint16_t seg, uint16_t off, uint16_t v);
    void poke32(uint16_t seg, uint16_t off, uint32_t v);
    void poke_bytes(uint16_t seg, uint16_t off, const std::vector<uint8_t>& bytes);
    FarPtr vector(uint8_t n) const;
    void set_vector(uint8_t n, FarPtr p);    // host write, traced as Source::Host
    // Writes machine code into a free model area (segment C000) and returns its
    // address: for test handlers hooked with set_vector.
    FarPtr place_code(const std::vector<uint8_t>& code);

    // ---- screen ------------------------------------------------------------
    int screen_rows() const;
    int screen_cols() const;
    uint8_t video_mode() const;
    // The active page of text memory, or the grid in graphics modes.
    char screen_char(int row, int col) const;
    uint8_t screen_attr(int row, int col) const;
    std::string screen_row(int row) const;        // trailing blanks removed
    std::string screen_text() const;              // rows joined with '\n', trailing blank rows removed
    std::pair<int, int> cursor() const;           // (row, col) of the active page, from 0040:0050
    // Address of a cell of the active page in text memory (text modes): the
    // character, then its attribute.
    FarPtr text_cell(int row, int col) const;
    uint64_t bell_count() const;
    std::string dos_output() const;               // INT 21h 02h/09h text, 40h to handles 1 and 2
    // The bytes of a file that INT 21h 3Ch or 5Bh created ("A:\\NAME.EXT"; the
    // current drive is C:), nothing when no such file was created.
    std::optional<std::vector<uint8_t>> dos_file(const std::string& path) const;

    // ---- traces ------------------------------------------------------------
    const std::vector<PortAccess>& port_trace() const;
    std::vector<PortAccess> port_writes(uint16_t port) const;   // writes to one port, in order
    const std::vector<VectorWrite>& vector_trace() const;
    const std::vector<CellWrite>& screen_trace() const;
    const std::vector<DosCall>& dos_calls() const;
    std::vector<DosCall> unhandled_dos_calls() const;
    const std::vector<StrayCall>& stray_calls() const;
    const std::vector<MouseCall>& mouse_calls() const;          // INT 33h functions, in order
    FarPtr mouse_routine() const;                               // from 0Ch (null if none)
    uint16_t mouse_event_mask() const;
    const std::vector<Anomaly>& anomalies() const;
    // Records every guest store into [seg:off, seg:off + len) from now on in
    // memory_writes(); watches add up and outlive clear_traces().
    void watch_memory(uint16_t seg, uint16_t off, uint16_t len);
    const std::vector<MemoryWrite>& memory_writes() const;
    void clear_traces();

    // ---- figures -----------------------------------------------------------
    uint64_t instructions() const;            // since construction
    Regs regs() const;                        // current CPU registers

    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
};

// Symbol table written beside a .COM (nm -n -S: "hex-address [hex-size] type
// name"; routines closed with .size carry their size).
class Symbols {
public:
    explicit Symbols(const std::string& path);
    bool has(const std::string& name) const;
    uint32_t operator[](const std::string& name) const;   // throws std::out_of_range
    // Bytes of a sized symbol; throws std::out_of_range for a symbol without a size.
    uint32_t size(const std::string& name) const;
private:
    struct Symbol {
        std::string name;
        uint32_t address;
        std::optional<uint32_t> size;
    };
    const Symbol& find(const std::string& name) const;
    std::vector<Symbol> syms_;
};

}  // namespace pcm
