// The processor class test of KORVE.COM on the model playing an 8086, a 286
// and a 386: the value processor_class returns, the warning below the 386
// and the full installation that follows it in every case.
#include <optional>
#include <string>

#include "install_helpers.h"

namespace {

struct CpuCase {
    const char* name;
    pcm::Cpu cpu;
    int16_t result;
    bool warns;
};

class ProcessorClass : public ::testing::TestWithParam<CpuCase> {};

TEST_P(ProcessorClass, ResultWarningAndInstallation)
{
    const CpuCase& c = GetParam();
    pcm::Config cfg;
    cfg.cpu = c.cpu;
    pcm::Machine m(cfg);
    KorveCopy korve(m);
    fill_text_screen(m);

    // Watch every instruction: processor_class is entered with a 32-bit
    // return address on the stack and has returned once SP is 4 above that.
    const uint16_t entry = static_cast<uint16_t>(pcm::Symbols(dos_file("KORVE.sym"))["processor_class"]);
    std::optional<uint16_t> entry_sp;
    std::optional<pcm::Regs> at_return;
    int entries = 0;
    pcm::Schedule s;
    const uint64_t from = m.instructions();
    for (uint64_t k = 0; k < 4000; ++k) {
        s.actions.push_back({from + k, [&] {
                                 const pcm::Regs r = m.regs();
                                 if (r.cs != korve.code_segment()) {
                                     return;
                                 }
                                 if (r.ip() == entry) {
                                     entry_sp = r.sp();
                                     ++entries;
                                 } else if (entry_sp && !at_return && r.sp() == uint16_t(*entry_sp + 4)) {
                                     at_return = r;
                                 }
                             }});
    }
    const pcm::Exit exit = korve.run(s);

    EXPECT_EQ(entries, 1);
    ASSERT_TRUE(at_return.has_value()) << "processor_class did not return within the watched instructions";
    EXPECT_EQ(static_cast<int16_t>(at_return->ax()), c.result);
    if (c.cpu == pcm::Cpu::i286) {
        EXPECT_EQ(at_return->flags() & 0xF000, 0) << "FLAGS keeps bits 12-15 as the 286 took them";
    }

    using namespace texts;
    const std::string warning = c.warns ? T1 + T2 + T3 : "";
    expect_screen(m, warning + T8 + T9 + notice_text(korve) + T11 + T12);
    EXPECT_EQ(exit.kind, pcm::ExitKind::Resident);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.paragraphs, 3000);
    EXPECT_EQ(korve.word(field::installed_flag), 1);
    EXPECT_EQ(m.vector(0x08), korve.handler("timer_handler"));
    EXPECT_EQ(m.vector(0x09), korve.handler("keyboard_handler"));
    EXPECT_EQ(m.vector(0x61), korve.handler("service_handler"));
    EXPECT_EQ(m.mouse_routine(), korve.handler("mouse_event_handler"));
}

INSTANTIATE_TEST_SUITE_P(Install, ProcessorClass,
                         ::testing::Values(CpuCase{"i8086", pcm::Cpu::i8086, 86, true},
                                           CpuCase{"i286", pcm::Cpu::i286, 286, true},
                                           CpuCase{"i386", pcm::Cpu::i386, 386, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
