// The PC model's public face: Machine's methods over its state (impl.h),
// and the text forms of its values.
#include "impl.h"

#include <algorithm>
#include <iterator>
#include <ostream>
#include <sstream>

namespace pcm {

Machine::Machine(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}
Machine::~Machine() = default;
const Config& Machine::config() const { return impl_->cfg; }

Regs Machine::client_context() {
    Regs r;
    r.eax = 0xA1A10000; r.ebx = 0xB2B20000; r.ecx = 0xC3C30000; r.edx = 0xD4D40000;
    r.esi = 0x51510000; r.edi = 0xD1D10000; r.ebp = 0xB9B90000; r.esp = 0x5A5AFF00;
    r.eflags = 0x0203;  // IF and CF
    r.ds = 0x7000; r.es = 0x7100; r.fs = 0x7200; r.gs = 0x7300;
    return r;
}

namespace {

void enter_idle(Machine::Impl& m, const Regs& ctx, uint16_t ip) {
    Regs r = ctx;
    r.cs = IDLE_CS;
    r.eip = ip;
    r.ss = IDLE_SS;
    m.write_regs(r);
    m.prev_addr = 0xFFFFFFFF;
    m.open.clear();
    m.bound_at = m.icount + m.cfg.max_instructions;
    m.schedule = nullptr;
    m.next_event_at = ~0ull;
}

}  // namespace

Entry Machine::interrupt(const Regs& ctx, int irq) {
    auto& m = *impl_;
    if (irq < 0 || irq > 7) {
        throw std::invalid_argument("interrupt: IRQ 0..7");
    }
    enter_idle(m, ctx, 0);
    m.pic_irr |= uint8_t(1u << irq);
    m.update_irq();
    int next = m.pic_next();
    if (!(ctx.eflags & FLAG_IF) || next != irq) {
        std::string why = !(ctx.eflags & FLAG_IF) ? "IF clear"
                          : (m.pic_imr >> irq) & 1 ? "masked at the 8259"
                          : "a higher or equal IRQ is still in service (no EOI?)";
        m.pic_irr &= uint8_t(~(1u << irq));
        m.update_irq();
        throw Fault("pcmodel: IRQ " + std::to_string(irq) + " not taken: " + why, IDLE_CS, 0);
    }
    m.pic_irr &= uint8_t(~(1u << irq));
    m.pic_isr |= uint8_t(1u << irq);
    m.update_irq();
    m.cur_addr = linear(IDLE_CS, 0);
    m.deliver(uint8_t(8 + irq), Entry::Kind::Irq, irq, true);
    size_t idx = m.entries.size() - 1;
    m.run([&] { return m.entries[idx].returned; });
    return m.entries[idx];
}

Entry Machine::key_interrupt(const Regs& ctx, uint8_t scan) {
    auto& m = *impl_;
    if (!m.keys.empty() || (m.pic_irr & 2)) {
        throw Fault("pcmodel: key_interrupt with an earlier key byte still unread", IDLE_CS, 0);
    }
    m.keys.push_back(scan);
    m.kbd_latch();
    m.pic_irr &= 0xFD;  // interrupt() raises it again
    return interrupt(ctx, 1);
}

Entry Machine::call_int(const Regs& ctx, uint8_t n) {
    auto& m = *impl_;
    uint32_t code = linear(IDLE_CS, 0x100);
    m.w8(code, 0xCD);
    m.w8(code + 1, n);
    m.w8(code + 2, 0xEB);   // jmp $: never reached unless a handler returns wrongly
    m.w8(code + 3, 0xFE);
    m.invalidate(code, 4);
    enter_idle(m, ctx, 0x100);
    if (m.vec(n).null()) {
        m.cur_addr = code;
        m.fault("INT " + hex(n, 2) + "h through null vector " + hex(n, 2) + "h");
    }
    // Execute the `int n` itself so the processor path is the real one.
    m.stop = Stop::None;
    m.cur_addr = code;
    uc_err err = uc_emu_start(m.uc, code, UNTIL, 0, 0);
    if (err != UC_ERR_OK || m.stop != Stop::Int) {
        m.fault(m.stop == Stop::Irq ? "call_int: a pending IRQ would be taken before the int (IF set)"
                                    : "call_int: int instruction did not trap");
    }
    m.deliver(n, Entry::Kind::Soft, -1, true);
    size_t idx = m.entries.size() - 1;
    m.run([&] { return m.entries[idx].returned; });
    return m.entries[idx];
}

const std::vector<Entry>& Machine::entries() const { return impl_->entries; }

std::optional<Entry> Machine::mouse_event(uint16_t mask, uint16_t buttons, uint16_t x, uint16_t y,
                                          uint16_t mx, uint16_t my, uint16_t flags) {
    return impl_->mouse_event(mask, buttons, x, y, mx, my, flags);
}

// ---- hardware accessors ----
void Machine::raise_irq(int irq) {
    impl_->pic_irr |= uint8_t(1u << (irq & 7));
    impl_->update_irq();
}
void Machine::queue_keys(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        impl_->keys.push_back(b);
    }
    impl_->kbd_latch();
}
uint16_t Machine::pit_divisor() const { return impl_->pit_reload[0]; }
uint32_t Machine::pit_count() const { return impl_->pit_reload[0] ? impl_->pit_reload[0] : 65536u; }
double Machine::pit_rate_hz() const { return double(PIT_CLOCK) / pit_count(); }
uint8_t Machine::pit_control() const { return impl_->pit_ctrl; }
bool Machine::pit_output(int channel) const { return impl_->pit_state(channel).out; }
uint8_t Machine::port_in(uint16_t port) { return uint8_t(impl_->port_in(port, 1)); }
void Machine::port_out(uint16_t port, uint8_t value) { impl_->port_out(port, 1, value); }
void Machine::step_clock(uint64_t n) { impl_->icount += n; }
uint64_t Machine::pit_next_rise() const { return impl_->pit_next_rise(); }
uint64_t Machine::eoi_count() const { return impl_->eois; }
bool Machine::in_service(int irq) const { return (impl_->pic_isr >> (irq & 7)) & 1; }
bool Machine::pending(int irq) const { return (impl_->pic_irr >> (irq & 7)) & 1; }
uint8_t Machine::pic_mask() const { return impl_->pic_imr; }
void Machine::reset_pic() {
    impl_->pic_irr = impl_->pic_isr = 0;
    impl_->update_irq();
    impl_->kbd_latch();
}
uint8_t Machine::port61() const { return impl_->p61; }
uint8_t Machine::port60() const { return impl_->kbd_data; }
size_t Machine::keys_waiting() const { return impl_->keys.size() + (impl_->kbd_full ? 1 : 0); }

// ---- BIOS ----
uint32_t Machine::bios_ticks() const { return peek32(0x40, 0x6C); }
uint64_t Machine::bios_timer_calls() const { return impl_->bios08; }
uint64_t Machine::bios_keyboard_calls() const { return impl_->bios09; }
const std::vector<uint8_t>& Machine::bios_keyboard_bytes() const { return impl_->bios_keys; }
FarPtr Machine::bios_timer_handler() const { return {ROM_BIOS_INT08, ROM_SEG}; }
FarPtr Machine::bios_keyboard_handler() const { return {ROM_BIOS_INT09, ROM_SEG}; }
FarPtr Machine::default_handler(uint8_t n) const { return {uint16_t(ROM_DEFAULT_IRET + n), ROM_SEG}; }

// ---- memory ----
uint8_t Machine::peek8(uint16_t s, uint16_t o) const { return impl_->r8(linear(s, o)); }
uint16_t Machine::peek16(uint16_t s, uint16_t o) const { return impl_->r16(linear(s, o)); }
uint32_t Machine::peek32(uint16_t s, uint16_t o) const {
    return impl_->r16(linear(s, o)) | uint32_t(impl_->r16(linear(s, o) + 2)) << 16;
}
std::vector<uint8_t> Machine::peek_bytes(uint16_t s, uint16_t o, size_t n) const {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) {
        v[i] = impl_->r8(linear(s, o) + uint32_t(i));
    }
    return v;
}
void Machine::poke8(uint16_t s, uint16_t o, uint8_t v) { poke_bytes(s, o, {v}); }
void Machine::poke16(uint16_t s, uint16_t o, uint16_t v) { poke_bytes(s, o, {uint8_t(v), uint8_t(v >> 8)}); }
void Machine::poke32(uint16_t s, uint16_t o, uint32_t v) {
    poke_bytes(s, o, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
void Machine::poke_bytes(uint16_t s, uint16_t o, const std::vector<uint8_t>& b) {
    for (size_t i = 0; i < b.size(); i++) {
        impl_->w8(linear(s, o) + uint32_t(i), b[i]);
    }
    impl_->invalidate(linear(s, o), uint32_t(b.size()));
}
FarPtr Machine::vector(uint8_t n) const { return impl_->vec(n); }
void Machine::set_vector(uint8_t n, FarPtr p) { impl_->set_vec(n, p, VectorWrite::Source::Host, {}); }
FarPtr Machine::place_code(const std::vector<uint8_t>& code) {
    auto& m = *impl_;
    if (m.code_next + code.size() > 0xFFF0) {
        throw std::length_error("place_code: area full");
    }
    FarPtr p{m.code_next, CODE_SEG};
    poke_bytes(CODE_SEG, m.code_next, code);
    m.code_next = uint16_t((m.code_next + code.size() + 15) & ~15u);
    return p;
}

// ---- screen ----
int Machine::screen_rows() const { return impl_->rows; }
int Machine::screen_cols() const { return impl_->cols; }
uint8_t Machine::video_mode() const { return impl_->mode; }
char Machine::screen_char(int r, int c) const { return char(impl_->cell_ch(r, c)); }
uint8_t Machine::screen_attr(int r, int c) const { return impl_->cell_attr(r, c); }
std::string Machine::screen_row(int r) const {
    std::string s;
    for (int c = 0; c < impl_->cols; c++) {
        uint8_t ch = impl_->cell_ch(r, c);
        s += ch ? char(ch) : ' ';
    }
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}
std::string Machine::screen_text() const {
    std::string s;
    int last = -1;
    for (int r = 0; r < impl_->rows; r++) {
        if (!screen_row(r).empty()) {
            last = r;
        }
    }
    for (int r = 0; r <= last; r++) {
        s += screen_row(r);
        s += '\n';
    }
    return s;
}
std::pair<int, int> Machine::cursor() const { return impl_->cursor(); }
FarPtr Machine::text_cell(int r, int c) const {
    if (!impl_->text_mode()) {
        throw std::logic_error("text_cell: not a text mode");
    }
    const uint16_t seg = impl_->mode == 0x07 ? MONO_TEXT_SEGMENT : COLOUR_TEXT_SEGMENT;
    return {uint16_t(impl_->cell_addr(r, c) - linear(seg, 0)), seg};
}
uint64_t Machine::bell_count() const { return impl_->bells; }
std::string Machine::dos_output() const { return impl_->dos_out; }

// ---- traces ----
const std::vector<PortAccess>& Machine::port_trace() const { return impl_->ports; }
std::vector<PortAccess> Machine::port_writes(uint16_t port) const {
    std::vector<PortAccess> v;
    std::copy_if(impl_->ports.begin(), impl_->ports.end(), std::back_inserter(v),
                 [&](const PortAccess& a) { return a.write && a.port == port; });
    return v;
}
const std::vector<VectorWrite>& Machine::vector_trace() const { return impl_->vectors; }
const std::vector<CellWrite>& Machine::screen_trace() const { return impl_->cells; }
const std::vector<DosCall>& Machine::dos_calls() const { return impl_->dos; }
std::vector<DosCall> Machine::unhandled_dos_calls() const {
    std::vector<DosCall> v;
    std::copy_if(impl_->dos.begin(), impl_->dos.end(), std::back_inserter(v),
                 [](const DosCall& d) { return !d.handled; });
    return v;
}
const std::vector<StrayCall>& Machine::stray_calls() const { return impl_->strays; }
const std::vector<MouseCall>& Machine::mouse_calls() const { return impl_->mouse; }
FarPtr Machine::mouse_routine() const { return impl_->mouse_routine; }
uint16_t Machine::mouse_event_mask() const { return impl_->mouse_mask; }
const std::vector<Anomaly>& Machine::anomalies() const { return impl_->anomalies; }
void Machine::watch_memory(uint16_t seg, uint16_t off, uint16_t len) {
    impl_->watches.emplace_back(linear(seg, off), linear(seg, off) + len);
}
const std::vector<MemoryWrite>& Machine::memory_writes() const { return impl_->memory_writes; }
void Machine::clear_traces() {
    auto& m = *impl_;
    m.ports.clear(); m.vectors.clear(); m.cells.clear(); m.dos.clear();
    m.strays.clear(); m.mouse.clear(); m.anomalies.clear(); m.entries.clear();
    m.bios_keys.clear(); m.memory_writes.clear();
}

uint64_t Machine::instructions() const { return impl_->icount; }
Regs Machine::regs() const { return impl_->read_regs(); }

// ---- printing ----
std::string FarPtr::str() const { return hex(seg, 4) + ":" + hex(off, 4); }
void PrintTo(const FarPtr& p, std::ostream* os) { *os << p.str(); }
void PrintTo(const Regs& r, std::ostream* os) { *os << r.str(); }
std::ostream& operator<<(std::ostream& os, const FarPtr& p) { return os << p.str(); }

// ---- registers ----
std::string Regs::str() const {
    std::ostringstream o;
    o << "EAX=" << hex(eax, 8) << " EBX=" << hex(ebx, 8) << " ECX=" << hex(ecx, 8)
      << " EDX=" << hex(edx, 8) << " ESI=" << hex(esi, 8) << " EDI=" << hex(edi, 8)
      << " EBP=" << hex(ebp, 8) << " ESP=" << hex(esp, 8) << " EIP=" << hex(eip, 8)
      << " EFLAGS=" << hex(eflags, 8) << " CS=" << hex(cs, 4) << " DS=" << hex(ds, 4)
      << " ES=" << hex(es, 4) << " SS=" << hex(ss, 4) << " FS=" << hex(fs, 4)
      << " GS=" << hex(gs, 4);
    return o.str();
}

std::string Regs::diff(const Regs& o) const {
    std::string s;
    auto d = [&](const char* n, uint32_t a, uint32_t b, int w) {
        if (a != b) {
            s += std::string(s.empty() ? "" : " ") + n + "=" + hex(a, w) + "->" + hex(b, w);
        }
    };
    d("EAX", eax, o.eax, 8); d("EBX", ebx, o.ebx, 8); d("ECX", ecx, o.ecx, 8);
    d("EDX", edx, o.edx, 8); d("ESI", esi, o.esi, 8); d("EDI", edi, o.edi, 8);
    d("EBP", ebp, o.ebp, 8); d("ESP", esp, o.esp, 8); d("EIP", eip, o.eip, 8);
    d("EFLAGS", eflags, o.eflags, 8); d("CS", cs, o.cs, 4); d("DS", ds, o.ds, 4);
    d("ES", es, o.es, 4); d("SS", ss, o.ss, 4); d("FS", fs, o.fs, 4); d("GS", gs, o.gs, 4);
    return s;
}

}  // namespace pcm
