// The emulated PC of the page, as a check reaches it through the browser:
// the files on its C: and its frame through the command interface that the
// page keeps from js-dos (`window.korvePage.ci`), its keyboard and mouse
// through the browser's own input events. It knows nothing of what a check
// expects.

export const WAIT_MS = 60000;  // one state a check waits for
const POLL_MS = 50;

const SHIFTED = { "(": "Digit9", ")": "Digit0", ":": "Semicolon", "_": "Minus" };
const UNSHIFTED = { " ": "Space", ".": "Period", "-": "Minus", "\n": "Enter" };

export class Failure extends Error {}

export function expect(cond, message) {
    if (!cond) {
        throw new Failure(message);
    }
}

// Polls fn until it returns something other than null/undefined/false.
export async function until(what, fn, ms = WAIT_MS) {
    const end = Date.now() + ms;
    for (;;) {
        const v = await fn();
        if (v !== null && v !== undefined && v !== false) {
            return v;
        }
        if (Date.now() > end) {
            throw new Failure(`waited ${ms / 1000} s for ${what}`);
        }
        await new Promise((r) => setTimeout(r, POLL_MS));
    }
}

// The characters of a SCRDUMP file (80x25 cells, character then attribute)
// as 25 rows, trailing blanks cut.
export function screenText(dump) {
    const rows = [];
    for (let r = 0; r < 25; ++r) {
        let s = "";
        for (let c = 0; c < 80; ++c) {
            s += String.fromCharCode(dump[(r * 80 + c) * 2] || 32);
        }
        rows.push(s.trimEnd());
    }
    return rows;
}

export class Machine {
    constructor(page) {
        this.page = page;
        this.glyphs = null;   // mask -> character, from the typed line
        this.lastRows = null; // the last screen read, for the failure output
    }

    async files() {
        return this.page.evaluate(async () => {
            const tree = await window.korvePage.ci.fsTree();
            return Object.fromEntries((tree.nodes ?? []).filter((n) => n.nodes === null).map((n) => [n.name, n.size]));
        });
    }

    // A file the DOS side wrote, once it has its full size. Reading a file
    // that does not exist breaks the emulator's file access, so the tree is
    // asked first.
    async read(name, size) {
        await until(`${name} on C: (${size} bytes)`, async () => (await this.files())[name] === size);
        const bytes = await this.page.evaluate(async (n) => Array.from(await window.korvePage.ci.fsReadFile(n)), name);
        return Uint8Array.from(bytes);
    }

    async program() {
        return this.page.evaluate(() => window.korvePage.ci.getRunningProgram());
    }

    // The frame as character cells: for each 8x16 cell, the pixels that
    // differ from its top-left one (16 rows of 8 bits, as hex), and that
    // pixel's colour (the cell's background: the top row of every glyph
    // read here is blank).
    async cells() {
        return this.page.evaluate(async () => {
            const im = await window.korvePage.ci.screenshot();
            const { width, height, data } = im;
            const hex = (v) => v.toString(16).padStart(2, "0");
            const rows = [];
            for (let r = 0; r < height / 16; ++r) {
                const masks = [];
                const backs = [];
                for (let c = 0; c < width / 8; ++c) {
                    const at = (x, y) => ((r * 16 + y) * width + c * 8 + x) * 4;
                    const bg = at(0, 0);
                    let mask = "";
                    for (let y = 0; y < 16; ++y) {
                        let bits = 0;
                        for (let x = 0; x < 8; ++x) {
                            const p = at(x, y);
                            if (data[p] !== data[bg] || data[p + 1] !== data[bg + 1] || data[p + 2] !== data[bg + 2]) {
                                bits |= 0x80 >> x;
                            }
                        }
                        mask += hex(bits);
                    }
                    masks.push(mask);
                    backs.push(hex(data[bg]) + hex(data[bg + 1]) + hex(data[bg + 2]));
                }
                rows.push({ masks, backs });
            }
            return { width, height, rows };
        });
    }

    // The glyph of each character from a screen whose characters are known
    // (a SCRDUMP file), for its rows above `rows`.
    learnGlyphs(frame, dump, rows) {
        const glyphs = new Map();
        for (let r = 0; r < rows; ++r) {
            for (let c = 0; c < 80; ++c) {
                const ch = String.fromCharCode(dump[(r * 80 + c) * 2]);
                const mask = frame.rows[r].masks[c];
                if (ch === " " || ch === "\0") {
                    continue;
                }
                expect(!glyphs.has(mask) || glyphs.get(mask) === ch,
                       `characters ${JSON.stringify(glyphs.get(mask))} and ${JSON.stringify(ch)} have one glyph`);
                glyphs.set(mask, ch);
            }
        }
        this.glyphs = glyphs;
    }

    // How many cells of the frame show something: the typing waits on it
    // before the glyphs are known (the blinking cursor may add one).
    async inked() {
        const blank = "0".repeat(32);
        const frame = await this.cells();
        return frame.rows.reduce((n, r) => n + r.masks.filter((m) => m !== blank).length, 0);
    }

    // The screen as 25 text rows ("?" for a glyph not learnt) and the
    // background colour of each cell.
    async screen() {
        const frame = await this.cells();
        expect(frame.width === 640 && frame.height === 400, `the frame is ${frame.width}x${frame.height}, not text mode's 640x400`);
        const blank = "0".repeat(32);
        const rows = frame.rows.map((r) => r.masks.map((m) => (m === blank ? " " : this.glyphs.get(m) ?? "?")).join(""));
        this.lastRows = rows;
        return { rows, backs: frame.rows.map((r) => r.backs) };
    }

    // ---- browser input ----

    // Types text with browser key events, Shift pressed for capitals and the
    // shifted signs (js-dos passes key codes, so the DOS side sees Shift itself).
    async typeText(text) {
        for (const ch of text) {
            if (SHIFTED[ch] || /[A-Z]/.test(ch)) {
                await this.page.keyboard.press(`Shift+${SHIFTED[ch] ?? "Key" + ch}`);
            } else if (/[a-z]/.test(ch)) {
                await this.page.keyboard.press("Key" + ch.toUpperCase());
            } else if (/[0-9]/.test(ch)) {
                await this.page.keyboard.press("Digit" + ch);
            } else {
                expect(UNSHIFTED[ch], `no key for ${JSON.stringify(ch)}`);
                await this.page.keyboard.press(UNSHIFTED[ch]);
            }
        }
    }

    // Types a command at the DOS prompt a few keys at a time, each time waiting
    // until the shell has echoed them, so that no more keys wait than the BIOS
    // keyboard buffer holds (15), however slowly the emulator runs.
    async typeCommand(text) {
        const CHUNK = 8;
        for (let i = 0; i < text.length; i += CHUNK) {
            const chunk = text.slice(i, i + CHUNK);
            const before = await this.inked();
            const want = before + chunk.replace(/ /g, "").length;
            await this.typeText(chunk);
            await until(`the shell to echo ${JSON.stringify(chunk)}`, async () => (await this.inked()) >= want);
        }
        await this.typeText("\n");
    }

    // Moves the browser's mouse over the emulator's canvas to the fractions
    // (fx, fy) of it, in steps as a hand does.
    async moveMouse(fx, fy) {
        const box = await this.page.locator("#dos canvas").boundingBox();
        expect(box, "the page shows no emulator canvas");
        await this.page.mouse.move(box.x + fx * box.width, box.y + fy * box.height, { steps: 12 });
    }
}
