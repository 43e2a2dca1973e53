"""DEMO.COM in mode 13h, driven through the emulator's keyboard and mouse.
Its S key saves the screen (DEMOnnnn.BMP) and the clocks of that frame
(DEMOnnnn.TXT); the checks read both: the KORVE marker stands where the
frame's count puts it and the BIOS marker where the BIOS ticks put it, at
several moments; the BIOS tick comes on every count that is a multiple of
11, frame by frame in the charts; the cross follows two mouse positions;
Pause holds both markers and the charts while the count runs on, and a key
lets them go; a second Pause and key go on from where the first left off;
Esc leaves text mode 03h and the manager as they were. The tear check
samples the emulator's own frames for 6 or 10 s: no marker split across
its rows, the mouse cross whole in each. Without the manager DEMO says so and ends with status 1. On DOSBox-X in
turbo mode, 5.6 minutes of running across the carry of the count's low
word keep every frame on time and the markers where the counts put them."""

import json
import os

from demoshot import BIOS_LANE_Y, GREEN, KORVE_LANE_Y, RED, Shot, bios_ms, korve_ms, lane_x, tear_report, ticks_of_ms
from expect import SysDump, vec
from groups.common import expect, expect_inside, printed, printed_name, printed_text, resident_range
from runner import errorlevel_lines

EMULATORS = ("dosbox", "dosboxx")

BIOS_CHAIN = 11        # the manager passes the counts that are multiples of 11 to the BIOS
# Mouse positions, as fractions of the screen. With the manager's ranges
# (0..200 on both axes, which DEMO sets back after the mode change) both
# emulators' drivers spread them over the whole screen in mode 13h.
MOUSE_STEPS = [(0.25, 0.3), (0.75, 0.8)]
MOUSE_RANGE = 200
MOUSE_SLACK = 3
SHOT_TRIES = 8         # shots until the mouse event has reached the block
TIMED_SECONDS = 3
MINUTES_SECONDS = 335   # past 65536 counts, 327.7 s

ABSENT_TEXT = "DEMO: KORVE is not resident. Start KORVE.COM first."


class Shots:
    """The S key and the files it leaves, numbered from 0."""

    def __init__(self, box):
        self.box = box
        self.next = 0

    def take(self) -> Shot:
        self.box.key("s")
        return self.load()

    def load(self) -> Shot:
        name = f"DEMO{self.next:04}"
        self.next += 1
        txt = self.box.wait_for(name + ".TXT", f"DEMO's screenshot {name}").decode("latin1")
        shot = Shot.load(self.box.read(name + ".BMP"), txt)
        expect(shot.report.get("image") == name + ".BMP", f"{name}.TXT names {shot.report.get('image')}")
        return shot


def markers(shot):
    return shot.marker_x(BIOS_LANE_Y, RED), shot.marker_x(KORVE_LANE_Y, GREEN)


def expect_markers_placed(shot, when):
    """The markers where the frame's clocks put them: the time each clock
    has run since the start, less the time paused, on a lap of 2 s."""
    r = shot.report
    want = lane_x(bios_ms(shot.bios_run())), lane_x(korve_ms(shot.korve_run()))
    got = markers(shot)
    expect(got == want, f"{when}: BIOS and KORVE markers at x {got}, want {want} for the counts "
                        f"({shot.bios_run()} BIOS ticks, {shot.korve_run()} counts run): {r}")
    # The two clocks read together: one BIOS tick on each multiple of 11.
    bios_seen = (r["bios_ticks"] - r["start_bios_ticks"]) % 0x1800B0
    from_count = r["tick_count"] // BIOS_CHAIN - r["start_tick_count"] // BIOS_CHAIN
    expect(bios_seen == from_count, f"{when}: {bios_seen} BIOS ticks from {r['start_tick_count']} to "
                                    f"{r['tick_count']} counts, want {from_count}, one a multiple of 11")


def expect_cross(shot, fx, fy, when):
    r = shot.report
    want = fx * MOUSE_RANGE, fy * MOUSE_RANGE
    expect(abs(r["mouse_x"] - want[0]) <= MOUSE_SLACK and abs(r["mouse_y"] - want[1]) <= MOUSE_SLACK,
           f"{when}: the block's mouse at ({r['mouse_x']}, {r['mouse_y']}), want about {want}")
    expect(shot.cross() == shot.expected_cross(),
           f"{when}: the cross is at {shot.cross()}, want {shot.expected_cross()} for the block's "
           f"({r['mouse_x']}, {r['mouse_y']})")


def expect_animation_follows_the_count(shots):
    """Shots in the order taken: from one to the next the time held never
    shrinks, and the animation (the counts run, not held) moves on by no
    more than the count did: a pause that forgot the ones before it would
    make the markers jump ahead."""
    for a, b in zip(shots, shots[1:]):
        counted = b.report["tick_count"] - a.report["tick_count"]
        ran = b.korve_run() - a.korve_run()
        expect(b.report["paused_ticks"] >= a.report["paused_ticks"] and 0 <= ran <= counted,
               f"from {a.report['image']} to {b.report['image']} the count went on {counted}, the animation "
               f"{ran} (held {a.report['paused_ticks']} then {b.report['paused_ticks']} counts)")


def mouse_shot(shots, fx, fy):
    """Moves the mouse and takes shots until one shows the block's position
    near it (the driver's event and the S key travel apart)."""
    shots.box.mouse_to(fx, fy)
    for _ in range(SHOT_TRIES):
        shot = shots.take()
        if abs(shot.report["mouse_x"] - fx * MOUSE_RANGE) <= MOUSE_SLACK:
            return shot
    return shot


def expect_chart_follows_the_counts(shot, when):
    """Every charted frame rebuilt back from the frame's own count: each
    KORVE bar is the milliseconds of a whole number of counts, and each BIOS
    bar is 54 ms (one BIOS tick) exactly where a multiple of 11 lies between
    the frame's count and the one before. Returns the counts between frames."""
    columns = shot.chart()
    expect(len(columns) >= 100, f"{when}: only {len(columns)} charted frames")
    expect(all(k is not None and b is not None for k, b in columns), f"{when}: a frame off the chart: {columns}")
    count = shot.report["tick_count"]
    intervals = []
    for i, (k, b) in enumerate(reversed(columns)):
        ticks = ticks_of_ms(k)
        expect(ticks is not None and ticks > 0, f"{when}: a KORVE bar of {k} ms is no whole number of counts")
        before = count - ticks
        bios = count // BIOS_CHAIN - before // BIOS_CHAIN
        expect(b == bios_ms(bios), f"{when}: frame {i} back (counts {before} to {count}) has a BIOS bar of "
                                   f"{b} ms, want {bios_ms(bios)} ({bios} BIOS ticks)")
        intervals.append(ticks)
        count = before
    return intervals


def check_demo(ctx):
    absent = printed_name(ctx, "ABSENT.TXT")
    lines = printed(ctx, "DEMO", absent, "ABSST.TXT", "A")
    lines += ["KORVE", "SYSDUMP BEFORE.TXT", "PUT STARTED.TXT go", "DEMO"] + errorlevel_lines("DEMOST.TXT", "B")
    lines += ["SYSDUMP AFTER.TXT", "KORVECHK"] + errorlevel_lines("CHKST.TXT", "C")
    lines += [f"DEMO /T {TIMED_SECONDS} /S"] + errorlevel_lines("TIMEDST.TXT", "D")
    programs = ["KORVE.COM", "DEMO.COM", "PUT.COM", "SYSDUMP.COM", "SCRDUMP.COM", "KORVECHK.COM"]
    box = ctx.run(programs, bound=120.0, input=True)
    box.batch(lines)
    with box.start():
        shots = Shots(box)
        box.wait_for("STARTED.TXT", "DEMO about to start")
        shots.take()   # in mode 13h now: mouse events from here on are in its units

        moments = []
        for fx, fy in MOUSE_STEPS:
            shot = mouse_shot(shots, fx, fy)
            when = f"mouse at ({fx}, {fy}) of the screen"
            expect_cross(shot, fx, fy, when)
            expect_markers_placed(shot, when)
            moments.append(shot)
        expect(moments[1].korve_run() > moments[0].korve_run(), "the count did not move between two shots")

        box.key("Pause")
        held = [shots.take(), shots.take()]
        for i, shot in enumerate(held):
            expect(shot.report["paused"] == 1 and shot.pause_banner() > 0,
                   f"paused shot {i}: paused {shot.report['paused']}, pause banner pixels {shot.pause_banner()}")
            expect_markers_placed(shot, f"paused shot {i}")
        expect(held[1].report["tick_count"] > held[0].report["tick_count"],
               f"the count stood still while paused: {held[0].report['tick_count']}")
        expect(markers(held[0]) == markers(held[1]) and held[0].korve_run() == held[1].korve_run()
               and held[0].chart() == held[1].chart(),
               f"the markers or the charts moved while paused: {markers(held[0])} then {markers(held[1])}")

        box.key("k")
        going = shots.take()
        expect(going.report["paused"] == 0 and going.pause_banner() == 0,
               f"after a key: paused {going.report['paused']}, pause banner pixels {going.pause_banner()}")
        expect_markers_placed(going, "after the key")
        expect(going.korve_run() > held[1].korve_run()
               and going.report["paused_ticks"] >= held[1].report["tick_count"] - held[0].report["tick_count"],
               f"after the key the animation ran {going.korve_run()} counts (held at {held[1].korve_run()}), "
               f"paused {going.report['paused_ticks']}")

        # A second pause adds to the first: Pause, a key, and the animation
        # goes on from where it was held, never ahead of it.
        box.key("Pause")
        held_again = shots.take()
        box.key("k")
        going_again = shots.take()
        expect(held_again.report["paused"] == 1 and going_again.report["paused"] == 0,
               f"the second Pause and key: paused {held_again.report['paused']}, then {going_again.report['paused']}")
        expect_markers_placed(going_again, "after the second pause")
        expect_animation_follows_the_count(moments + held + [going, held_again, going_again])

        box.key("Escape")
        timed = shots.load()   # the timed run's last frame
        box.finish()
        status = {n: box.text(n) for n in ("ABSST.TXT", "DEMOST.TXT", "CHKST.TXT", "TIMEDST.TXT")}
        said = printed_text(box, absent)
        before, after = SysDump(box.text("BEFORE.TXT")), SysDump(box.text("AFTER.TXT"))

    expect(said.strip().splitlines()[-1:] == [ABSENT_TEXT] and status["ABSST.TXT"] == "1",
           f"DEMO without the manager said {said!r}, status {status['ABSST.TXT']}")
    expect(status["DEMOST.TXT"] == "0" and status["TIMEDST.TXT"] == "0",
           f"DEMO's exit status: {status['DEMOST.TXT']} after Esc, {status['TIMEDST.TXT']} timed")
    # Esc: text mode 03h, the manager as it was (its vectors, its block, counting at its rate).
    expect(after.video_mode == 3, f"after DEMO the video mode is {after.video_mode}, want 03h")
    lo, hi = resident_range(after)
    for n in (0x08, 0x09, 0x61):
        expect(after.vectors[n] == before.vectors[n], f"INT {n:02X}h after DEMO: {vec(after.vectors[n])}, "
                                                      f"was {vec(before.vectors[n])}")
        expect_inside(after.vectors[n], lo, hi, f"INT {n:02X}h after DEMO")
    expect(after.blocks == before.blocks, f"the memory chain after DEMO: {after.blocks}, was {before.blocks}")
    expect(status["CHKST.TXT"] == "0", f"KORVECHK after DEMO ended with {status['CHKST.TXT']}")

    # The timed run's last frame: the markers and every frame of the charts.
    expect(timed.report["paused"] == 0 and korve_ms(timed.korve_run()) >= TIMED_SECONDS * 1000,
           f"the timed run's last frame: {timed.report}")
    expect_markers_placed(timed, "the timed run's last frame")
    intervals = expect_chart_follows_the_counts(timed, "the timed run's charts")
    steps = sorted(set(intervals))
    r = timed.report
    expect(r["frames_late"] == 0, f"the timed run had {r['frames_late']} frames late (the retrace wait costs "
                                  f"up to {r['retrace_wait_us_max']} us, a frame drawn by {r['frame_drawn_us_max']} us)")
    ctx.note(f"DEMO's stamps: phase {'known' if r['phase_known'] else 'not known (whole ticks)'}, last interval "
             f"{r['interval_us']} us, jitter {r['jitter_us']} us; the retrace wait up to {r['retrace_wait_us_max']} us, "
             f"{r['retrace_wait_us_total'] // max(r['frames'], 1)} us a frame on average, "
             f"{r['retrace_waits']} of {r['frames']} frames waited; each frame drawn within "
             f"{r['frame_drawn_us_max']} us of its start; {r['frames_late']} late")
    ctx.note(f"DEMO {len(open(ctx.dos + '/DEMO.COM', 'rb').read())} bytes; {timed.report['fps']} frames a second; "
             f"counts between the last {len(intervals)} frames: "
             + ", ".join(f"{t} x{intervals.count(t)}" for t in steps)
             + f"; markers at the shots: {[markers(s) for s in moments + held + [going, timed]]}")


def check_minutes(ctx):
    with ctx.batch(["KORVE.COM", "DEMO.COM", "PUT.COM"], ["KORVE", f"DEMO /T {MINUTES_SECONDS} /S"]
                   + errorlevel_lines("TIMEDST.TXT", "A"), bound=240.0, turbo=True) as box:
        shot = Shot.load(box.read("DEMO0000.BMP"), box.text("DEMO0000.TXT"))
        status = box.text("TIMEDST.TXT")
    r = shot.report
    expect(status == "0" and r["tick_count"] > 0x10000, f"DEMO /T {MINUTES_SECONDS} /S: status {status}, {r}")
    expect_markers_placed(shot, f"after {MINUTES_SECONDS} s")
    expect_chart_follows_the_counts(shot, f"the charts after {MINUTES_SECONDS} s")
    # One frame every 3 counts from the start to the last: none late, none lost.
    on_time = (r["tick_count"] - r["start_tick_count"]) // 3 + 1
    expect(r["frames"] == on_time, f"{r['frames']} frames in {r['tick_count'] - r['start_tick_count']} counts, "
                                   f"want {on_time}")
    ctx.note(f"{r['frames']} frames in {MINUTES_SECONDS} s, {r['fps']} a second, to tick_count {r['tick_count']}; "
             f"the retrace wait up to {r['retrace_wait_us_max']} us, "
             f"{r['retrace_wait_us_total'] // r['frames']} us a frame on average; frames drawn within "
             f"{r['frame_drawn_us_max']} us of their start")


# Seconds of sampling: DOSBox 0.74 gives about 24 captures a second,
# DOSBox-X's bridge about 150 screenshots.
TEAR_SECONDS = {"dosbox": 10, "dosboxx": 6}
TEAR_MOUSE = (0.62, 0.12)   # the cross near the lanes, where a torn frame shows most


def check_tearing(ctx):
    """The emulator's own frames, sampled for several seconds while DEMO
    runs: no frame shows a marker split across its rows (drawn half at the
    old place, half at the new) or the mouse cross missing or in part."""
    programs = ["KORVE.COM", "DEMO.COM", "PUT.COM"]
    box = ctx.run(programs, bound=90.0, input=True)
    box.batch(["KORVE", "PUT STARTED.TXT go", "DEMO"])
    with box.start():
        shots = Shots(box)
        box.wait_for("STARTED.TXT", "DEMO about to start")
        shots.take()   # in mode 13h now
        box.mouse_to(*TEAR_MOUSE)
        shots.take()
        frames = os.path.join(box.root, "frames.jsonl")
        seconds = TEAR_SECONDS[box.name]
        box.demo_frames(seconds, frames)
        box.key("Escape")
        box.finish()
        with open(frames) as f:
            summaries = [json.loads(line) for line in f]
    count, distinct, bad = tear_report(summaries)
    expect(distinct >= 20, f"only {distinct} different frames in {count} samples over {seconds} s")
    expect(not bad, f"{len(bad)} of {count} frames torn, the first: " + "; ".join(
        f"frame {i}: {', '.join(p)}" for i, p in bad[:3]))
    ctx.note(f"tear check: {count} frames sampled over {seconds} s, {distinct} different, none torn")


CHECKS = {"dosbox": [check_demo, check_tearing], "dosboxx": [check_demo, check_tearing, check_minutes]}
