// The page in a real browser: Debian's chromium, driven headless by
// playwright-core (the system browser; nothing downloads one), loads the
// built page from a server on 127.0.0.1 and checks what a person there sees.
//
//     node check_page.mjs --site build/site --dos build/dos --out build/web-check
//                         --release build/dist/KORVE10 [--browser /usr/bin/chromium]
//
// Everything is read from the emulated PC, through the emulator's command
// interface (files on C:, the frame) that the page keeps from js-dos, and
// from the page as the browser lays it out:
//   - the status line, a live region: from loading (the bundle's and the
//     wasm's bytes counted to their sizes) to the emulator starting to what
//     runs ("running the monitor (KORVEMON)" once the start batch has
//     reached it, "at the DOS prompt" after Esc), with the button of the
//     program that runs pressed; in a page of its own whose browser answers
//     404 for the bundle, and in one for the wasm: "error: FILE could not
//     be loaded: 404 ...", the controls that cannot act disabled, Retry,
//     pressed from the keyboard once the file is back, over a slow line
//     (1 MB/s: the wasm counted part of the way, then whole), to the
//     monitor;
//   - the installer's screen, which the start batch dumps to BANNER.SCR and
//     the page reads from C: and shows beside the monitor: the dump against
//     the first start's texts (banner_check.py), the page's text against
//     the dump;
//   - the documents as HTML pages (headings with ids, each link and anchor
//     landing), the release's archive and image offered for download, each
//     byte for byte the release build's (--release PREFIX: PREFIX.ZIP, .IMG);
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
//   - the Pause key held down with the browser's repeats: one press and one
//     release reach the emulator, and a letter's clearing of the flag in
//     between stays;
//   - after a click of the Pause button, the desktop's page loaded at
//     1366x768, made 390x844, 844x390, 1366x400 and 1366x768 again (laid
//     out exactly as loaded), then 1920x1080: the screen 640x400, fitted,
//     640x400, 640x400, 640x400, 1280x800, no control over another or over the screen, no sideways
//     scrolling, the page's background under the whole window (a
//     screenshot of each, page-WxH.png);
//   - mouse motion to places inside the manager's 0..200 ranges and beyond
//     them (x stays at 200 from a third of the way across), the left and
//     right buttons;
//   - the Full screen button at 1366x768 (the screen fitted, 1.8 times: no
//     whole-number scale from 2 fits) and at 1920x1080 (1280x800): in the
//     window, the controls over nothing, the status line's colours in each
//     state and the buttons' at least 4.5:1 on the black;
//   - the demo (check_demo.mjs): one press of Demo runs DEMO in mode 13h in
//     the monitor's place, on the manager's count that runs on: its frame
//     shows both markers, moving, and the charts; its own screenshots (its
//     S key) have both markers where their clocks put them and every
//     charted frame rebuilt from the counts (demo_check.py); the cross
//     follows two mouse positions; its frames sampled for 6 s never show
//     a marker split across its rows or the cross missing (the tear
//     check, demo_check.py --frames); the page's Pause button holds it while
//     the count runs on, and a key lets it go on; one press of Monitor
//     brings the monitor back, its count past the demo's and running on at
//     its rate; Esc in the demo brings the monitor back too; from the DOS
//     prompt, with half a line typed, Demo runs the demo. A screenshot of
//     the page with the demo is kept (demo-1366x768.png);
//   - the keyboard alone: Tab from the top reaches every control and link
//     in order, each with a visible focus; Enter and Space press the
//     focused control and never reach DOS; Keys to DOS gives the screen
//     the keyboard (Tab goes to DOS there), F12 gives it back and again;
//     Demo, Monitor and Full screen from the keyboard;
//   - every request the page made went to the page's own server, blob: or
//     data:;
//   - a phone (touch): upright, sideways, 320x480 and upright again (as
//     loaded), fitted, 640x400 and fitted; its on-screen keys: Esc ends the
//     monitor, Enter gives a new prompt, the Type field runs DEMO, Pause
//     holds it (the status line says so, DEMO shows its banner), Space lets
//     it go on, Esc ends it, the field runs KORVEMON.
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
// (null: fitted to the stage's width, less than 1). The desktop's page
// loads at 1366x768, is made a phone's size upright and sideways, then
// 1366x400 and 1366x768 again (the same layout as the fresh load), then
// 1920x1080; the phone's (touch) loads upright,
// is turned sideways, made 320x480 and turned back. `inView`: the whole
// screen shows without scrolling.
const DESKTOP_VIEWS = [
    { width: 1366, height: 768, scale: 1, inView: true },
    { width: 390, height: 844, scale: null, inView: false },
    { width: 844, height: 390, scale: 1, inView: false },
    { width: 1366, height: 400, scale: 1, inView: false },
    { width: 1366, height: 768, scale: 1, inView: true, sameAs: 0 },
    { width: 1920, height: 1080, scale: 2, inView: true },
];
const PHONE_VIEWS = [
    { width: 390, height: 844, scale: null, inView: true },
    { width: 844, height: 390, scale: 1, inView: false },
    { width: 320, height: 480, scale: null, inView: false },
    { width: 390, height: 844, scale: null, inView: true, sameAs: 0 },
];
const MAIN_VIEW = DESKTOP_VIEWS[0];
// Full screen: the largest whole-number scale from 2 up that the display
// allows under the controls, else fitted (null) to the display.
const FULLSCREEN_VIEWS = [
    { width: 1366, height: 768, scale: null },
    { width: 1920, height: 1080, scale: 2 },
];
const CONTRAST_MIN = 4.5;     // WCAG AA for text
const SLOW_LINE = 1 << 20;    // bytes a second, for a load that shows its progress
const DOS_WIDTH = 640;
const DOS_HEIGHT = 400;

// The typed line: every character the monitor's values use, and more.
const CALIBRATION = "0123456789.:()_-abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ";

function args(argv) {
    const out = { browser: process.env.KORVE_CHROMIUM || "/usr/bin/chromium" };
    for (let i = 0; i < argv.length; i += 2) {
        const key = argv[i].replace(/^--/, "");
        if (!["site", "dos", "out", "release", "browser"].includes(key) || argv[i + 1] === undefined) {
            throw new Failure(`usage: check_page.mjs --site DIR --dos DIR --out DIR --release PREFIX [--browser PATH] (at ${argv[i]})`);
        }
        out[key] = argv[i + 1];
    }
    for (const key of ["site", "dos", "out", "release"]) {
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

// Every text the status line showed, with its state, from the page's
// first script on (a context's init script, before the page's own).
function recordStatus() {
    window.__statusLog = [];
    const note = () => {
        const el = document.getElementById("status");
        const line = document.getElementById("status-line");
        if (!el || !line) {
            return;
        }
        const entry = `${el.dataset.state}: ${el.textContent}`;
        const log = window.__statusLog;
        if (log.length === 0 || log[log.length - 1].entry !== entry) {
            log.push({ entry, live: line.getAttribute("aria-live"), role: line.getAttribute("role"), inside: line.contains(el) });
        }
    };
    new MutationObserver(note).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
}

const statusLog = (page) => page.evaluate(() => window.__statusLog ?? []);

// From loading to the monitor, never an error: the bundle's and the
// emulator's bytes counted up to their sizes, then the emulator starting,
// the start batch, the monitor; every text in the live region.
async function checkStatus(page, machine, site) {
    await until("the status line to say the monitor runs", () => page.evaluate(() => {
        const el = document.getElementById("status");
        return [el.dataset.state, el.textContent];
    }).then(([state, text]) => {
        expect(state !== "error", `the status line says ${text}`);
        return text === "running the monitor (KORVEMON)";
    }));
    await shows(page, machine, "KORVEMON");
    const log = await statusLog(page);
    const entries = log.map((e) => e.entry);
    const size = (f) => fs.statSync(path.join(site, f)).size.toLocaleString("en-US");
    const loaded = entries.find((e) => /^loading: loading /.test(e) && e.includes(`wdosbox.wasm ${size("js-dos/emulators/wdosbox.wasm")} of `)
                                       && e.includes(`korve.jsdos ${size("korve.jsdos")} of ${size("korve.jsdos")} bytes`));
    expect(loaded, `the status line never counted the wasm's and the bundle's bytes in full:\n${entries.join("\n")}`);
    const order = ["loading: loading", loaded, "loading: starting the emulator", "running: running the monitor (KORVEMON)"];
    const at = order.map((e) => entries.indexOf(e));
    expect(at.every((i, k) => i >= 0 && (k === 0 || i > at[k - 1])), `the status line went ${entries.join(" | ")}`);
    expect(!entries.some((e) => e.startsWith("error")), `an error on the way: ${entries.join(" | ")}`);
    const outside = log.filter((e) => e.live !== "polite" || e.role !== "status" || !e.inside);
    expect(outside.length === 0, `status texts outside a live region: ${JSON.stringify(outside)}`);
    return entries;
}

// A page of its own, whose browser answers 404 for one file: the status
// line names the file and the 404, never says running, offers Retry (the
// controls that cannot act disabled); Retry, pressed from the keyboard
// once the file is there again, loads the page's PC to the monitor.
async function checkErrorStatus(browser, url, file, countsOnSlowLine) {
    const context = await browser.newContext({ viewport: { width: MAIN_VIEW.width, height: MAIN_VIEW.height } });
    try {
        await context.addInitScript(recordStatus);
        await context.route(`${url}${file}`, (route) => route.fulfill({ status: 404, contentType: "text/plain", body: "not found\n" }));
        const page = await context.newPage();
        page.on("pageerror", () => {});
        await page.goto(url, { timeout: WAIT_MS });
        const shown = await until(`the status line to report that ${file} is missing`, () => page.evaluate(() => {
            const el = document.getElementById("status");
            return el.dataset.state === "error" ? el.textContent : null;
        }), 30000);
        const before = (await statusLog(page)).map((e) => e.entry);
        expect(!before.some((e) => e.startsWith("running")), `with ${file} missing the status line said ${before.join(" | ")}`);
        expect(shown.startsWith("error: ") && shown.includes(file) && /404/.test(shown),
               `with ${file} missing the status line says ${JSON.stringify(shown)}`);
        const controls = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll("#controls button")]
            .map((b) => [b.id || b.textContent, { disabled: b.disabled, shown: b.getClientRects().length > 0 }])));
        expect(controls["retry-button"].shown && !controls["retry-button"].disabled, `no Retry: ${JSON.stringify(controls)}`);
        for (const id of ["monitor-button", "demo-button", "pause-button"]) {
            expect(controls[id].disabled, `with ${file} missing ${id} can be pressed`);
        }
        await context.unroute(`${url}${file}`);
        // A slow line for the second try (chromium's own throttling, 1 MB/s):
        // the status line counts the bytes as they come.
        const cdp = await context.newCDPSession(page);
        await cdp.send("Network.emulateNetworkConditions",
                       { offline: false, latency: 20, downloadThroughput: SLOW_LINE, uploadThroughput: SLOW_LINE });
        await tabTo(page, "retry-button");
        await page.keyboard.press("Enter");
        await until("the status line, after Retry, to say the monitor runs", () => page.evaluate(() => {
            const el = document.getElementById("status");
            return el.textContent === "running the monitor (KORVEMON)";
        }));
        const after = (await statusLog(page)).map((e) => e.entry).slice(before.length);
        expect(after[0] === "loading: loading" && after.some((e) => e.startsWith("loading: loading ") && e.includes(file.split("/").pop())),
               `after Retry the status line went ${after.join(" | ")}`);
        // The refused file, now fetched whole over the slow line, counted part
        // of the way ("wdosbox.wasm N of 1,459,705 bytes", 0 < N < all), then
        // whole. (The bundle, 14 kB, comes in one piece; the first try's other
        // files come from the browser's cache, its ETag answered 304.)
        const name = file.split("/").pop().replace(/\./g, "\\.");
        const part = after.map((e) => new RegExp(`${name} ([\\d,]+) of ([\\d,]+) bytes`).exec(e)).filter(Boolean)
            .map((m) => [Number(m[1].replace(/,/g, "")), Number(m[2].replace(/,/g, ""))]);
        expect(part.some(([got, all]) => got === all) && (!countsOnSlowLine || part.some(([got, all]) => got > 0 && got < all)),
               `on a slow line the status line counted ${file} as ${JSON.stringify(part)}`);
        const retry = await page.evaluate(() => document.getElementById("retry-button").hidden);
        expect(retry, "Retry still shown once the page runs");
        return [shown, `${part.length} counts of ${file} on a slow line`, ...after.slice(-2)];
    } finally {
        await context.close();
    }
}

// Presses Tab (at most 40 times) until the control with `id` (or the link
// to `href`) has the focus.
async function tabTo(page, id, key = "Tab") {
    const order = [];
    for (let i = 0; i < 40; ++i) {
        await page.keyboard.press(key);
        const now = await page.evaluate(() => document.activeElement?.id || document.activeElement?.getAttribute("href") || "");
        order.push(now);
        if (now === id) {
            return order;
        }
    }
    throw new Failure(`Tab never reached ${id}: ${order.join(", ")}`);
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

// A Pause control whose release waits for the status line to say the
// demo is held (a live region: the state "held").
async function heldOnStatus(page, control) {
    return {
        ...control,
        up: async () => {
            await control.up();
            await until("the status line to say the demo is held by Pause", () => page.evaluate(() => {
                const el = document.getElementById("status");
                return el.dataset.state === "held" && el.textContent === "the demo is held by Pause (DEMO): a key that types goes on";
            }));
        },
    };
}

// The screen's box, every control's and the page's in the window, as the
// browser lays it out (scrolled to the top).
async function layoutNow(page) {
    return page.evaluate(() => {
        const box = (el) => {
            const r = el.getBoundingClientRect();
            return { x: r.x, y: r.y, width: r.width, height: r.height };
        };
        const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
        const canvas = document.querySelector("#dos canvas");
        const html = document.documentElement;
        const stage = document.getElementById("stage");
        const style = getComputedStyle(stage);
        const controls = [...document.querySelectorAll(
            "#controls button, #controls input, #controls label, #status, #keyboard-hint")].filter(shown)
            .map((el) => ({ name: el.id || el.textContent.trim() || el.tagName, ...box(el) }));
        return {
            ...box(canvas),
            frame: [canvas.width, canvas.height],
            window: [html.clientWidth, window.innerHeight],
            stageWidth: stage.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
            scrollWidth: html.scrollWidth,
            controls,
            background: [getComputedStyle(html).backgroundColor, getComputedStyle(document.body).backgroundColor],
        };
    });
}

// Boxes that share more than a hair (half a pixel) of area.
function overlaps(a, b) {
    const e = 0.5;
    return a.x + a.width > b.x + e && b.x + b.width > a.x + e && a.y + a.height > b.y + e && b.y + b.height > a.y + e;
}

// No control over another or over the screen, each inside the window's
// width and not squeezed to nothing.
function checkControls(where, box) {
    const [w] = box.window;
    const screen = { name: "the screen", x: box.x, y: box.y, width: box.width, height: box.height };
    for (const [i, c] of box.controls.entries()) {
        expect(c.width >= 8 && c.height >= 8, `${where}: ${c.name} is ${c.width}x${c.height}`);
        expect(c.x >= 0 && c.x + c.width <= w + 0.5, `${where}: ${c.name} at x ${c.x}..${c.x + c.width} leaves the ${w} px window`);
        for (const other of [...box.controls.slice(i + 1), screen]) {
            expect(!overlaps(c, other), `${where}: ${c.name} (${c.x},${c.y} ${c.width}x${c.height}) overlaps ${other.name} `
                                        + `(${other.x},${other.y} ${other.width}x${other.height})`);
        }
    }
}

function checkView(view, box) {
    const where = `at ${view.width}x${view.height}: the screen at ${box.x},${box.y} ${box.width}x${box.height}`;
    const [w, h] = box.window;
    expect(box.x >= 0 && box.x + box.width <= w, `${where} is not within the ${w} px window's width`);
    if (view.inView) {
        expect(box.y >= 0 && box.y + box.height <= h, `${where} is not wholly in the ${w}x${h} window`);
    }
    expect(Math.abs(box.width / box.height - DOS_WIDTH / DOS_HEIGHT) < 0.01, `${where} is not 640x400's shape`);
    if (view.scale === null) {
        expect(box.width < DOS_WIDTH && Math.abs(box.width - box.stageWidth) < 0.5,
               `${where} is not fitted to the ${box.stageWidth} px the page has for it`);
    } else {
        expect(Math.abs(box.width - view.scale * DOS_WIDTH) < 0.5 && Math.abs(box.height - view.scale * DOS_HEIGHT) < 0.5,
               `${where} is not ${view.scale} times 640x400`);
    }
    expect(box.scrollWidth <= w, `at ${view.width}x${view.height} the page is ${box.scrollWidth} wide and scrolls sideways`);
    const [html, body] = box.background;
    expect(html === body, `at ${view.width}x${view.height} the window's background is ${html}, the page's ${body}`);
    checkControls(`at ${view.width}x${view.height}`, box);
}

// The layout once it stands (two readings alike).
async function settled(page, what, test = () => true) {
    let last = null;
    return until(what, async () => {
        const now = await layoutNow(page);
        const same = last !== null && JSON.stringify(now) === JSON.stringify(last);
        last = now;
        return same && test(now) ? now : null;
    }, 10000);
}

// The page in each window of `views`, in order, a screenshot of each
// (page-WxH.png, the second of a size page-WxH-again.png); a view with
// `sameAs` must be laid out exactly as that earlier one was.
async function checkViews(page, views, out, prefix) {
    const seen = [];
    const shots = {};
    for (const view of views) {
        await page.setViewportSize({ width: view.width, height: view.height });
        await page.evaluate(() => window.scrollTo(0, 0));
        const box = await settled(page, `the layout at ${view.width}x${view.height}`, (now) => now.window[1] === view.height);
        const size = `${view.width}x${view.height}`;
        const name = `${prefix}${size}${shots[size] ? "-again" : ""}.png`;
        shots[size] = name;
        await page.screenshot({ path: path.join(out, name) });
        checkView(view, box);
        if (view.sameAs !== undefined) {
            const before = seen[view.sameAs];
            expect(JSON.stringify(box) === JSON.stringify(before.box),
                   `at ${size} after ${views.slice(view.sameAs + 1, views.indexOf(view)).map((v) => `${v.width}x${v.height}`).join(", ")} `
                   + `the layout differs from the one before: screen ${box.width}x${box.height} at ${box.x},${box.y}, `
                   + `was ${before.box.width}x${before.box.height} at ${before.box.x},${before.box.y}`);
        }
        seen.push({ view, box });
    }
    return seen.map(({ view, box }) => `${view.width}x${view.height}: ${box.width}x${box.height} at ${box.x},${box.y}`);
}

// After a click of the Pause button: the desktop's windows.
async function checkLayout(page, machine, out) {
    await page.locator("#pause-button").click();
    await monitor(machine, "the pause flag 1 after a click of the Pause button", (m) => m.pause === 1);
    const seen = await checkViews(page, DESKTOP_VIEWS, out, "page-");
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

// WCAG's contrast of two "rgb(r, g, b)" colours.
function contrast(a, b) {
    const lum = (c) => {
        const [r, g, bl] = c.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
            const x = Number(v) / 255;
            return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
    };
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
}

// The status line's colour in each of its states, and the buttons', in
// full screen, against the black.
async function fullscreenColours(page) {
    return page.evaluate(() => {
        const status = document.getElementById("status");
        const was = status.dataset.state;
        const out = {};
        for (const state of ["loading", "running", "held", "error"]) {
            status.dataset.state = state;
            out[`status ${state}`] = [getComputedStyle(status).color, getComputedStyle(document.getElementById("stage")).backgroundColor];
        }
        status.dataset.state = was;
        for (const el of document.querySelectorAll("#bar button")) {
            const st = getComputedStyle(el);
            out[el.id] = [st.color, st.backgroundColor];
        }
        return out;
    });
}

// The Full screen button: the screen and its controls fill the window,
// the screen at the scale FULLSCREEN_VIEWS gives, the controls legible on
// the black and over nothing; the button again brings the page back.
async function checkFullscreen(page, machine, out) {
    const seen = [];
    for (const view of FULLSCREEN_VIEWS) {
        await page.setViewportSize({ width: view.width, height: view.height });
        await page.locator("#fullscreen-button").click();
        await until("full screen", () => page.evaluate(() => document.fullscreenElement?.id === "stage"), 10000);
        const box = await settled(page, "the layout in full screen");
        await page.screenshot({ path: path.join(out, `fullscreen-${view.width}x${view.height}.png`) });
        const label = await page.locator("#fullscreen-button").textContent();
        expect(label === "Leave full screen", `in full screen the button says ${JSON.stringify(label)}`);
        const [w, h] = box.window;
        const where = `in full screen at ${w}x${h} the screen at ${box.x},${box.y} ${box.width}x${box.height}`;
        expect(box.x >= 0 && box.y >= 0 && box.x + box.width <= w + 0.5 && box.y + box.height <= h + 0.5,
               `${where} is not wholly in the window`);
        expect(Math.abs(box.width / box.height - DOS_WIDTH / DOS_HEIGHT) < 0.01, `${where} is not 640x400's shape`);
        if (view.scale === null) {
            // Fitted: no whole-number scale from 2 fits, and the screen
            // fills the display's width or the height under the controls.
            const below = Math.max(...box.controls.map((c) => c.y + c.height));
            const fillsWidth = box.width >= w - 16;
            const fillsHeight = box.y + box.height >= h - 16 && box.y >= below;
            expect(box.width < 2 * DOS_WIDTH && box.width > DOS_WIDTH && (fillsWidth || fillsHeight),
                   `${where} is not fitted to the display`);
        } else {
            expect(Math.abs(box.width - view.scale * DOS_WIDTH) < 0.5 && Math.abs(box.height - view.scale * DOS_HEIGHT) < 0.5,
                   `${where} is not ${view.scale} times 640x400`);
        }
        checkControls(`in full screen at ${w}x${h}`, box);
        const colours = await fullscreenColours(page);
        for (const [what, [fg, bg]] of Object.entries(colours)) {
            const c = contrast(fg, bg);
            expect(c >= CONTRAST_MIN, `in full screen ${what} is ${fg} on ${bg}: contrast ${c.toFixed(2)}, under ${CONTRAST_MIN}`);
        }
        await monitor(machine, "the monitor in full screen");
        await page.locator("#fullscreen-button").click();
        await until("the page back from full screen", () => page.evaluate(() => document.fullscreenElement === null), 10000);
        seen.push(`${box.width}x${box.height} in ${w}x${h}`);
    }
    await page.setViewportSize({ width: MAIN_VIEW.width, height: MAIN_VIEW.height });
    return seen;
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

// The page's links: the documents rendered to HTML (headings with ids,
// no raw Markdown), each link in them landing on a page of the site and
// each "#..." on a heading there; the Markdown beside them.
async function checkLinks(page, url) {
    const links = await page.evaluate(() => [...document.querySelectorAll("aside a")].map((a) => a.getAttribute("href")));
    for (const want of ["docs/interface.html", "docs/interface.md", "README.html", "README.md"]) {
        expect(links.includes(want), `the page has no link to ${want}: ${links.join(", ")}`);
    }
    const request = page.context().request;
    const pages = new Map();
    const get = async (u) => {
        if (!pages.has(u)) {
            const r = await request.get(u);
            pages.set(u, { status: r.status(), text: r.ok() ? await r.text() : "" });
        }
        return pages.get(u);
    };
    const checked = [];
    for (const doc of ["README.html", "docs/interface.html"]) {
        const base = new URL(doc, url).href;
        const { status, text } = await get(base);
        expect(status === 200, `${doc}: ${status}`);
        expect(/<h2 id="[^"]+">/.test(text) && !/<pre>#/.test(text) && (text.match(/<a href=/g) ?? []).length >= 2,
               `${doc} is not the Markdown rendered to HTML`);
        for (const [, href] of text.matchAll(/<a href="([^"]*)"/g)) {
            const target = new URL(href.replace(/&amp;/g, "&"), base);
            if (target.origin !== new URL(url).origin) {
                continue;
            }
            const to = await get(target.href.split("#")[0]);
            expect(to.status === 200, `${doc}: the link ${href} answers ${to.status}`);
            if (target.hash) {
                const id = decodeURIComponent(target.hash.slice(1));
                expect(to.text.includes(`id="${id}"`), `${doc}: the link ${href} names no heading there`);
            }
            checked.push(href);
        }
    }
    for (const md of ["README.md", "docs/interface.md"]) {
        const { status, text } = await get(new URL(md, url).href);
        expect(status === 200 && text.startsWith("# "), `${md}: ${status}`);
    }
    const between = checked.filter((h) => /interface\.html#/.test(h));
    expect(between.length > 0, "README.html links to no heading of the reference");
    return { links: checked.length, anchors: checked.filter((h) => h.includes("#")).length };
}

// The release offered for download: each link's file byte for byte the
// one the release build made.
async function checkDownloads(page, url, release) {
    const links = await page.evaluate(() => [...document.querySelectorAll("a[href^='download/']")]
        .map((a) => [a.getAttribute("href"), a.hasAttribute("download")]));
    const out = [];
    for (const suffix of [".ZIP", ".IMG"]) {
        const file = release + suffix;
        const name = path.basename(file);
        const link = links.find(([href]) => href === `download/${name}`);
        expect(link && link[1], `the page offers no download of ${name}: ${JSON.stringify(links)}`);
        const r = await page.context().request.get(new URL(link[0], url).href);
        expect(r.status() === 200, `download/${name}: ${r.status()}`);
        const got = await r.body();
        const want = fs.readFileSync(file);
        expect(got.equals(want), `download/${name} (${got.length} bytes) is not ${file} (${want.length} bytes)`);
        out.push(`${name} ${got.length}`);
    }
    return out;
}

// Counts what the page sends to the emulated keyboard through the command
// interface (js-dos's own keys go another way).
async function countSent(page) {
    await page.evaluate(() => {
        const ci = window.korvePage.ci;
        if (!ci.__sent) {
            const send = ci.sendKeyEvent.bind(ci);
            ci.__sent = [];
            ci.sendKeyEvent = (code, down) => {
                ci.__sent.push([code, down]);
                return send(code, down);
            };
        }
        ci.__sent.length = 0;
    });
    return () => page.evaluate(() => window.korvePage.ci.__sent.slice());
}

// The Pause key held down: the browser repeats its keydown (repeat set),
// DOS gets one press and, when it is let go, one release. Between them a
// key clears the flag, and the repeats that follow must not raise it.
async function checkHeldPause(page, machine) {
    await monitor(machine, "the pause flag 0", (m) => m.pause === 0);
    const sent = await countSent(page);
    await page.keyboard.down("Pause");
    await monitor(machine, "the pause flag 1 as Pause goes down", (m) => m.pause === 1);
    await page.keyboard.press("KeyA");
    await monitor(machine, "the pause flag 0 after A, Pause held", (m) => m.pause === 0);
    const REPEATS = 12;
    for (let i = 0; i < REPEATS; ++i) {
        await page.keyboard.down("Pause"); // repeat: true, as a held key sends
        await new Promise((r) => setTimeout(r, 33));
    }
    const still = await held(machine, `the pause flag 0 through ${REPEATS} repeats of a held Pause`, STILL_TICKS, (m) => m.pause === 0);
    await page.keyboard.up("Pause");
    await monitor(machine, "the pause flag 1 as Pause comes up", (m) => m.pause === 1);
    await page.keyboard.press("KeyA");
    await monitor(machine, "the pause flag 0 after A", (m) => m.pause === 0);
    const pause = (await sent()).filter(([code]) => code === 284);
    expect(JSON.stringify(pause) === JSON.stringify([[284, true], [284, false]]),
           `for one held Pause the page sent ${JSON.stringify(pause)}`);
    return { repeats: REPEATS, sent: pause, ticks: still.ticks };
}

// Where the focus is, and whether it shows.
async function focused(page) {
    return page.evaluate(() => {
        const el = document.activeElement;
        const st = getComputedStyle(el);
        return { id: el.id || el.getAttribute("href") || el.tagName, outline: st.outlineStyle, width: parseFloat(st.outlineWidth) };
    });
}

// The keyboard alone: Tab from the top reaches every control in order,
// each with a focus that shows, then the links; Enter and Space press the
// control that has the focus and never reach DOS; "Keys to DOS" gives DOS
// the keyboard (Tab then goes to DOS too) and F12 takes it back; Demo,
// Monitor and Full screen work from the keyboard.
async function checkKeyboardWalk(page, machine) {
    // From the top of the page: the header has the focus, and lets it go.
    await page.evaluate(() => {
        const h = document.querySelector("header h1");
        h.tabIndex = -1;
        h.focus();
        h.blur();
        h.removeAttribute("tabindex");
    });
    const want = ["monitor-button", "demo-button", "pause-button", "fullscreen-button", "keyboard-button",
                  "docs/interface.html", "docs/interface.md", "README.html", "README.md", "download/KORVE10.ZIP", "download/KORVE10.IMG"];
    const walk = [];
    for (const id of want) {
        await page.keyboard.press("Tab");
        const f = await focused(page);
        walk.push(f.id);
        expect(f.id === id, `Tab went ${walk.join(", ")}, not ${want.slice(0, walk.length).join(", ")}`);
        expect(f.outline !== "none" && f.width >= 2, `${id} has the focus with no visible outline (${f.outline} ${f.width}px)`);
    }
    // Enter and Space on a control are the control's, not DOS's: with the
    // flag raised, both on Monitor (which runs) leave it raised.
    await tabTo(page, "pause-button");
    await page.keyboard.press("Enter");
    await monitor(machine, "the pause flag 1 after Enter on the Pause button", (m) => m.pause === 1);
    await tabTo(page, "monitor-button");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Space");
    await held(machine, "the pause flag 1 after Enter and Space on Monitor", STILL_TICKS, (m) => m.pause === 1);
    // The keyboard to DOS: Tab now types there (and clears the flag).
    await tabTo(page, "keyboard-button");
    await page.keyboard.press("Space");
    let f = await focused(page);
    expect(f.id === "dos" && f.outline !== "none", `after Keys to DOS the focus is on ${f.id} (${f.outline})`);
    const name = await page.evaluate(() => document.getElementById("dos").getAttribute("aria-label"));
    expect(/DOS screen/.test(name ?? ""), `the screen's accessible name is ${JSON.stringify(name)}`);
    await page.keyboard.press("Tab");
    await monitor(machine, "the pause flag 0 after Tab on the screen", (m) => m.pause === 0);
    f = await focused(page);
    expect(f.id === "dos", `Tab on the screen moved the focus to ${f.id}`);
    await page.keyboard.press("F12");
    f = await focused(page);
    expect(f.id === "keyboard-button", `F12 on the screen gave the focus to ${f.id}`);
    await page.keyboard.press("Pause");
    await monitor(machine, "the pause flag 1 after Pause", (m) => m.pause === 1);
    await page.keyboard.press("KeyA");
    await held(machine, "the pause flag 1 after A with the page's keyboard", STILL_TICKS / 2, (m) => m.pause === 1);
    await page.keyboard.press("F12");
    expect((await focused(page)).id === "dos", "F12 on the page did not give DOS the keyboard");
    await page.keyboard.press("KeyA");
    await monitor(machine, "the pause flag 0 after A on the screen", (m) => m.pause === 0);
    await page.keyboard.press("F12");
    // Demo and Monitor.
    await tabTo(page, "demo-button", "Shift+Tab");
    await page.keyboard.press("Enter");
    await shows(page, machine, "DEMO");
    await demoRunning(page, 1);
    await tabTo(page, "monitor-button", "Shift+Tab");
    await page.keyboard.press("Space");
    await shows(page, machine, "KORVEMON");
    // Full screen and back.
    await tabTo(page, "fullscreen-button");
    await page.keyboard.press("Enter");
    await until("full screen from the keyboard", () => page.evaluate(() => document.fullscreenElement?.id === "stage"), 10000);
    await page.keyboard.press("Enter");
    await until("the page back from full screen", () => page.evaluate(() => document.fullscreenElement === null), 10000);
    await monitor(machine, "the monitor after the walk");
    return walk;
}

// The page on a phone (touch, upright, sideways, small): the layouts, the
// on-screen keys shown, each sending real presses: Esc ends the monitor,
// Enter gives a new prompt, Backspace takes a letter back, the Type field types DEMO and Enter, Pause
// holds the demo (the status line says so), Space lets it go on, Esc ends
// it (at the prompt, where it was typed), the field types KORVEMON.
async function checkPhone(browser, url, out) {
    const first = PHONE_VIEWS[0];
    const context = await browser.newContext({ viewport: { width: first.width, height: first.height }, isMobile: true, hasTouch: true });
    try {
        const page = await context.newPage();
        page.on("pageerror", () => {});
        const machine = new Machine(page);
        await page.goto(url, { timeout: WAIT_MS });
        try {
            await shows(page, machine, "KORVEMON");
        } catch (e) {
            await page.screenshot({ path: path.join(out, "phone-failure.png") });
            throw new Failure(`${e.message}; the phone's status: ${await page.evaluate(() => document.getElementById("status").textContent)}`);
        }
        const views = await checkViews(page, PHONE_VIEWS, out, "phone-");
        const keys = await page.evaluate(() => [...document.querySelectorAll("#keys button")].filter((b) => b.getClientRects().length > 0).map((b) => b.textContent));
        for (const k of ["Esc", "Enter", "Space", "Pause", "Type + Enter"]) {
            expect(keys.includes(k), `no ${k} key on the phone: ${keys.join(", ")}`);
        }
        const tapKey = (key) => page.locator(`#keys .dos-key[data-key="${key}"]`).tap();
        await tapKey("Escape");
        await shows(page, machine, "DOSBOX");
        const prompt = await until("the DOS prompt", async () => {
            const n = await machine.inked();
            return [4, 5].includes(n) ? n : null;
        });
        await tapKey("Enter");
        await until("a second prompt after Enter", async () => (await machine.inked()) >= prompt + 4);
        // Two letters from a keyboard the phone may have, then Backspace.
        const before = await machine.inked();
        await machine.typeText("xy");
        await until("the shell to echo xy", async () => (await machine.inked()) >= before + 2);
        await tapKey("Backspace");
        await until("Backspace to take y back", async () => (await machine.inked()) <= before + 1);
        await tapKey("Backspace");
        await until("Backspace to take x back", async () => (await machine.inked()) <= before);
        await page.locator("#type-text").fill("demo");
        await page.locator("#type-button").tap();
        await shows(page, machine, "DEMO");
        await demoRunning(page, 1);
        await page.setViewportSize({ width: PHONE_VIEWS[1].width, height: PHONE_VIEWS[1].height });
        await tapKey("Pause");
        await until("the status line to say the demo is held", () => page.evaluate(() => {
            const el = document.getElementById("status");
            return el.dataset.state === "held" && /held by Pause/.test(el.textContent);
        }));
        await until("DEMO's pause banner", async () => (await demoFrame(page)).pauseBanner > 0);
        await page.evaluate(() => document.getElementById("dos").scrollIntoView());
        await page.screenshot({ path: path.join(out, "phone-844x390-demo.png") });
        await tapKey("Space");
        await until("DEMO's pause banner to go", async () => (await demoFrame(page)).pauseBanner === 0);
        await until("the status line to say the demo runs", () => page.evaluate(
            () => document.getElementById("status").textContent === "running the demo (DEMO)"));
        // A demo typed at the prompt ends there; the field starts the monitor.
        await tapKey("Escape");
        await shows(page, machine, "DOSBOX");
        await page.locator("#type-text").fill("korvemon");
        await page.locator("#type-button").tap();
        await shows(page, machine, "KORVEMON");
        return { views, keys };
    } finally {
        await context.close();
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
        await context.addInitScript(recordStatus);
        context.on("request", (r) => requests.push(r.url()));
        page = await context.newPage();
        page.on("websocket", (w) => requests.push(w.url()));
        page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
        page.on("console", (m) => m.type() === "error" && problems.push(`console: ${m.text()}`));
        machine = new Machine(page);

        await step("load", async () => {
            await page.goto(url, { timeout: WAIT_MS });
            await until("js-dos's command interface (ci-ready)", () => page.evaluate(() => window.korvePage?.ci != null));
            return checkStatus(page, machine, opts.site);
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
        await step("links", () => checkLinks(page, url));
        await step("downloads", () => checkDownloads(page, url, opts.release));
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
        await step("Pause key held", () => checkHeldPause(page, machine));
        await step("Pause button", async () => checkPauseControl(page, machine, await pauseButton(page)));
        await step("layout", () => checkLayout(page, machine, opts.out));
        await step("mouse", () => checkMouse(page, machine));
        await step("full screen", () => checkFullscreen(page, machine, opts.out));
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
            const r = await checkDemoPause(page, shots, await heldOnStatus(page, await pauseButton(page)));
            // The key that let it go on (and the shots' S before it) on the status line.
            await until("the status line to say the demo runs again", () => page.evaluate(
                () => document.getElementById("status").textContent === "running the demo (DEMO)"));
            demoTicks = (await shots.take()).report.tick_count;
            return r;
        });
        await step("Monitor", async () => {
            await page.locator("#monitor-button").click();
            return checkMonitorBack(page, machine, demoTicks);
        });
        await step("Esc in the demo", () => checkDemoEsc(page, machine));
        await step("Demo from the prompt", () => checkDemoFromPrompt(page, machine));
        await step("keyboard alone", () => checkKeyboardWalk(page, machine));
        checkRequests(requests, url);
        await page.screenshot({ path: path.join(opts.out, "page.png"), fullPage: true });
        await step("phone", () => checkPhone(browser, url, opts.out));
        for (const [file, counts] of [["korve.jsdos", false], ["js-dos/emulators/wdosbox.wasm", true]]) {
            await step(`status with ${file} missing, then Retry`, () => checkErrorStatus(browser, url, file, counts));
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
