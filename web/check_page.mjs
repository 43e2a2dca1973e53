// The page in a real browser: Debian's chromium, driven headless by
// playwright-core (the system browser; nothing downloads one), loads the
// built page from a server on 127.0.0.1 and checks what a person there sees.
//
//     node check_page.mjs --site build/site --dos build/dos --out build/web-check
//                         [--browser /usr/bin/chromium]
//
// Everything is read from the emulated PC, through the emulator's command
// interface (files on C:, the frame) that the page keeps from js-dos, and
// from the page as the browser lays it out:
//   - the status line: what runs ("running the monitor (KORVEMON)" once the
//     start batch has reached it, "at the DOS prompt" after Esc), with the
//     button of the program that runs pressed; "error: ..." with the 404
//     when the bundle or the emulator's wasm is not found (each in a page
//     of its own, the file answered 404 by the browser);
//   - the installer's screen, which the start batch dumps to BANNER.SCR and
//     the page reads from C: and shows beside the monitor: the dump against
//     the first start's texts (banner_check.py), the page's text against
//     the dump;
//   - at the DOS prompt after Esc, a line typed with browser key events,
//     echoed and dumped by SCRDUMP: it must come back exactly, and its cells
//     give the glyph of each character, by which the monitor's screen is read
//     from the frame from then on;
//   - the monitor started again: its rate (tick_count against timer channel
//     2, emulated time) within 0.05 of 200.03 counts a second in every
//     reading, tick_count against the BIOS ticks at 11 a tick;
//   - Ctrl+Pause: the pause flag stays 0 while the machine runs on;
//   - the browser's Pause key, held, raising the pause line (red) with the
//     machine running on; Shift, Ctrl, Alt and the lock keys leaving it up,
//     each key the page says types clearing it; the key's release raising
//     it again; then the page's Pause button, held and released, the same;
//   - after a click of the Pause button, the page at 390x844, 1400x820 and
//     1920x1080 (a screenshot of each, page-WxH.png): the whole DOS screen
//     in the window, at 1 and 2 times 640x400 in the two large ones and
//     fitted to the width in the phone's, no sideways scrolling, the page's
//     background under the whole window;
//   - mouse motion to places inside the manager's 0..200 ranges and beyond
//     them (x stays at 200 from a third of the way across), the left and
//     right buttons;
//   - the Full screen button: the screen and its bar fill the window, at a
//     whole-number scale, and the button brings the page back;
//   - the demo (check_demo.mjs): one press of Demo runs DEMO in mode 13h in
//     the monitor's place, on the manager's count that runs on: its frame
//     shows both markers, moving, and the charts; its own screenshots (its
//     S key) have both markers where their clocks put them and every
//     charted frame rebuilt from the counts (demo_check.py); the cross
//     follows two mouse positions; the page's Pause button holds it while
//     the count runs on, and a key lets it go on; one press of Monitor
//     brings the monitor back, its count past the demo's and running on at
//     its rate; Esc in the demo brings the monitor back too; from the DOS
//     prompt, with half a line typed, Demo runs the demo. A screenshot of
//     the page with the demo is kept (demo-1400x820.png);
//   - the page's links to the reference and the README;
//   - every request the page made went to the page's own server, blob: or
//     data:.
// page_pc.mjs reaches the emulated PC; this file holds what is expected of
// it. Every wait is bounded and polls the emulated machine's state. A
// screenshot of the page is always kept in the output folder (page.png), and one of the
// failure with the output of a failed run (failure.png).

import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import { DemoShots, checkDemoFrames, checkDemoMouse, checkDemoPause, checkDemoStarts, demoFrame, demoRunning, shows } from "./check_demo.mjs";
import { Failure, Machine, WAIT_MS, expect, screenText, until } from "./page_pc.mjs";
import { serve } from "./serve.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const RUN_BOUND_MS = 240000;  // the whole check

const RATE = 1193182 / 5965;  // counts per second at the manager's divisor: 200.0305
// The monitor showed 200.02 and 200.03 (two decimals, cut) in every reading
// of 15 runs, 9 of them beside the whole suite at -j8: 0.03 leaves a whole
// step below the lowest seen, and still fails a divisor one off (5966 shows
// 199.99) as well as 5990 (199.19).
const RATE_TOLERANCE = 0.03;
const COUNTS_PER_BIOS_TICK = 11;
const MONITOR_SPAN = 800;     // counts (4 emulated seconds) the rate is watched for
const MOUSE_RANGE_MAX = 200;  // the ranges the manager sets, in both directions
const STILL_TICKS = 100;      // counts (0.5 s) a state must hold to count as held

// Keys the page says leave the pause flag up (they put nothing in the BIOS
// keyboard buffer), and keys it says clear it. The lock keys go twice, so
// they end as they began.
const KEYS_THAT_KEEP = ["Shift", "Control", "Alt", "CapsLock", "CapsLock", "NumLock", "NumLock", "ScrollLock", "ScrollLock"];
const KEYS_THAT_CLEAR = ["KeyA", "Digit1", "Space", "Enter", "ArrowUp", "F1"];

// The windows the layout is checked in, and the screen's scale in each
// (null: fitted to the window's width, less than 1).
const VIEWS = [
    { width: 390, height: 844, scale: null },
    { width: 1400, height: 820, scale: 1 },
    { width: 1920, height: 1080, scale: 2 },
];
const MAIN_VIEW = VIEWS[1];
const DOS_WIDTH = 640;
const DOS_HEIGHT = 400;

// The typed line: every character the monitor's values use, and more.
const CALIBRATION = "0123456789.:()_-abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ";

function args(argv) {
    const out = { browser: process.env.KORVE_CHROMIUM || "/usr/bin/chromium" };
    for (let i = 0; i < argv.length; i += 2) {
        const key = argv[i].replace(/^--/, "");
        if (!["site", "dos", "out", "browser"].includes(key) || argv[i + 1] === undefined) {
            throw new Failure(`usage: check_page.mjs --site DIR --dos DIR --out DIR [--browser PATH] (at ${argv[i]})`);
        }
        out[key] = argv[i + 1];
    }
    for (const key of ["site", "dos", "out"]) {
        expect(out[key], `--${key} is missing`);
    }
    expect(fs.existsSync(out.browser), `no browser at ${out.browser} (Debian's chromium: scripts/setup.sh installs it)`);
    expect(fs.existsSync(path.join(out.site, "korve.jsdos")),
           `no page built in ${out.site} (the build's target web, once scripts/setup.sh has installed js-dos)`);
    return out;
}

// ---- the monitor's screen ----

const VALUE_COL = 24;

// The monitor's values, or null while its screen is not (yet, or not
// wholly) the monitor's: a frame can catch it half-way through a row.
function parseMonitor(screen) {
    const { rows } = screen;
    if (!rows[0].startsWith(" KORVE monitor")) {
        return null;
    }
    const value = (label) => {
        const r = rows.findIndex((row) => row.startsWith("  " + label + " "));
        return r < 0 ? null : { text: rows[r].slice(VALUE_COL).trimEnd(), row: r };
    };
    const ticks = /^(\d+)  \(([0-9A-F]{8})h\)$/.exec(value("tick_count")?.text ?? "");
    const rate = /^(\d+\.\d\d|measuring)$/.exec(value("counts per second")?.text.split("  ")[0] ?? "");
    const bios = /^(\d+)$/.exec(value("BIOS ticks (006Ch)")?.text ?? "");
    const ratio = /^(\d+\.\d\d|measuring)$/.exec(value("counts per BIOS tick")?.text.split("  ")[0] ?? "");
    const mouse = /^x (\d+)   y (\d+)$/.exec(value("mouse position")?.text ?? "");
    const buttons = /^left (DOWN|up)\s+middle (DOWN|up)\s+right (DOWN|up)$/.exec(value("mouse buttons")?.text ?? "");
    const pauseRow = value("pause flag");
    const pause = /^(0|1  Pause was pressed: a key that types clears it)$/.exec(pauseRow?.text ?? "");
    if (!ticks || !rate || !bios || !ratio || !mouse || !buttons || !pause) {
        return null;
    }
    const count = Number(ticks[1]);
    if (count !== parseInt(ticks[2], 16)) {
        return null;  // decimal and hexadecimal drawn at different counts
    }
    return {
        ticks: count,
        rate: rate[1] === "measuring" ? null : Number(rate[1]),
        bios: Number(bios[1]),
        ratio: ratio[1] === "measuring" ? null : Number(ratio[1]),
        x: Number(mouse[1]),
        y: Number(mouse[2]),
        left: buttons[1] === "DOWN",
        middle: buttons[2] === "DOWN",
        right: buttons[3] === "DOWN",
        pause: pause[1] === "0" ? 0 : 1,
        pauseBack: screen.backs[pauseRow.row][VALUE_COL],
    };
}

async function monitor(machine, what, test = () => true) {
    return until(`the monitor to show ${what}`, async () => {
        const m = parseMonitor(await machine.screen());
        return m !== null && test(m) ? m : null;
    });
}

// A state of the monitor held: every reading for `ticks` counts passes
// `test` (the first that fails, fails the check).
async function held(machine, what, ticks, test) {
    const first = await monitor(machine, what);
    expect(test(first), `${what}: not so at tick_count ${first.ticks}`);
    return until(`${what} for ${ticks} counts`, async () => {
        const m = parseMonitor(await machine.screen());
        if (m === null) {
            return null;
        }
        expect(test(m), `${what}: no longer so at tick_count ${m.ticks} (from ${first.ticks})`);
        return m.ticks >= first.ticks + ticks ? m : null;
    });
}

// ---- the checks ----

// From loading to the start batch's programs to the monitor, never an error.
async function checkStatus(page, machine) {
    const seen = new Set();
    await until("the status line to say the monitor runs", () => page.evaluate(() => {
        const el = document.getElementById("status");
        return [el.dataset.state, el.textContent];
    }).then(([state, text]) => {
        seen.add(`${state}: ${text}`);
        expect(state !== "error", `the status line says ${text}`);
        return text === "running the monitor (KORVEMON)";
    }));
    await shows(page, machine, "KORVEMON");
    return [...seen];
}

// A page of its own, whose browser answers 404 for one file: the status
// line must name the error, and never say running.
async function checkErrorStatus(browser, url, file) {
    const context = await browser.newContext({ viewport: { width: MAIN_VIEW.width, height: MAIN_VIEW.height } });
    try {
        await context.route(`${url}${file}`, (route) => route.fulfill({ status: 404, contentType: "text/plain", body: "not found\n" }));
        const page = await context.newPage();
        page.on("pageerror", () => {});
        await page.goto(url, { timeout: WAIT_MS });
        const seen = [];
        const shown = await until(`the status line to report that ${file} is missing`, () => page.evaluate(() => {
            const el = document.getElementById("status");
            return [el.dataset.state, el.textContent];
        }).then(([state, text]) => {
            seen.push(state);
            return state === "error" ? text : null;
        }), 30000);
        expect(!seen.includes("running"), `with ${file} missing the status line said running`);
        expect(/^error: .*404/.test(shown), `with ${file} missing the status line says ${JSON.stringify(shown)}`);
        return shown;
    } finally {
        await context.close();
    }
}

function checkBanner(dump, out, dos) {
    const file = path.join(out, "BANNER.SCR");
    fs.writeFileSync(file, dump);
    const r = spawnSync("python3", [path.join(HERE, "banner_check.py"), file, path.join(dos, "KORVE.COM")],
                        { encoding: "utf8", timeout: 30000 });
    expect(r.status === 0, `the banner: ${r.stdout}${r.stderr}${r.error ?? ""}`);
}

// The page shows the same screen, row for row, beside the monitor.
async function checkInstallerScreen(page, dump) {
    const rows = screenText(dump);
    while (rows.length > 0 && rows[rows.length - 1] === "") {
        rows.pop();
    }
    const want = rows.join("\n");
    const shown = await until("the page to show the installer's screen", () => page.evaluate(() => {
        const text = document.getElementById("installer-screen").textContent;
        return text.startsWith("(") ? null : text;
    }));
    expect(shown === want, `the page shows the installer's screen as\n${shown}\nnot\n${want}`);
}

// At the DOS prompt: a line typed in the browser comes back exactly, and its
// cells teach the glyphs.
async function checkTyping(machine) {
    // The prompt alone on a cleared screen: "C:\>" (and the cursor).
    await until("the DOS prompt", async () => [4, 5].includes(await machine.inked()));
    const before = await machine.inked();
    await machine.typeCommand(`ECHO ${CALIBRATION}`);
    const echoed = before + 2 * CALIBRATION.replace(/ /g, "").length + 4 + 4;
    await until("the echoed line and the next prompt", async () => (await machine.inked()) >= echoed);
    await machine.typeCommand("SCRDUMP TYPED.SCR");
    const dump = await machine.read("TYPED.SCR", 4002);
    const rows = screenText(dump);
    expect(rows.includes(CALIBRATION),
           `the line typed in the browser did not come back from ECHO:\n${rows.filter((r) => r).join("\n")}`);
    // The rows above the dump's cursor stay as they are while the prompt
    // comes back below them.
    const frame = await machine.cells();
    machine.learnGlyphs(frame, dump, dump[4001]);
    const missing = [...new Set(CALIBRATION.replace(/ /g, ""))].filter((ch) => ![...machine.glyphs.values()].includes(ch));
    expect(missing.length === 0, `no glyph learnt for ${JSON.stringify(missing.join(""))}`);
}

async function checkRate(machine) {
    const first = await monitor(machine, "a rate", (m) => m.rate !== null && m.ratio !== null);
    const seen = [first];
    const last = await until(`tick_count to pass ${first.ticks + MONITOR_SPAN}`, async () => {
        const m = parseMonitor(await machine.screen());
        if (m === null) {
            return null;
        }
        seen.push(m);
        return m.ticks >= first.ticks + MONITOR_SPAN ? m : null;
    });
    const rates = seen.map((m) => m.rate);
    const bad = rates.filter((r) => r === null || Math.abs(r - RATE) > RATE_TOLERANCE);
    expect(bad.length === 0, `counts per second shown: ${[...new Set(rates)].join(", ")}; want ${RATE.toFixed(4)} +- ${RATE_TOLERANCE}`);
    const ratios = seen.map((m) => m.ratio);
    expect(ratios.every((r) => Math.abs(r - COUNTS_PER_BIOS_TICK) <= 0.05),
           `counts per BIOS tick shown: ${[...new Set(ratios)].join(", ")}`);
    const risen = seen.every((m, i) => i === 0 || m.ticks >= seen[i - 1].ticks);
    expect(risen, `tick_count went back: ${seen.map((m) => m.ticks).join(" ")}`);
    const dt = last.ticks - first.ticks;
    const db = last.bios - first.bios;
    expect(Math.abs(dt - COUNTS_PER_BIOS_TICK * db) <= COUNTS_PER_BIOS_TICK,
           `tick_count rose by ${dt} while the BIOS ticks rose by ${db}`);
    return { rates: [...new Set(rates)], dt, db, reads: seen.length };
}

// Ctrl+Pause (Ctrl-Break) reaches the manager as no Pause: the flag stays 0
// while the machine runs on.
async function checkCtrlPause(page, machine) {
    await monitor(machine, "the pause flag 0", (m) => m.pause === 0);
    await page.keyboard.down("Control");
    await page.keyboard.press("Pause");
    await page.keyboard.up("Control");
    const m = await held(machine, "the pause flag 0 after Ctrl+Pause", 2 * STILL_TICKS, (s) => s.pause === 0);
    return { ticks: m.ticks };
}

// The flag raised by a press of `control` (the key or the button), with the
// machine running on; the keys the page says keep it leave it up, each key
// it says types clears it; the release raises it again.
async function checkPauseControl(page, machine, control) {
    const before = await monitor(machine, "the pause flag 0", (m) => m.pause === 0);
    await control.down();
    const raised = await monitor(machine, `the pause flag 1 after ${control.name}`, (m) => m.pause === 1);
    expect(raised.pauseBack === "aa0000", `the raised pause line's background is #${raised.pauseBack}, not the alert's red`);
    // js-dos's own pause would stop the machine here; it must run on.
    await held(machine, `the pause flag 1 with ${control.name} down`, STILL_TICKS, (m) => m.pause === 1);
    if (control.keys) {
        for (const key of KEYS_THAT_KEEP) {
            await page.keyboard.press(key);
            await held(machine, `the pause flag 1 after ${key}`, STILL_TICKS / 2, (m) => m.pause === 1);
        }
    }
    await page.keyboard.press("KeyA");
    const cleared = await monitor(machine, "the pause flag 0 after another key", (m) => m.pause === 0);
    // DOSBox sends E1 9D C5 for the release: the flag rises again.
    await control.up();
    const released = await monitor(machine, `the pause flag 1 after ${control.name}'s release`, (m) => m.pause === 1);
    // Each key the page says types clears the flag; between two, a press
    // and release of the control raise it again.
    const clearedBy = control.keys ? KEYS_THAT_CLEAR : ["KeyA"];
    for (const [i, key] of clearedBy.entries()) {
        if (i > 0) {
            await control.down();
            await control.up();
            await monitor(machine, `the pause flag 1 after ${control.name}`, (m) => m.pause === 1);
        }
        await page.keyboard.press(key);
        await monitor(machine, `the pause flag 0 after ${key}`, (m) => m.pause === 0);
    }
    await held(machine, `the pause flag 0 after ${clearedBy.join(", ")}`, STILL_TICKS, (m) => m.pause === 0);
    return { before: before.ticks, raised: raised.ticks, cleared: cleared.ticks, released: released.ticks };
}

function pauseKey(page) {
    return { name: "the Pause key", keys: true, down: () => page.keyboard.down("Pause"), up: () => page.keyboard.up("Pause") };
}

// The page's Pause button, pressed and released with the mouse over it.
async function pauseButton(page) {
    const box = await page.locator("#pause-button").boundingBox();
    expect(box, "the page shows no Pause button");
    return {
        name: "the Pause button",
        keys: false,
        down: async () => {
            await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
            await page.mouse.down();
        },
        up: () => page.mouse.up(),
    };
}

// The screen's box and the page's in the window, as the browser lays it out.
async function layoutNow(page) {
    return page.evaluate(() => {
        const canvas = document.querySelector("#dos canvas");
        const r = canvas.getBoundingClientRect();
        const html = document.documentElement;
        return {
            x: r.x, y: r.y, width: r.width, height: r.height,
            frame: [canvas.width, canvas.height],
            window: [html.clientWidth, window.innerHeight],
            scrollWidth: html.scrollWidth,
            background: [getComputedStyle(html).backgroundColor, getComputedStyle(document.body).backgroundColor],
        };
    });
}

function checkView(view, box) {
    const where = `at ${view.width}x${view.height}: the screen at ${box.x},${box.y} ${box.width}x${box.height}`;
    const [w, h] = box.window;
    expect(box.x >= 0 && box.y >= 0 && box.x + box.width <= w && box.y + box.height <= h,
           `${where} is not wholly in the ${w}x${h} window`);
    expect(Math.abs(box.width / box.height - DOS_WIDTH / DOS_HEIGHT) < 0.01, `${where} is not 640x400's shape`);
    if (view.scale === null) {
        expect(box.width < DOS_WIDTH && box.width >= w - 32, `${where} does not fill the window's width`);
    } else {
        expect(Math.abs(box.width - view.scale * DOS_WIDTH) < 0.5 && Math.abs(box.height - view.scale * DOS_HEIGHT) < 0.5,
               `${where} is not ${view.scale} times 640x400`);
    }
    expect(box.scrollWidth <= w, `at ${view.width}x${view.height} the page is ${box.scrollWidth} wide and scrolls sideways`);
    const [html, body] = box.background;
    expect(html === body, `at ${view.width}x${view.height} the window's background is ${html}, the page's ${body}`);
}

// After a click of the Pause button: the page in each window size, a
// screenshot of each.
async function checkLayout(page, machine, out) {
    await page.locator("#pause-button").click();
    await monitor(machine, "the pause flag 1 after a click of the Pause button", (m) => m.pause === 1);
    const seen = {};
    for (const view of VIEWS) {
        await page.setViewportSize({ width: view.width, height: view.height });
        await page.evaluate(() => window.scrollTo(0, 0));
        // The page lays the screen out again on the resize.
        let last = null;
        const box = await until(`the layout at ${view.width}x${view.height}`, async () => {
            const now = await layoutNow(page);
            const same = last !== null && JSON.stringify(now) === JSON.stringify(last);
            last = now;
            return same && now.window[1] === view.height ? now : null;
        }, 10000);
        await page.screenshot({ path: path.join(out, `page-${view.width}x${view.height}.png`) });
        checkView(view, box);
        seen[`${view.width}x${view.height}`] = `${box.width}x${box.height} at ${box.x},${box.y}`;
    }
    await page.setViewportSize({ width: MAIN_VIEW.width, height: MAIN_VIEW.height });
    await page.keyboard.press("KeyA");
    await monitor(machine, "the pause flag 0 after another key", (m) => m.pause === 0);
    return seen;
}

// The driver's position in text mode: the fraction of 640 x 200, in whole
// cells (8), clamped to the ranges that the manager sets.
function expectedMouse(fx, fy) {
    const cell = (v) => Math.min(MOUSE_RANGE_MAX, Math.floor(v / 8) * 8);
    return { x: cell(fx * 640), y: cell(fy * 200) };
}

async function checkMouse(page, machine) {
    const at = [];
    // Two places inside the ranges; then beyond x's (the driver alone would
    // give 480 and 632), and the bottom row.
    for (const [fx, fy] of [[0.25, 0.75], [0.1, 0.3], [0.75, 0.5], [0.34, 0.1], [0.99, 0.99]]) {
        const want = expectedMouse(fx, fy);
        await machine.moveMouse(fx, fy);
        // A hand that sees no change moves on: the first motions after the
        // start were seen to be lost (web/README.md).
        let looks = 0;
        const m = await monitor(machine, `the mouse at x ${want.x} y ${want.y} (+-8)`, (s) => {
            if (Math.abs(s.x - want.x) <= 8 && Math.abs(s.y - want.y) <= 8) {
                return true;
            }
            if (++looks % 40 === 0) {
                const back = fx > 0.5 ? -0.02 : 0.02;
                machine.moveMouse(fx + back, fy + back).then(() => machine.moveMouse(fx, fy));
            }
            return false;
        });
        // Past the clamp the position is the clamp's, exactly.
        if (want.x === MOUSE_RANGE_MAX) {
            const still = await held(machine, `the mouse at x ${MOUSE_RANGE_MAX}`, STILL_TICKS / 2, (s) => s.x === MOUSE_RANGE_MAX);
            at.push([still.x, still.y]);
        } else {
            at.push([m.x, m.y]);
        }
    }
    for (const button of ["left", "right"]) {
        await page.mouse.down({ button });
        await monitor(machine, `the ${button} button DOWN`, (m) => m[button] && !m.middle);
        await page.mouse.up({ button });
        await monitor(machine, `the ${button} button up`, (m) => !m.left && !m.middle && !m.right);
    }
    return at;
}

// The Full screen button: the screen and its bar fill the window, the
// screen at a whole-number scale inside it; the button again brings the
// page back.
async function checkFullscreen(page, machine) {
    await page.locator("#fullscreen-button").click();
    await until("full screen", () => page.evaluate(() => document.fullscreenElement?.id === "machine"), 10000);
    let last = null;
    const box = await until("the layout in full screen", async () => {
        const now = await layoutNow(page);
        const same = last !== null && JSON.stringify(now) === JSON.stringify(last);
        last = now;
        return same ? now : null;
    }, 10000);
    const label = await page.locator("#fullscreen-button").textContent();
    expect(label === "Leave full screen", `in full screen the button says ${JSON.stringify(label)}`);
    const [w, h] = box.window;
    expect(box.x >= 0 && box.y >= 0 && box.x + box.width <= w && box.y + box.height <= h,
           `in full screen the screen at ${box.x},${box.y} ${box.width}x${box.height} is not wholly in the ${w}x${h} window`);
    const scale = box.width / DOS_WIDTH;
    expect(Number.isInteger(scale) && scale >= 1 && box.height === scale * DOS_HEIGHT,
           `in full screen the screen is ${box.width}x${box.height}, not a whole-number scale of 640x400`);
    await monitor(machine, "the monitor in full screen");
    await page.locator("#fullscreen-button").click();
    await until("the page back from full screen", () => page.evaluate(() => document.fullscreenElement === null), 10000);
    return `${box.width}x${box.height} in ${w}x${h}`;
}

// The monitor back in the demo's place: the page says so, the frame is
// text mode's again, and the monitor shows a count past the demo's last,
// running on, at the manager's rate.
async function checkMonitorBack(page, machine, demoTicks) {
    await shows(page, machine, "KORVEMON");
    await until("text mode's frame", async () => (await demoFrame(page)).width === DOS_WIDTH);
    const first = await monitor(machine, `tick_count past the demo's ${demoTicks}`, (m) => m.ticks > demoTicks);
    const later = await monitor(machine, `tick_count past ${first.ticks + STILL_TICKS}`, (m) => m.ticks >= first.ticks + STILL_TICKS);
    const rated = await monitor(machine, "a rate", (m) => m.rate !== null);
    expect(Math.abs(rated.rate - RATE) <= RATE_TOLERANCE, `after the demo the monitor shows ${rated.rate} counts per second`);
    return { ticks: [first.ticks, later.ticks], rate: rated.rate };
}

// Demo, then Esc in it: the page brings the monitor back.
async function checkDemoEsc(page, machine) {
    await page.locator("#demo-button").click();
    await shows(page, machine, "DEMO");
    await demoRunning(page, 1);
    await page.keyboard.press("Escape");
    return checkMonitorBack(page, machine, 0);
}

// Esc in the monitor: the DOS prompt, both buttons up; half a line typed
// there, then Demo: the page clears the line and runs the demo; Monitor
// brings the monitor back.
async function checkDemoFromPrompt(page, machine) {
    await page.keyboard.press("Escape");
    await shows(page, machine, "DOSBOX");
    // The prompt alone on the screen that the monitor cleared: "C:\>" (and the cursor).
    const before = await until("the DOS prompt", async () => {
        const n = await machine.inked();
        return [4, 5].includes(n) ? n : null;
    });
    await machine.typeText("xyz");
    await until("the shell to echo xyz", async () => (await machine.inked()) >= before + 3);
    await page.locator("#demo-button").click();
    await shows(page, machine, "DEMO");
    await demoRunning(page, 1);
    await page.locator("#monitor-button").click();
    return checkMonitorBack(page, machine, 0);
}

// Every request the page made (workers included) and where it went.
function checkRequests(requests, origin) {
    const outside = requests.filter((u) => !(u.startsWith(origin) || u.startsWith("blob:") || u.startsWith("data:")));
    expect(outside.length === 0, `requests to other hosts: ${outside.join(", ")}`);
}

async function checkLinks(page) {
    const links = await page.evaluate(async () => {
        const out = [];
        for (const a of document.querySelectorAll("aside a")) {
            const r = await fetch(a.href);
            out.push([a.getAttribute("href"), r.status, (await r.text()).length]);
        }
        return out;
    });
    for (const want of ["docs/interface.html", "docs/interface.md", "README.html", "README.md"]) {
        const got = links.find(([href]) => href === want);
        expect(got && got[1] === 200 && got[2] > 1000, `the page's link ${want}: ${JSON.stringify(got)}`);
    }
}

async function run(opts) {
    fs.mkdirSync(opts.out, { recursive: true });
    fs.rmSync(path.join(opts.out, "failure.png"), { force: true });
    const served = [];
    const { server, url } = await serve(opts.site, { onRequest: (m, p, s) => served.push(`${s} ${m} ${p}`) });
    const requests = [];
    const problems = [];
    let browser = null;
    let page = null;
    let machine = null;
    const steps = [];
    const step = async (name, fn) => {
        const t0 = Date.now();
        const result = await fn();
        steps.push(`${name} (${((Date.now() - t0) / 1000).toFixed(1)} s)${result ? ": " + JSON.stringify(result) : ""}`);
        return result;
    };
    try {
        browser = await chromium.launch({
            executablePath: opts.browser,
            // No host but this one resolves, so nothing can leave the machine;
            // a request for another host still shows in the list and fails the check.
            args: ["--no-sandbox", "--disable-dev-shm-usage", "--mute-audio", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"],
        });
        const context = await browser.newContext({ viewport: { width: MAIN_VIEW.width, height: MAIN_VIEW.height } });
        context.on("request", (r) => requests.push(r.url()));
        page = await context.newPage();
        page.on("websocket", (w) => requests.push(w.url()));
        page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
        page.on("console", (m) => m.type() === "error" && problems.push(`console: ${m.text()}`));
        machine = new Machine(page);

        await step("load", async () => {
            await page.goto(url, { timeout: WAIT_MS });
            await until("js-dos's command interface (ci-ready)", () => page.evaluate(() => window.korvePage?.ci != null));
            return checkStatus(page, machine);
        });
        await step("banner", async () => {
            // The page reads the dump itself, and js-dos refuses a second
            // read of a file under way: the check takes the page's copy.
            const dump = Uint8Array.from(await until("the page to read BANNER.SCR", () => page.evaluate(
                () => (window.korvePage.installerScreen ? Array.from(window.korvePage.installerScreen) : null))));
            expect(dump.length === 4002, `BANNER.SCR as the page read it holds ${dump.length} bytes`);
            checkBanner(dump, opts.out, opts.dos);
            await checkInstallerScreen(page, dump);
        });
        await step("links", () => checkLinks(page));
        await step("Esc to the prompt", async () => {
            await until("KORVEMON to run", async () => (await machine.program()) === "KORVEMON");
            await page.keyboard.press("Escape");
            await until("KORVEMON to end", async () => (await machine.program()) !== "KORVEMON");
            await shows(page, machine, "DOSBOX");
        });
        await step("typing", () => checkTyping(machine));
        await step("monitor again", async () => {
            await machine.typeCommand("KORVEMON");
            await monitor(machine, "its screen");
        });
        await step("rate", () => checkRate(machine));
        await step("Ctrl+Pause", () => checkCtrlPause(page, machine));
        await step("Pause key", () => checkPauseControl(page, machine, pauseKey(page)));
        await step("Pause button", async () => checkPauseControl(page, machine, await pauseButton(page)));
        await step("layout", () => checkLayout(page, machine, opts.out));
        await step("mouse", () => checkMouse(page, machine));
        await step("full screen", () => checkFullscreen(page, machine));
        const shots = new DemoShots(page, machine, path.join(opts.out, "demo-shots"));
        let demoTicks = 0;
        await step("demo", async () => {
            const m = await monitor(machine, "its count before the demo");
            const r = await checkDemoStarts(page, machine, shots, m.ticks);
            demoTicks = r.tick_count;
            return r;
        });
        await step("demo's mouse", async () => {
            const r = await checkDemoMouse(machine, shots);
            await page.screenshot({ path: path.join(opts.out, `demo-${MAIN_VIEW.width}x${MAIN_VIEW.height}.png`) });
            return r;
        });
        await step("demo's frames", () => checkDemoFrames(page, opts.out));
        await step("demo's Pause", async () => {
            const r = await checkDemoPause(page, shots, await pauseButton(page));
            demoTicks = (await shots.take()).report.tick_count;
            return r;
        });
        await step("Monitor", async () => {
            await page.locator("#monitor-button").click();
            return checkMonitorBack(page, machine, demoTicks);
        });
        await step("Esc in the demo", () => checkDemoEsc(page, machine));
        await step("Demo from the prompt", () => checkDemoFromPrompt(page, machine));
        checkRequests(requests, url);
        await page.screenshot({ path: path.join(opts.out, "page.png"), fullPage: true });
        for (const file of ["korve.jsdos", "js-dos/emulators/wdosbox.wasm"]) {
            await step(`status with ${file} missing`, () => checkErrorStatus(browser, url, file));
        }
        return { ok: true, steps, requests, served };
    } catch (e) {
        const shot = path.join(opts.out, "failure.png");
        let shotNote = shot;
        try {
            if (page) {
                await page.screenshot({ path: shot, fullPage: true, timeout: 10000 });
                fs.copyFileSync(shot, path.join(opts.out, "page.png"));
            }
        } catch (s) {
            shotNote = `none (${s.message.split("\n")[0]})`;
        }
        const status = page ? await page.evaluate(() => document.getElementById("status").textContent).catch(() => null) : null;
        return { ok: false, error: e, steps, requests, served, problems, shot: shotNote, rows: machine?.lastRows, status };
    } finally {
        if (browser) {
            await browser.close().catch(() => {});
        }
        server.close();
    }
}

async function main() {
    const started = Date.now();
    let opts;
    try {
        opts = args(process.argv.slice(2));
    } catch (e) {
        console.log(`FAIL ${e.message}`);
        return 2;
    }
    const bound = new Promise((resolve) => setTimeout(
        () => resolve({ ok: false, error: new Failure(`the check passed its bound of ${RUN_BOUND_MS / 1000} s`), steps: [] }),
        RUN_BOUND_MS).unref());
    const r = await Promise.race([run(opts), bound]);
    for (const s of r.steps) {
        console.log(`ok   ${s}`);
    }
    const hosts = [...new Set((r.requests ?? []).map((u) => u.startsWith("blob:") ? "blob:" : new URL(u).host))];
    console.log(`requests: ${(r.requests ?? []).length}, to ${hosts.join(", ")}`);
    if (!r.ok) {
        console.log(`FAIL ${r.error instanceof Failure ? r.error.message : r.error.stack}`);
        console.log(`screenshot: ${r.shot ?? "none"}`);
        console.log(`the page's status line: ${JSON.stringify(r.status ?? null)}`);
        if (r.rows) {
            console.log("the emulator's screen as last read:\n" + r.rows.map((x) => "|" + x.trimEnd()).join("\n"));
        }
        for (const p of r.problems ?? []) {
            console.log(p);
        }
        console.log("served:\n" + (r.served ?? []).join("\n"));
    } else {
        console.log(`screenshot: ${path.join(opts.out, "page.png")}`);
    }
    console.log(`web page check in ${((Date.now() - started) / 1000).toFixed(1)} s: ${r.ok ? "passed" : "FAILED"}`);
    return r.ok ? 0 : 1;
}

process.exit(await main());
