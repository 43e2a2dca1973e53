// The fixture of the suites: the real KORVE.COM in the PC model, with the
// addresses of its handlers and of its state block taken from the symbol
// table written beside the binary.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "korve.h"
#include "pcmodel/machine.h"

inline std::string dos_file(const std::string& name)
{
    return std::string(DOS_DIR) + "/" + name;
}

// Field offsets of the state block, as clients see them: the kit's own
// constants, so every check of the real binary at a field checks them too
// (korve.h asserts each against struct korve_block).
namespace field {
constexpr uint16_t signature_ptr = KORVE_OFF_SIGNATURE_PTR;
constexpr uint16_t heap_length = KORVE_OFF_HEAP_LENGTH;
constexpr uint16_t stack_length = KORVE_OFF_STACK_LENGTH;
constexpr uint16_t tick_count = KORVE_OFF_TICK_COUNT;
constexpr uint16_t pause_flag = KORVE_OFF_PAUSE_FLAG;
constexpr uint16_t installed_flag = KORVE_OFF_INSTALLED_FLAG;
constexpr uint16_t ident_ptr = KORVE_OFF_IDENT_PTR;
constexpr uint16_t last_scan_code = KORVE_OFF_LAST_SCAN_CODE;
constexpr uint16_t mouse_x = KORVE_OFF_MOUSE_X;
constexpr uint16_t mouse_y = KORVE_OFF_MOUSE_Y;
constexpr uint16_t button_left = KORVE_OFF_BUTTON_LEFT;
constexpr uint16_t button_middle = KORVE_OFF_BUTTON_MIDDLE;
constexpr uint16_t button_right = KORVE_OFF_BUTTON_RIGHT;
constexpr uint16_t old_timer_vector = KORVE_OFF_OLD_TIMER_VECTOR;
constexpr uint16_t old_keyboard_vector = KORVE_OFF_OLD_KEYBOARD_VECTOR;
constexpr uint16_t signature_text = KORVE_OFF_SIGNATURE_TEXT;
constexpr uint16_t ident_text = KORVE_OFF_IDENT_TEXT;
constexpr uint16_t console_texts = KORVE_OFF_CONSOLE_TEXTS;
}  // namespace field

// One copy of KORVE.COM loaded into a machine.
class KorveCopy {
public:
    // block: the paragraphs of the memory block DOS gives it (0: all memory).
    explicit KorveCopy(pcm::Machine& m, uint16_t block = 0)
        : m_(m), syms_(dos_file("KORVE.sym")), program_(m.load_com(dos_file("KORVE.COM"), "", block)) {}

    const pcm::Program& program() const { return program_; }
    uint16_t code_segment() const { return program_.psp; }
    // The block's segment: the paragraph after the code (the data segment).
    uint16_t block_segment() const { return static_cast<uint16_t>(program_.psp + syms_["data_paragraph"]); }
    uint32_t symbol(const std::string& name) const { return syms_[name]; }
    // Bytes of a routine closed with .size in the assembly.
    uint32_t symbol_size(const std::string& name) const { return syms_.size(name); }
    pcm::FarPtr handler(const std::string& name) const
    {
        return {static_cast<uint16_t>(syms_[name]), code_segment()};
    }

    uint16_t word(uint16_t offset) const { return m_.peek16(block_segment(), offset); }
    uint32_t dword(uint16_t offset) const { return m_.peek32(block_segment(), offset); }
    void set_word(uint16_t offset, uint16_t v) { m_.poke16(block_segment(), offset, v); }
    void set_dword(uint16_t offset, uint32_t v) { m_.poke32(block_segment(), offset, v); }
    std::string text(uint16_t offset) const
    {
        std::string s;
        for (uint16_t o = offset; char c = static_cast<char>(m_.peek8(block_segment(), o)); ++o) {
            s += c;
        }
        return s;
    }

    pcm::Exit run(const pcm::Schedule& s = {}) { return m_.run_program(program_, s); }

private:
    pcm::Machine& m_;
    pcm::Symbols syms_;
    pcm::Program program_;
};

// A machine with KORVE.COM installed (first start).
class Installed : public ::testing::Test {
protected:
    explicit Installed(pcm::Config config = {}) : m(config), korve(m) { exit = korve.run(); }

    pcm::Machine m;
    KorveCopy korve;
    pcm::Exit exit;
};
