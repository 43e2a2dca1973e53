// The page's script: starts js-dos on the KORVE bundle, sends the Pause key
// and the Pause button to DOS, sizes the screen to the window, tells the
// emulator's state, and shows the installer's screen that the start batch
// kept.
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
// `window.korvePage` holds the emulator's command interface once js-dos
// hands it over ("ci-ready"), the events js-dos reported, in order, the
// state that the status line shows, and the installer's screen as read
// (js-dos refuses a second read of a file while one is under way, so a
// script on the page takes it from here).

const KBD_PAUSE = 284; // js-dos's (GLFW's) code for the Pause key
const DOS_WIDTH = 640; // the emulator's frame in text mode
const DOS_HEIGHT = 400;
const INSTALLER_SCREEN = "BANNER.SCR"; // SCRDUMP's dump: 80x25 cells, then the cursor
const INSTALLER_SCREEN_SIZE = 4002;

const korvePage = { ci: null, events: [], state: "loading", error: null, installerScreen: null };
window.korvePage = korvePage;

const machine = document.getElementById("machine");
const dosBox = document.getElementById("dos");
const bar = document.getElementById("bar");
const statusText = document.getElementById("status");
const fullscreenButton = document.getElementById("fullscreen-button");

// ---- status: loading, running, or what went wrong ----

function setState(state, text) {
    if (korvePage.state === "error") {
        return; // the first error is the one to read
    }
    korvePage.state = state;
    statusText.dataset.state = state;
    statusText.textContent = text;
}

function fail(message) {
    korvePage.error = message;
    setState("error", `error: ${message}`);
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

// ---- the Pause key and the Pause button ----

let pauseDown = false;

function sendPause(down) {
    if (korvePage.ci === null || pauseDown === down) {
        return;
    }
    pauseDown = down;
    korvePage.ci.sendKeyEvent(KBD_PAUSE, down);
}

// Pause, and Pause with Ctrl, which some systems name "Cancel".
function isPauseKey(e) {
    return e.code === "Pause" || e.keyCode === 19 || e.key === "Cancel";
}

function takePauseKey(e, down) {
    if (!isPauseKey(e)) {
        return;
    }
    e.preventDefault();
    e.stopImmediatePropagation();
    if (down && e.ctrlKey) {
        return; // Ctrl-Break: not sendable here (see the head of this file)
    }
    sendPause(down);
}

window.addEventListener("keydown", (e) => takePauseKey(e, true), true);
window.addEventListener("keyup", (e) => takePauseKey(e, false), true);
window.addEventListener("blur", () => sendPause(false));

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

// ---- full screen: the screen and its bar ----

fullscreenButton.disabled = !document.fullscreenEnabled;
fullscreenButton.addEventListener("click", () => {
    if (document.fullscreenElement) {
        document.exitFullscreen();
    } else {
        machine.requestFullscreen().catch((e) => { fullscreenButton.title = e.message; });
    }
});
document.addEventListener("fullscreenchange", () => {
    fullscreenButton.textContent = document.fullscreenElement ? "Leave full screen" : "Full screen";
    layout();
});

// ---- the screen's size ----

// The 640x400 frame scaled by a whole number of device pixels where the
// space allows at least one such pixel per CSS pixel, so every DOS pixel is
// a square of whole pixels; in less space (a phone), scaled to fit.
function screenScale(width, height) {
    const fit = Math.min(width / DOS_WIDTH, height / DOS_HEIGHT);
    const dpr = window.devicePixelRatio || 1;
    const whole = Math.floor(fit * dpr);
    return whole >= dpr ? whole / dpr : fit;
}

// The space for the screen: the window's width, and its height below the
// page's header and the bar, so that the whole screen shows without
// scrolling; in full screen, the display less the bar.
function layout() {
    const box = machine.getBoundingClientRect();
    const page = document.documentElement;
    let width;
    let height;
    if (document.fullscreenElement === machine) {
        width = window.innerWidth;
        height = window.innerHeight - bar.offsetHeight;
    } else {
        const margin = box.left + window.scrollX;
        width = page.clientWidth - 2 * margin;
        height = window.innerHeight - (box.top + window.scrollY) - bar.offsetHeight - margin;
    }
    const scale = screenScale(Math.max(width, 1), Math.max(height, 1));
    dosBox.style.width = `${DOS_WIDTH * scale}px`;
    dosBox.style.height = `${DOS_HEIGHT * scale}px`;
    korvePage.scale = scale;
}

window.addEventListener("resize", layout);
window.addEventListener("load", layout); // the header may grow once its fonts are in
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

// ---- the emulator ----

if (typeof Dos !== "function") {
    fail("js-dos/js-dos.js did not load");
} else {
    Dos(dosBox, {
        url: "korve.jsdos",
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
                showInstallerScreen(arg).catch((e) => {
                    document.getElementById("installer-screen").textContent = `(not read: ${e.message})`;
                });
            }
        },
    });
}
