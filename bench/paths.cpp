/*
 * Describes the handler runs to be measured, then turns the figures of one run into report rows
 * and notes. handler_paths() only builds descriptions: their setup and restore closures run later,
 * against the Manager they are then given. path_rows() takes one description together with its
 * figures, compares the handler's own counts with the optional goals and appends to the Report.
 */
#include "paths.h"

#include <cstddef>

#include "bench_util.h"
#include "korve.h"

namespace bench {

namespace {

// Usable as a far offset because the state block starts at offset 0 of its segment.
constexpr uint16_t TICK_COUNT = offsetof(korve_block, tick_count);
constexpr uint32_t HANDLER_STACK_GOAL = 40;   // bytes; DOS callers may leave little more

// count is captured by value, as the closure runs after this function has returned.
std::function<void(Manager&)> ticks_at(uint32_t count)
{
    return [count](Manager& k) { k.m.poke32(k.block_segment, TICK_COUNT, count); };
}

}  // namespace

std::vector<HandlerPath> handler_paths()
{
    using K = Trigger::Kind;
    std::vector<HandlerPath> p;
    // The two timer runs share trigger and handler; only the tick_count stored beforehand, 1 or
    // 10, tells them apart.
    p.push_back({.name = "timer, acknowledged", .trigger = {K::Irq0}, .handler = "timer_handler",
                 .setup = ticks_at(1), .before_chain_row = true, .stack_goal = HANDLER_STACK_GOAL});
    p.push_back({.name = "timer, chained", .trigger = {K::Irq0}, .handler = "timer_handler",
                 .setup = ticks_at(10), .before_chain_row = true, .stack_goal = HANDLER_STACK_GOAL});
    p.push_back({.name = "keyboard, E1h trapped", .trigger = {K::Key, 0xE1}, .handler = "keyboard_handler",
                 .before_chain_row = true, .before_chain_goal = 45, .stack_goal = HANDLER_STACK_GOAL});
    p.push_back({.name = "keyboard, chained (1Eh)", .trigger = {K::Key, 0x1E}, .handler = "keyboard_handler",
                 .before_chain_row = true, .before_chain_goal = 45, .stack_goal = HANDLER_STACK_GOAL});
    // Function 7 is past the last defined number, 6, so the list also covers a call with an
    // undefined function.
    for (uint16_t fn : {0, 1, 2, 3, 4, 5, 6, 7}) {
        HandlerPath s{.name = fmt("service function %u", fn), .trigger = {K::SoftInt, 0x61, fn},
                   .handler = "service_handler"};
        if (fn == 1) {
            s.instruction_goal = 45;
        }
        p.push_back(s);
    }
    // Function 3 under another INT 23h handler (a bare IRET): the stack the
    // service needs before that handler's own use.
    auto saved_break = std::make_shared<pcm::FarPtr>();
    // Both closures hold the same shared cell, so it outlives this function. Setup must run before
    // restore, which writes back whatever the cell holds.
    p.push_back({.name = "service function 3, INT 23h a bare IRET", .trigger = {K::SoftInt, 0x61, 3},
                 .handler = "service_handler",
                 .setup = [saved_break](Manager& k) {
                     *saved_break = k.m.vector(0x23);
                     k.m.set_vector(0x23, k.m.place_code({0xCF}));
                 },
                 .restore = [saved_break](Manager& k) { k.m.set_vector(0x23, *saved_break); }});
    // In the mouse driver's event mask bit 0 is motion, bits 1, 3 and 5 are presses and bits 2, 4
    // and 6 releases: 02h + 08h + 20h = 2Ah, 04h + 10h + 40h = 54h.
    for (const auto& [name, mask] : {std::pair{"mouse event, motion only (01h)", 0x01},
                                     std::pair{"mouse event, three presses (2Ah)", 0x2A},
                                     std::pair{"mouse event, three releases (54h)", 0x54}}) {
        // The two zeros fill byte and ax, which trace() does not read for a mouse trigger.
        p.push_back({.name = name, .trigger = {K::Mouse, 0, 0, uint16_t(mask), 100, 50},
                     .handler = "mouse_event_handler", .instruction_goal = 40});
    }
    p.push_back({.name = "break_handler (INT 23h)", .trigger = {K::SoftInt, 0x23, 0}, .handler = "break_handler",
                 .stack_goal = HANDLER_STACK_GOAL});
    p.push_back({.name = "print_screen_handler (INT 05h)", .trigger = {K::SoftInt, 0x05, 0},
                 .handler = "print_screen_handler", .stack_goal = HANDLER_STACK_GOAL});
    p.push_back({.name = "critical_error_handler (INT 24h)", .trigger = {K::SoftInt, 0x24, 0x0001},
                 .handler = "critical_error_handler", .stack_goal = HANDLER_STACK_GOAL});
    return p;
}

void path_rows(const HandlerPath& path, const PathFigures& f, Report& rep)
{
    // A trace problem adds a note but does not end the function: the rows are still made from the
    // figures in f.
    if (!f.problem.empty()) {
        rep.notes.push_back(f.name + ": trace problem: " + f.problem);
    }
    if (f.model_stack != f.stack_total) {
        rep.notes.push_back(fmt("%s: the model's Entry::handler_stack() gives %u bytes, the traced SP %u "
                                "(the processor's frame of an interrupt that the model delivers itself "
                                "is not seen by its write hook)",
                                f.name.c_str(), f.model_stack, f.stack_total));
    }
    // Only own instructions count against the goal: 40 own and 12 outside read "40 + 12 outside"
    // and meet a goal of 45.
    const uint64_t own = f.own_instructions();
    std::string value = std::to_string(own);
    if (f.outside) {
        value += fmt(" + %llu outside", static_cast<unsigned long long>(f.outside));
    }
    // publish() looks up the earlier value by this text, so a changed path name or suffix loses
    // its Previous entry.
    Row r{f.name + ": instructions", value, "", ""};
    if (path.instruction_goal) {
        r.goal = fmt("<= %llu", static_cast<unsigned long long>(*path.instruction_goal));
        r.verdict = verdict(own <= *path.instruction_goal);
    }
    rep.rows.push_back(r);
    // The acknowledged timer path asks for this row too; it appears only when instructions ran
    // outside the handler and before_chain is not negative.
    if (path.before_chain_row && f.outside && f.before_chain >= 0) {
        Row b{f.name + ": instructions before the previous handler", std::to_string(f.before_chain), "", ""};
        if (path.before_chain_goal) {
            b.goal = fmt("<= %lld", static_cast<long long>(*path.before_chain_goal));
            b.verdict = verdict(f.before_chain <= *path.before_chain_goal);
        }
        rep.rows.push_back(b);
    }
    // The goal is held against stack_own alone: 36 own and 44 in total meet a goal of 40.
    std::string sv = std::to_string(f.stack_own);
    if (f.stack_total != f.stack_own) {
        sv += fmt(" (%u with what it calls)", f.stack_total);
    }
    rep.rows.push_back({f.name + ": stack bytes beyond the processor's frame", sv,
                        path.stack_goal ? fmt("<= %u", *path.stack_goal) : "",
                        path.stack_goal ? verdict(f.stack_own <= *path.stack_goal) : ""});
}

}  // namespace bench
