// The page's script: starts js-dos on the KORVE bundle and sends the
// browser's Pause key to DOS.
//
// js-dos keeps the Pause key for itself: its keyboard handler on `window`
// maps keyCode 19 to its key code 284 and, on the press, toggles its own
// pause of the emulation instead of sending the key; only the release reaches
// the emulator. A person pressing Pause here would see the whole machine
// stop and the manager's pause flag stay 0. This script takes the key first
// (a capturing listener on `window` runs before js-dos's own) and sends the
// press and the release to the emulated keyboard, which then delivers what
// DOSBox delivers for a keyboard's Pause: E1 1D 45 on the press, E1 9D C5 on
// the release. A key held down repeats in the browser, not on DOS's side.
//
// `window.korvePage` holds the emulator's command interface once js-dos
// hands it over ("ci-ready"), and the events js-dos reported, in order.

const KBD_PAUSE = 284; // js-dos's (GLFW's) code for the Pause key

const korvePage = { ci: null, events: [] };
window.korvePage = korvePage;

let pauseDown = false;

function isPauseKey(e) {
    return e.code === "Pause" || e.keyCode === 19;
}

function sendPause(down) {
    if (korvePage.ci === null || pauseDown === down) {
        return;
    }
    pauseDown = down;
    korvePage.ci.sendKeyEvent(KBD_PAUSE, down);
}

function takePauseKey(e, down) {
    if (!isPauseKey(e)) {
        return;
    }
    e.preventDefault();
    e.stopImmediatePropagation();
    sendPause(down);
}

window.addEventListener("keydown", (e) => takePauseKey(e, true), true);
window.addEventListener("keyup", (e) => takePauseKey(e, false), true);
window.addEventListener("blur", () => sendPause(false));

const status = document.getElementById("status");

Dos(document.getElementById("dos"), {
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
            status.textContent = "running";
        }
    },
});
