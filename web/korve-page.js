// The page's script: loads the bundle and the emulator with their progress
// shown, starts js-dos on them, switches between the monitor and the demo,
// sends the Pause key, the Pause button and the on-screen keys to DOS,
// shares the keyboard between the page and DOS, sizes the screen to the
// window, tells what runs, and shows the installer's screen that the start
// batch kept.
//
// The keyboard. js-dos takes every key from `window`. Here a key goes to
// DOS only while the screen has the focus (a click on it, the "Keys to
// DOS" button or F12; it is no stop of Tab, which would be caught there)
// or nothing has (the page just loaded; Tab then moves into the controls):
// on a control of the page, Tab, Enter and Space do what they do on a
// page, and js-dos never sees them. F12 moves the keyboard between DOS and
// the page: from the screen to the "Keys to DOS" button, from anywhere
// else to the screen. DOS programs have no use for F12: the PC keyboard
// they were written for has no such key, and the BIOS's INT 16h service 0
// drops it.
//
// The Pause key. js-dos keeps it for itself: its keyboard handler on
// `window` maps keyCode 19 to its key code 284 and, on the press, toggles
// its own pause of the emulation instead of sending the key; only the
// release reaches the emulator. A person pressing Pause here would see the
// whole machine stop and the manager's pause flag stay 0. This script takes
// the key first (a capturing listener on `window` runs before js-dos's own)
// and sends the press and the release to the emulated keyboard, which then
// delivers what DOSBox delivers for Pause: E1 1D 45 on the press, E1 9D C5
// on the release. A key held down repeats in the browser, not on DOS's side.
// The Pause button sends the same press and release, while it is held.
//
// Ctrl+Pause is Ctrl-Break on a PC keyboard (E0 46 E0 C6). This emulator's
// keyboard has no way to send it: for Pause it sends E1 1D 45 whatever
// else is held, and it has no key that sends E0 46. The page therefore
// sends nothing for Pause while Ctrl is down, so that the manager does not
// see a Pause that was not pressed.
//
// The Monitor and Demo buttons switch programs as a person at the keyboard
// would: the one that runs ends on Esc (both do), and at the DOS prompt the
// page types the other's name and Enter (see "what runs" below).
//
// `window.korvePage` holds the emulator's command interface once js-dos
// hands it over ("ci-ready"), the events js-dos reported, in order, the
// state that the status line shows, the program that runs, and the
// installer's screen as read (js-dos refuses a second read of a file while
// one is under way, so a script on the page takes it from here).

const KBD_PAUSE = 284; // js-dos's (GLFW's) code for the Pause key
const DOS_WIDTH = 640; // the emulator's frame in text mode
const DOS_HEIGHT = 400;
const INSTALLER_SCREEN = "BANNER.SCR"; // SCRDUMP's dump: 80x25 cells, then the cursor
const INSTALLER_SCREEN_SIZE = 4002;

const korvePage = {
    ci: null, events: [], state: "loading", error: null, installerScreen: null,
    loaded: {},      // file -> [bytes received, bytes in all] while the page loads it
    sent: [],        // every key event the page sent to DOS: [code, pressed]
    held: false,     // the demo was held by Pause and no key has gone on since
    program: null,   // what the emulator says runs: "KORVEMON", "DEMO", "DOSBOX" at the prompt, ...
    switching: null, // the program the page is starting, while it does
};
window.korvePage = korvePage;

const stage = document.getElementById("stage");
const dosBox = document.getElementById("dos");
const controls = document.getElementById("controls");
const statusText = document.getElementById("status");
const retryButton = document.getElementById("retry-button");
const keyboardButton = document.getElementById("keyboard-button");
const fullscreenButton = document.getElementById("fullscreen-button");
const programButtons = {
    KORVEMON: document.getElementById("monitor-button"),
    DEMO: document.getElementById("demo-button"),
};

// ---- status: loading, running, or what went wrong ----

// The status line is a live region (role "status"): a screen reader says
// each change. Loading's progress changes it at most every LOADING_MS.
function setState(state, text) {
    if (korvePage.state === "error") {
        return; // the first error is the one to read, until Retry
    }
    korvePage.state = state;
    statusText.dataset.state = state;
    if (statusText.textContent !== text) {
        statusText.textContent = text;
    }
}

function fail(message) {
    if (korvePage.state === "error") {
        return;
    }
    korvePage.error = message;
    setState("error", `error: ${message}`);
    retryButton.hidden = false;
    enableControls();
}

// js-dos reports a failed start (the bundle or an emulator file not found)
// only on its own screen, under the heading "Oops...
// Something went wrong...", with the message in the element after it.
new MutationObserver(() => {
    if (korvePage.state === "error") {
        return;
    }
    for (const el of dosBox.querySelectorAll("div")) {
        if (el.childElementCount === 0 && /Something went wrong/.test(el.textContent)) {
            const message = el.nextElementSibling?.textContent.replace(/^"|"$/g, "").trim();
            fail(message || el.textContent.trim());
            return;
        }
    }
}).observe(dosBox, { childList: true, subtree: true, characterData: true });

// The controls that can act: Pause and the keys once the emulator takes
// keys, Monitor and Demo as showProgram says.
function enableControls() {
    const ready = korvePage.ci !== null && korvePage.state !== "error";
    pauseButton.disabled = !ready;
    for (const el of document.querySelectorAll("#keys button, #keys input")) {
        el.disabled = !ready;
    }
    if (!ready) {
        for (const button of Object.values(programButtons)) {
            button.disabled = true;
        }
    }
}

// ---- keys: the Pause key and button, who has the keyboard, the keys a phone lacks ----

// js-dos's (GLFW's) codes for the keys the page sends; a letter's is its
// capital's ASCII code, a digit's its own.
const KBD = {
    Escape: 256, Enter: 257, Tab: 258, Backspace: 259, Space: 32, Pause: KBD_PAUSE, ShiftLeft: 340,
};
// Signs the Type field can type: unshifted, and with Shift.
const SIGNS = { " ": 32, ".": 46, "-": 45, "/": 47, "\\": 92, ";": 59, "=": 61, ",": 44, "'": 39 };
const SHIFTED_SIGNS = { ":": 59, "_": 45, "?": 47, "*": 56, "!": 49 };
// Keys that put nothing in the BIOS keyboard buffer: they do not let a
// held demo go on. Nor does S, which saves its screen.
const SILENT_KEYS = ["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock", "NumLock", "ScrollLock", "Pause"];

let pauseDown = false;

// Whatever lets the held demo go on: a key that types reached DOS.
function keyTyped(code) {
    if (korvePage.held && code !== KBD_PAUSE && code !== "S".charCodeAt(0)) {
        korvePage.held = false;
        showProgram();
    }
}

// A key held down repeats in the browser, not on DOS's side: the press
// goes once, and the release once.
function sendPause(down) {
    if (korvePage.ci === null || pauseDown === down) {
        return;
    }
    pauseDown = down;
    korvePage.ci.sendKeyEvent(KBD_PAUSE, down);
    if (down && korvePage.program === "DEMO" && korvePage.switching === null) {
        korvePage.held = true; // DEMO holds on Pause until a key that types
        showProgram();
    }
}

// Pause, and Pause with Ctrl, which some systems name "Cancel".
function isPauseKey(e) {
    return e.code === "Pause" || e.keyCode === 19 || e.key === "Cancel";
}

function takePauseKey(e, down) {
    e.preventDefault();
    e.stopImmediatePropagation();
    if (down && e.ctrlKey) {
        return; // Ctrl-Break: not sendable here (see the head of this file)
    }
    sendPause(down);
}

function screenHasFocus() {
    const el = document.activeElement;
    return el === dosBox || dosBox.contains(el);
}

// DOS has the keyboard while the screen has the focus, or nothing has.
function dosHasKeyboard() {
    const el = document.activeElement;
    return el === null || el === document.body || screenHasFocus();
}

const keysAtDos = new Set(); // keys whose press went to DOS: their release goes there too

function routeKey(e, down) {
    if (e.code === "F12" || e.key === "F12") {
        e.preventDefault();
        e.stopImmediatePropagation();
        if (down && !e.repeat) {
            if (screenHasFocus()) {
                keyboardButton.focus();
            } else {
                dosBox.focus({ preventScroll: true });
            }
        }
        return;
    }
    if (isPauseKey(e)) {
        takePauseKey(e, down); // from anywhere on the page: the page has no use for it
        return;
    }
    if (!down) {
        if (!keysAtDos.delete(e.code)) {
            e.stopImmediatePropagation();
        }
        return;
    }
    const toDos = screenHasFocus() || (dosHasKeyboard() && e.key !== "Tab");
    if (!toDos) {
        e.stopImmediatePropagation(); // the page's: focus moves, a control is pressed, a field types
        return;
    }
    keysAtDos.add(e.code);
    if (!SILENT_KEYS.includes(e.key) && e.code !== "KeyS") {
        keyTyped(0);
    }
}

// Registered before js-dos starts, so that these run before its own
// handlers on `window`.
window.addEventListener("keydown", (e) => routeKey(e, true), true);
window.addEventListener("keyup", (e) => routeKey(e, false), true);
window.addEventListener("blur", () => sendPause(false));

// A press on the screen gives it the keyboard.
dosBox.addEventListener("pointerdown", () => {
    if (!screenHasFocus()) {
        dosBox.focus({ preventScroll: true });
    }
});

function showKeyboard() {
    const dos = screenHasFocus();
    keyboardButton.setAttribute("aria-pressed", String(dos));
    keyboardButton.textContent = dos ? "Keys to the page (F12)" : "Keys to DOS (F12)";
    keyboardButton.title = dos ? "DOS has the keyboard: F12 (or this button) gives it back to the page"
        : "Gives the keyboard to DOS (F12 gives it back)";
}
document.addEventListener("focusin", showKeyboard);
document.addEventListener("focusout", () => setTimeout(showKeyboard, 0));
keyboardButton.addEventListener("mousedown", (e) => e.preventDefault()); // the focus stays where it was
keyboardButton.addEventListener("click", () => {
    if (screenHasFocus()) {
        keyboardButton.focus();
    } else {
        dosBox.focus({ preventScroll: true });
    }
});

const pauseButton = document.getElementById("pause-button");
pauseButton.addEventListener("pointerdown", (e) => {
    e.preventDefault(); // keeps the focus where it was, and no text is selected
    pauseButton.setPointerCapture(e.pointerId);
    sendPause(true);
});
for (const name of ["pointerup", "pointercancel", "lostpointercapture"]) {
    pauseButton.addEventListener(name, () => sendPause(false));
}
// Enter or Space on the button (a click with no pointer): press and release.
pauseButton.addEventListener("click", (e) => {
    if (e.detail === 0) {
        sendPause(true);
        sendPause(false);
    }
});

// The on-screen keys: a press and a release each, the focus left where
// it was (a phone's own keyboard does not open).
for (const button of document.querySelectorAll("#keys .dos-key")) {
    button.addEventListener("mousedown", (e) => e.preventDefault());
    button.addEventListener("click", () => {
        if (korvePage.ci === null) {
            return;
        }
        const key = button.dataset.key;
        if (key === "Pause") {
            sendPause(true);
            sendPause(false);
            return;
        }
        pressKey(KBD[key]);
        keyTyped(KBD[key]);
    });
}

// The Type field: its text typed into DOS, then Enter. At most 12
// characters and Enter, under the BIOS keyboard buffer's 15, so they go at
// once; a character the field cannot type is said on the status line.
document.getElementById("type-form").addEventListener("submit", (e) => {
    e.preventDefault();
    const field = document.getElementById("type-text");
    if (korvePage.ci === null) {
        return;
    }
    const codes = [];
    for (const ch of field.value) {
        const up = ch.toUpperCase();
        if (/[A-Z0-9]/.test(up)) {
            codes.push([up.charCodeAt(0), false]);
        } else if (ch in SIGNS) {
            codes.push([SIGNS[ch], false]);
        } else if (ch in SHIFTED_SIGNS) {
            codes.push([SHIFTED_SIGNS[ch], true]);
        } else {
            field.setCustomValidity(`${JSON.stringify(ch)} cannot be typed here`);
            field.reportValidity();
            return;
        }
    }
    field.setCustomValidity("");
    for (const [code, shift] of codes) {
        if (shift) {
            korvePage.ci.sendKeyEvent(KBD.ShiftLeft, true);
        }
        pressKey(code);
        if (shift) {
            korvePage.ci.sendKeyEvent(KBD.ShiftLeft, false);
        }
    }
    pressKey(KBD_ENTER);
    keyTyped(KBD_ENTER);
    field.value = "";
});

// ---- what runs: the monitor or the demo ----

// The page types a program's name at the DOS prompt with the emulator's
// keyboard, the way a person would, rather than leave a choice on C: for a
// batch loop: DOS does not see a file the page makes on C: (DOSBox lists a
// folder once), and the monitor that a visitor starts at the prompt is in
// no batch. The manager stays resident and its count runs on. The names
// are at most 8 keys and Enter, fewer than the BIOS keyboard buffer's 15,
// so they are sent at once. When a demo that the page started ends (Esc,
// in the demo or from the page), the page starts the monitor again; Esc in
// the monitor leaves the visitor at the prompt, as at the start.

const SHELL = "DOSBOX";   // getRunningProgram's name for DOSBox's shell: the prompt, or a batch between programs
const WHAT = { KORVEMON: "the monitor", DEMO: "the demo" };
const KBD_ENTER = 257;    // js-dos's codes; the letters' are their capitals' ASCII codes
const KBD_ESCAPE = 256;
const WATCH_MS = 100;     // how often the page asks what runs
const SWITCH_MS = 20000;  // how long a program may take to end or to start

let monitorSeen = false;  // the start batch has reached the monitor, its last line
let demoByPage = false;   // the demo that runs was started by the page

function pressKey(code) {
    korvePage.ci.sendKeyEvent(code, true);
    korvePage.ci.sendKeyEvent(code, false);
}

function typeLine(text) {
    for (const ch of text) {
        pressKey(ch.charCodeAt(0));
    }
    pressKey(KBD_ENTER);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function programBecomes(name) {
    for (const end = Date.now() + SWITCH_MS; Date.now() < end; await sleep(WATCH_MS / 2)) {
        if (await korvePage.ci.getRunningProgram() === name) {
            return;
        }
    }
    throw new Error(name === SHELL ? "the program did not end on Esc" : `${name} did not start`);
}

// The status line and the buttons, from what runs: the button of the
// program that runs is pressed; neither can switch while another program
// runs (one the visitor started at the prompt) or the page is switching.
function showProgram() {
    const name = korvePage.program;
    const target = korvePage.switching;
    for (const [program, button] of Object.entries(programButtons)) {
        button.setAttribute("aria-pressed", String(name === program && target === null));
        button.disabled = !monitorSeen || target !== null || !(name === SHELL || name in WHAT);
    }
    if (korvePage.state !== "running" && korvePage.state !== "held") {
        return;
    }
    let text;
    if (korvePage.held && name === "DEMO" && target === null) {
        text = "the demo is held by Pause (DEMO): a key that types goes on";
    } else if (target !== null) {
        text = `starting ${WHAT[target]} (${target})`;
    } else if (name in WHAT) {
        text = `running ${WHAT[name]} (${name})`;
    } else if (name === SHELL) {
        text = monitorSeen ? "at the DOS prompt" : "running the start batch";
    } else {
        text = `running ${name}`;
    }
    statusText.dataset.program = target ?? name;
    setState(korvePage.held && name === "DEMO" && target === null ? "held" : "running", text);
}

// Ends the program that runs (the monitor or the demo) and starts `target`
// at the prompt; from the prompt, starts it there. One switch at a time.
async function switchTo(target) {
    const ci = korvePage.ci;
    if (ci === null || !monitorSeen || korvePage.switching !== null) {
        return;
    }
    korvePage.switching = target;
    try {
        const now = await ci.getRunningProgram();
        if (now === target || !(now === SHELL || now in WHAT)) {
            return;
        }
        showProgram();
        pressKey(KBD_ESCAPE); // ends the program; at the prompt, clears a half-typed line
        if (now !== SHELL) {
            await programBecomes(SHELL);
        }
        demoByPage = target === "DEMO";
        typeLine(target);
        await programBecomes(target);
    } catch (e) {
        fail(e.message);
    } finally {
        korvePage.switching = null;
        korvePage.held = false;
        korvePage.program = await ci.getRunningProgram();
        showProgram();
    }
}

for (const [program, button] of Object.entries(programButtons)) {
    button.addEventListener("mousedown", (e) => e.preventDefault()); // the focus stays where it was
    button.addEventListener("click", () => {
        switchTo(program).catch((e) => fail(e.message));
    });
}

async function watchProgram(ci) {
    for (;;) {
        const name = await ci.getRunningProgram();
        if (korvePage.switching === null && name !== korvePage.program) {
            const ended = korvePage.program;
            korvePage.program = name;
            korvePage.held = false;
            monitorSeen ||= name === "KORVEMON";
            if (ended === "DEMO" && demoByPage) {
                demoByPage = false;
                if (name === SHELL) {
                    switchTo("KORVEMON").catch((e) => fail(e.message));
                }
            }
            showProgram();
        }
        await sleep(WATCH_MS);
    }
}

// ---- full screen: the screen and its controls ----

fullscreenButton.disabled = !document.fullscreenEnabled;
fullscreenButton.addEventListener("mousedown", (e) => e.preventDefault()); // the focus stays where it was
fullscreenButton.addEventListener("click", () => {
    if (document.fullscreenElement) {
        document.exitFullscreen();
    } else {
        stage.requestFullscreen().catch((e) => { fullscreenButton.title = e.message; });
    }
});
document.addEventListener("fullscreenchange", () => {
    fullscreenButton.textContent = document.fullscreenElement ? "Leave full screen" : "Full screen";
    layout();
});

// ---- the screen's size ----

// Every DOS pixel a square of whole device pixels where the space allows
// at least one CSS pixel per DOS pixel, so the text stays even.
//
// On the page: the largest whole-number scale of 640x400 that fits the
// width and, from 2 up, the height under the controls too (the whole
// screen in view); never less than 1 where the width allows 1 (a short
// window scrolls rather than squeeze the screen); fitted to the width
// where it is less than 640 (a phone).
//
// In full screen: the largest whole-number scale from 2 up that the
// display allows under the controls; where none does, fitted to the
// display (1366x768: 1.8 times, not 640x400 in the middle of the black).
function pageScale(width, height) {
    const dpr = window.devicePixelRatio || 1;
    const across = Math.floor(width / DOS_WIDTH * dpr);
    const one = Math.ceil(dpr);
    if (across < one) {
        return width / DOS_WIDTH;
    }
    const down = Math.floor(height / DOS_HEIGHT * dpr);
    return Math.min(across, Math.max(one, down)) / dpr;
}

function fullscreenScale(width, height) {
    const dpr = window.devicePixelRatio || 1;
    const fit = Math.min(width / DOS_WIDTH, height / DOS_HEIGHT);
    const whole = Math.floor(fit * dpr);
    return whole >= 2 * dpr ? whole / dpr : fit;
}

// The space for the screen, from the window's size alone: the stage's
// width (the window's less the page's margins) and the window's height
// under the controls, which span the stage and never depend on the
// screen; in full screen the display less the controls. So the same
// window always gives the same layout, whatever came before it.
function layout() {
    const style = getComputedStyle(stage);
    const padX = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
    const gap = parseFloat(style.rowGap) || 0;
    let scale;
    if (document.fullscreenElement === stage) {
        const padY = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
        scale = fullscreenScale(stage.clientWidth - padX, stage.clientHeight - padY - controls.offsetHeight - gap);
    } else {
        const top = controls.getBoundingClientRect().bottom + window.scrollY + gap;
        const bottom = parseFloat(getComputedStyle(document.body).paddingBottom) || 0;
        scale = pageScale(stage.clientWidth - padX, window.innerHeight - top - bottom);
    }
    const width = `${DOS_WIDTH * scale}px`;
    const height = `${DOS_HEIGHT * scale}px`;
    if (dosBox.style.width !== width || dosBox.style.height !== height) {
        dosBox.style.width = width;
        dosBox.style.height = height;
    }
    korvePage.scale = scale;
}

window.addEventListener("resize", layout);
window.addEventListener("load", layout); // the header may grow once its fonts are in
new ResizeObserver(layout).observe(controls); // a status line that wraps, the keys shown
layout();

// ---- the installer's screen, kept by the start batch ----

// A screen dump's rows as text, trailing blanks cut and the blank rows at
// the end left out.
function dumpText(dump) {
    const rows = [];
    for (let r = 0; r < 25; ++r) {
        let row = "";
        for (let c = 0; c < 80; ++c) {
            const ch = dump[(r * 80 + c) * 2];
            row += ch >= 32 && ch < 127 ? String.fromCharCode(ch) : " ";
        }
        rows.push(row.trimEnd());
    }
    while (rows.length > 0 && rows[rows.length - 1] === "") {
        rows.pop();
    }
    return rows.join("\n");
}

// Reading a file that is not there breaks the emulator's file access, so
// the listing is asked until the dump is there whole.
async function showInstallerScreen(ci) {
    const shown = document.getElementById("installer-screen");
    for (let tries = 0; tries < 600; ++tries) {
        const tree = await ci.fsTree();
        const node = (tree.nodes ?? []).find((n) => n.name === INSTALLER_SCREEN);
        if (node && node.size === INSTALLER_SCREEN_SIZE) {
            korvePage.installerScreen = await ci.fsReadFile(INSTALLER_SCREEN);
            shown.textContent = dumpText(korvePage.installerScreen);
            return;
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    shown.textContent = `(${INSTALLER_SCREEN} did not appear on the emulated disk)`;
}

// ---- the emulator: its files loaded with their progress, then js-dos ----

// The page fetches the bundle and the emulator (DOSBox's script and its
// wasm, the large one) itself, so the status line can give each one's
// bytes as they come and name the one that failed. js-dos then gets the
// bundle from memory (a blob: URL) and asks for the emulator's two files
// again: the server's ETag answers that with 304, nothing is sent twice.
const LOADED = ["korve.jsdos", "js-dos/emulators/wdosbox.wasm", "js-dos/emulators/wdosbox.js"];
const LOADING_MS = 250; // the status line's progress changes at most this often
let dosStarted = false;

const bytes = (n) => n.toLocaleString("en-US");

function showLoading() {
    const parts = Object.entries(korvePage.loaded).map(([file, [got, all]]) =>
        `${file.split("/").pop()} ${bytes(got)}${all ? ` of ${bytes(all)}` : ""} bytes`);
    setState("loading", `loading ${parts.join(", ")}`);
}

async function fetchWithProgress(file, current) {
    let response;
    try {
        response = await fetch(file, { cache: "no-cache" });
    } catch (e) {
        throw new Error(`${file} could not be loaded (${e.message})`);
    }
    if (!response.ok) {
        throw new Error(`${file} could not be loaded: ${response.status} ${response.statusText}`.trim());
    }
    const all = Number(response.headers.get("content-length")) || 0;
    korvePage.loaded[file] = [0, all];
    const chunks = [];
    let got = 0;
    let shown = 0;
    const reader = response.body.getReader();
    for (;;) {
        let part;
        try {
            part = await reader.read();
        } catch (e) {
            throw new Error(`${file} broke off after ${bytes(got)} bytes (${e.message})`);
        }
        if (part.done) {
            break;
        }
        chunks.push(part.value);
        got += part.value.length;
        if (!current() || korvePage.state === "error") {
            await reader.cancel();
            throw new Error(`${file}: loading given up`);
        }
        korvePage.loaded[file] = [got, all];
        if (Date.now() - shown >= LOADING_MS) {
            shown = Date.now();
            showLoading();
        }
    }
    if (all && got !== all) {
        throw new Error(`${file} broke off after ${bytes(got)} of ${bytes(all)} bytes`);
    }
    showLoading();
    return new Blob(chunks);
}

function startDos(bundle) {
    dosStarted = true;
    setState("loading", "starting the emulator");
    Dos(dosBox, {
        url: URL.createObjectURL(bundle),
        // Without it js-dos loads its emulators from its own web site.
        pathPrefix: "js-dos/emulators/",
        backend: "dosbox",
        backendLocked: true,
        autoStart: true,
        kiosk: true,
        onEvent: (event, arg) => {
            korvePage.events.push(event);
            if (event === "ci-ready") {
                korvePage.ci = arg;
                setState("running", "running");
                enableControls();
                watchProgram(arg).catch((e) => fail(`the running program: ${e.message}`));
                showInstallerScreen(arg).catch((e) => {
                    document.getElementById("installer-screen").textContent = `(not read: ${e.message})`;
                });
            }
        },
    });
}

let attempt = 0; // a Retry's loads replace the earlier ones, which then fall silent

async function load() {
    const mine = ++attempt;
    korvePage.loaded = {};
    korvePage.error = null;
    korvePage.state = "loading";
    retryButton.hidden = true;
    setState("loading", "loading");
    if (typeof Dos !== "function") {
        fail("js-dos/js-dos.js could not be loaded");
        return;
    }
    try {
        const [bundle] = await Promise.all(LOADED.map((file) => fetchWithProgress(file, () => mine === attempt)));
        startDos(bundle);
    } catch (e) {
        if (mine === attempt) {
            fail(e.message);
        }
    }
}

// Retry: the files again; once js-dos has started (and failed), the page
// again, since js-dos cannot be started twice in one page.
retryButton.addEventListener("click", () => {
    if (dosStarted || typeof Dos !== "function") {
        window.location.reload();
    } else {
        load();
    }
});

if (window.matchMedia("(any-pointer: coarse)").matches || navigator.maxTouchPoints > 0) {
    document.documentElement.classList.add("touch");
}
showKeyboard();
enableControls();
load();
