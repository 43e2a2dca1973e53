// The bench's stack clients: their run and their marks (marked_run.h).
#include "marked_run.h"

#include <algorithm>
#include <stdexcept>

#include "bench_util.h"

namespace bench {

namespace {
constexpr uint16_t MARK_SP_PORT = 0x80, MARK_SS_PORT = 0x81;
}

pcm::FarPtr run_stack_client(pcm::Machine& m, const std::string& program)
{
    const pcm::Program korve = m.load_com(options.dos_dir + "/KORVE.COM");
    if (m.run_program(korve).kind != pcm::ExitKind::Resident) {
        throw std::runtime_error("KORVE.COM did not go resident");
    }
    const pcm::FarPtr manager = m.vector(0x08);
    m.clear_traces();
    const pcm::Program p = m.load_com(options.dos_dir + "/" + program);
    for (uint32_t seg = p.psp; seg < uint32_t(p.psp) + 0x3000; seg += 0x1000) {
        m.watch_memory(uint16_t(seg), 0, 0xFFFF);  // bcc's stack lies above its code segment
    }
    pcm::Schedule s;
    s.irq0_from_pit = true;
    const pcm::Exit e = m.run_program(p, s);
    if (e.kind != pcm::ExitKind::Terminate || e.status != 0) {
        throw std::runtime_error(program + " did not end with status 0");
    }
    return manager;
}

std::vector<Mark> marks_of(const pcm::Machine& m)
{
    std::vector<Mark> marks;
    for (const pcm::PortAccess& a : m.port_trace()) {
        if (a.write && a.port == MARK_SP_PORT && a.size == 2) {
            marks.push_back({a.icount, a.value, 0});
        } else if (a.write && a.port == MARK_SS_PORT && a.size == 2 && !marks.empty()) {
            marks.back().ss = a.value;
        }
    }
    return marks;
}

bool in_irq(const pcm::Machine& m, uint64_t icount)
{
    return std::any_of(m.entries().begin(), m.entries().end(), [&](const pcm::Entry& x) {
        return x.kind == pcm::Entry::Kind::Irq && icount >= x.icount && icount <= x.icount + x.instructions;
    });
}

uint32_t deepest_write(const pcm::Machine& m, const Mark& from, uint64_t to)
{
    uint32_t depth = 0;
    const uint32_t top = from.ss * 16 + from.sp;
    for (const pcm::MemoryWrite& w : m.memory_writes()) {
        if (w.icount > from.icount && w.icount < to && w.linear < top && top - w.linear <= 4096 &&
            !in_irq(m, w.icount)) {
            depth = std::max(depth, top - w.linear);
        }
    }
    return depth;
}

}  // namespace bench
