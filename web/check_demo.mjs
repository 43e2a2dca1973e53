// The demo on the page, for check_page.mjs: the Monitor and Demo buttons,
// and DEMO as it runs in the monitor's place. DEMO is read two ways: its
// frame (mode 13h's 320x200, through the command interface's screenshot),
// coarsely, for what a visitor sees: the red marker in the upper lane, the
// green one in the lower, the charts' columns, the pause banner; and the
// screenshots DEMO saves itself on C: when S is pressed (DEMOnnnn.BMP and
// .TXT), exactly, by demo_check.py with the end-to-end checks' expectations
// (the markers where the frame's clocks put them, the charted frames rebuilt
// from the counts, the cross where the block's mouse puts it).

import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { demoFrameSummary } from "../e2e/demo_frames.mjs";
import { expect, until } from "./page_pc.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));

// The status line while each program runs, and at the prompt.
export const RUNNING = {
    KORVEMON: "running the monitor (KORVEMON)",
    DEMO: "running the demo (DEMO)",
    DOSBOX: "at the DOS prompt",
};

// DEMO's screen: the lanes' top rows, the charts' rows, the pause banner's
// text row (kit/demo.c's layout; demoshot.py has it too, for the shots).
const FRAME = {
    width: 320, height: 200, markerH: 12, trackX: 48,
    biosLane: 2, korveLane: 18,
    korveChart: [52, 107], biosChart: [124, 179],
    pauseRow: [192, 199],
};
const BMP_SIZE = 54 + 1024 + 320 * 200;
const CHARTED = 120;         // frames on the chart before the first shot: demo_check.py rebuilds 100 or more
const MOUSE_STEPS = [[0.25, 0.3], [0.75, 0.8]];
const MOUSE_RANGE = 200;     // in mode 13h the driver spreads the manager's 0..200 over the whole screen
const MOUSE_SLACK = 3;
const HELD_TICKS = 60;       // counts the demo must stay held for, read from its shots
const TEAR_MS = 6000;        // the tear check samples the emulator's frames this long
const TEAR_DISTINCT = 20;    // and must see at least this many different frames

// What the frame shows, or its size alone when it is not mode 13h's.
export async function demoFrame(page) {
    return page.evaluate(async (f) => {
        const { width, height, data } = await window.korvePage.ci.screenshot();
        if (width !== f.width || height !== f.height) {
            return { width, height };
        }
        const kind = (x, y) => {
            const p = (y * width + x) * 4;
            const [r, g, b] = [data[p], data[p + 1], data[p + 2]];
            if (r > 200 && g < 128 && b < 128) {
                return "red";
            }
            if (g > 200 && r < 128 && b < 128) {
                return "green";
            }
            return r > 200 && b > 200 && g < 128 ? "magenta" : "";
        };
        // The left edge of the block of a colour that fills most of a lane's
        // rows, on the track (the lane's name is in its colour too).
        const marker = (top, colour) => {
            for (let x = f.trackX; x < width; ++x) {
                let n = 0;
                for (let y = top; y < top + f.markerH; ++y) {
                    n += kind(x, y) === colour;
                }
                if (n >= f.markerH / 2) {
                    return x;
                }
            }
            return null;
        };
        const columns = ([top, bottom], colour) => {
            let n = 0;
            for (let x = 0; x < width; ++x) {
                let any = false;
                for (let y = top; y <= bottom && !any; ++y) {
                    any = kind(x, y) === colour;
                }
                n += any;
            }
            return n;
        };
        return {
            width, height,
            bios: marker(f.biosLane, "red"),
            korve: marker(f.korveLane, "green"),
            korveChart: columns(f.korveChart, "green"),
            biosChart: columns(f.biosChart, "red"),
            pauseBanner: columns(f.pauseRow, "magenta"),
        };
    }, FRAME);
}

// The status line and the two buttons as the page shows them.
export async function programShown(page) {
    return page.evaluate(() => {
        const el = document.getElementById("status");
        const button = (id) => {
            const b = document.getElementById(id);
            return { pressed: b.getAttribute("aria-pressed") === "true", disabled: b.disabled };
        };
        return { state: el.dataset.state, text: el.textContent, program: el.dataset.program,
                 monitor: button("monitor-button"), demo: button("demo-button") };
    });
}

// The page says `name` runs (DOSBOX: the prompt), its button pressed, and
// the emulator says so too.
export async function shows(page, machine, name) {
    const shown = await until(`the status line to say ${JSON.stringify(RUNNING[name])}`, async () => {
        const s = await programShown(page);
        return s.text === RUNNING[name] && !s.monitor.disabled && !s.demo.disabled ? s : null;
    });
    expect(shown.state === "running" && shown.program === name, `the status: ${JSON.stringify(shown)}`);
    expect(shown.monitor.pressed === (name === "KORVEMON") && shown.demo.pressed === (name === "DEMO"),
           `with ${name} running the buttons show ${JSON.stringify(shown)}`);
    const running = await machine.program();
    expect(running === name, `the status line says ${JSON.stringify(shown.text)} while ${running} runs`);
}

// The demo's frame, once it shows both markers and `charted` columns on
// its KORVE chart.
export async function demoRunning(page, charted) {
    return until(`DEMO's frame with both markers and ${charted} charted frames`, async () => {
        const f = await demoFrame(page);
        return f.bios !== null && f.korve !== null && f.korveChart >= charted && f.biosChart > 0 ? f : null;
    });
}

// DEMO's own screenshots: S, then DEMOnnnn.BMP and .TXT read from C: once
// the text is there (DEMO writes it after the image is closed), kept in
// `out` and checked by demo_check.py; each shot as it describes it.
export class DemoShots {
    constructor(page, machine, out) {
        this.page = page;
        this.machine = machine;
        this.out = out;
        this.next = 0;
        this.taken = [];
        fs.mkdirSync(out, { recursive: true });
        for (const name of fs.readdirSync(out)) {
            fs.rmSync(path.join(out, name));
        }
    }

    async take() {
        const name = `DEMO${String(this.next).padStart(4, "0")}`;
        this.next += 1;
        await this.page.keyboard.press("KeyS");
        const size = await until(`DEMO's ${name}.TXT on C:`, async () => (await this.machine.files())[`${name}.TXT`] || null);
        const txt = await this.machine.read(`${name}.TXT`, size);
        const bmp = await this.machine.read(`${name}.BMP`, BMP_SIZE);
        fs.writeFileSync(path.join(this.out, `${name}.TXT`), txt);
        fs.writeFileSync(path.join(this.out, `${name}.BMP`), bmp);
        const r = spawnSync("python3", [path.join(HERE, "demo_check.py"), this.out, name], { encoding: "utf8", timeout: 30000 });
        expect(r.status === 0, `DEMO's screenshot ${name}: ${r.stdout}${r.stderr}${r.error ?? ""}`);
        const shot = JSON.parse(r.stdout);
        this.taken.push(name);
        return shot;
    }
}

// Demo from the monitor: one press of Demo; DEMO runs in mode 13h, its
// markers where its clocks put them, its chart frame by frame, on the count
// that the monitor showed running, and moving.
export async function checkDemoStarts(page, machine, shots, monitorTicks) {
    await page.locator("#demo-button").click();
    await shows(page, machine, "DEMO");
    const frame = await demoRunning(page, CHARTED);
    const shot = await shots.take();
    const r = shot.report;
    expect(r.paused === 0 && shot.pause_banner === 0 && shot.intervals !== null,
           `the first shot: paused ${r.paused}, pause banner ${shot.pause_banner} pixels, charted ${shot.chart.length}`);
    expect(r.start_tick_count > monitorTicks,
           `DEMO started at tick_count ${r.start_tick_count}, not after the monitor's ${monitorTicks}: the manager's count did not run on`);
    const moved = await until("DEMO's KORVE marker to move", async () => {
        const f = await demoFrame(page);
        return f.korve !== null && f.korve !== frame.korve ? f : null;
    });
    return { frame, moved: moved.korve, markers: shot.markers, intervals: shot.intervals, tick_count: r.tick_count };
}

// The cross follows the mouse: the block's position near the pointer's
// fraction of 200, the cross where the block puts it (demo_check.py). A
// mouse event and the S key travel apart, so shots are taken until the
// block has the new position.
export async function checkDemoMouse(machine, shots) {
    const seen = [];
    for (const [fx, fy] of MOUSE_STEPS) {
        const want = [fx * MOUSE_RANGE, fy * MOUSE_RANGE];
        await machine.moveMouse(fx, fy);
        const shot = await until(`the block's mouse at ${want} (+-${MOUSE_SLACK})`, async () => {
            const s = await shots.take();
            const { mouse_x: x, mouse_y: y } = s.report;
            return Math.abs(x - want[0]) <= MOUSE_SLACK && Math.abs(y - want[1]) <= MOUSE_SLACK ? s : null;
        });
        seen.push({ mouse: [shot.report.mouse_x, shot.report.mouse_y], cross: shot.cross });
    }
    return seen;
}

// The Pause button holds the demo: its banner shows, and shot after shot
// the markers, the charts and the animation's time stand while the count
// runs on; a key lets it go on.
export async function checkDemoPause(page, shots, control) {
    await control.down();
    await control.up();
    await until("DEMO's pause banner", async () => (await demoFrame(page)).pauseBanner > 0);
    const first = await shots.take();
    const held = [first];
    const same = (s) => s.report.paused === 1 && s.pause_banner > 0 && s.korve_run === first.korve_run
        && JSON.stringify([s.markers, s.chart]) === JSON.stringify([first.markers, first.chart]);
    expect(same(first), `after ${control.name} DEMO's shot shows paused ${first.report.paused}, banner ${first.pause_banner}`);
    const last = await until(`DEMO held for ${HELD_TICKS} counts`, async () => {
        const s = await shots.take();
        held.push(s);
        expect(same(s), `DEMO moved while held: ${first.name} ${JSON.stringify(first.markers)} run ${first.korve_run}, `
                        + `${s.name} ${JSON.stringify(s.markers)} run ${s.korve_run}, paused ${s.report.paused}`);
        return s.report.tick_count >= first.report.tick_count + HELD_TICKS ? s : null;
    });
    await page.keyboard.press("KeyK");
    await until("DEMO's pause banner to go", async () => (await demoFrame(page)).pauseBanner === 0);
    const going = await shots.take();
    const paused = last.report.tick_count - first.report.tick_count;
    expect(going.report.paused === 0 && going.korve_run > first.korve_run && going.report.paused_ticks >= paused,
           `after a key DEMO ran ${going.korve_run} counts (held at ${first.korve_run}), paused ${going.report.paused_ticks} of at least ${paused}`);
    return { held: [first.report.tick_count, last.report.tick_count], shots: held.length, markers: first.markers, going: going.markers };
}

// The tear check: the emulator's frames, as the page shows them, sampled
// back to back for TEAR_MS, each reduced in the page to what the check
// needs (e2e/demo_frames.mjs) and judged by demo_check.py --frames: no
// marker split across its rows, the mouse cross whole in every frame.
export async function checkDemoFrames(page, out) {
    const frames = await page.evaluate(async ([source, ms]) => {
        const summary = new Function(`return (${source})`)();
        const kept = [];
        const end = performance.now() + ms;
        while (performance.now() < end) {
            const { width, height, data } = await window.korvePage.ci.screenshot();
            kept.push(JSON.stringify(summary(data, width, height)));
            await new Promise((r) => setTimeout(r, 2));
        }
        return kept;
    }, [demoFrameSummary.toString(), TEAR_MS]);
    const file = path.join(out, "demo-frames.jsonl");
    fs.writeFileSync(file, frames.join("\n") + "\n");
    const r = spawnSync("python3", [path.join(HERE, "demo_check.py"), "--frames", file], { encoding: "utf8", timeout: 60000 });
    expect(r.status === 0 || r.status === 1, `demo_check.py --frames: ${r.stdout}${r.stderr}${r.error ?? ""}`);
    const seen = JSON.parse(r.stdout);
    expect(seen.torn.length === 0, `${seen.torn.length} of ${seen.frames} frames of DEMO torn, the first: ${JSON.stringify(seen.torn.slice(0, 3))}`);
    expect(seen.distinct >= TEAR_DISTINCT, `only ${seen.distinct} different frames of DEMO in ${seen.frames} samples`);
    return { frames: seen.frames, distinct: seen.distinct, torn: 0 };
}
