#!/usr/bin/env node
// Runs DOSBox-X (the `emulators` npm package, compiled to wasm) inside Node for
// dosboxx.py, headless, and serves its requests.
//
//     node dosboxx_bridge.js RUN_DIR
//
// RUN_DIR holds dosboxx.conf and c/, whose files become the emulated C:
// (an in-memory file system: nothing the DOS side writes reaches the host
// unless it is asked for). Requests arrive on standard input, one JSON
// object a line, and are served one after another in their order; every
// answer is one JSON line on standard output with the request's id:
//
//   {"op":"tree"}                         -> {"files":{"NAME":size,...}}
//   {"op":"read","name":N}                -> {"data":base64} or {"missing":true}
//   {"op":"write","name":N,"data":b64}    -> {}
//   {"op":"keys","events":[[code,down],...]}  key events back to back
//   {"op":"motion","x":fx,"y":fy}         absolute, 0..1 of the screen
//   {"op":"button","button":b,"down":d}   0 left, 1 right, 2 middle
//   {"op":"screenshot","path":P}          -> {"width":w,"height":h}, a PNG at P
//   {"op":"frames","seconds":s,"path":P}  -> {"count":n}: screenshots back to back
//                                            for s seconds, each as DEMO's tear
//                                            check needs it (demo_frames.mjs), one
//                                            JSON line a frame in P
//   {"op":"pull","dir":D}                 -> {"files":[...]}, every file of C: into D,
//                                            folders too (their names "F/NAME")
//   {"op":"exit"}                         ends the emulator and this process
//
// Key codes are the package's (GLFW's): 65 A, 256 Escape, 257 Enter,
// 283 Print Screen, 284 Pause, 341 left Ctrl. What the emulated machine
// prints through its shell goes to RUN_DIR/dosboxx.log.
"use strict";

const fs = require("fs");
const path = require("path");
const readline = require("readline");
const zlib = require("zlib");

// The package is written for a browser; in Node it needs these few names.
globalThis.window = globalThis;
globalThis.addEventListener = () => {};
globalThis.removeEventListener = () => {};
globalThis.ImageData = class ImageData {
    constructor(data, width, height) {
        this.data = data;
        this.width = width;
        this.height = height;
    }
};

const runDir = process.argv[2];
const log = fs.createWriteStream(path.join(runDir, "dosboxx.log"));

function answer(id, body) {
    process.stdout.write(JSON.stringify(Object.assign({ id }, body)) + "\n");
}

// The package hands a Uint8Array's whole underlying buffer to the emulator,
// so every file goes in as a copy that owns its buffer exactly (a Buffer from
// fs or from a short string is a view into a larger pool).
function owned(bytes) {
    return new Uint8Array(bytes);
}

function crc32(bytes) {
    let c = ~0;
    for (const b of bytes) {
        c ^= b;
        for (let k = 0; k < 8; ++k) {
            c = (c >>> 1) ^ (0xEDB88320 & -(c & 1));
        }
    }
    return ~c >>> 0;
}

function pngChunk(type, data) {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
}

// RGBA pixels as a PNG file: 8-bit RGBA, no filtering.
function writePng(file, width, height, rgba) {
    const rows = Buffer.alloc((width * 4 + 1) * height);
    for (let y = 0; y < height; ++y) {
        rows[y * (width * 4 + 1)] = 0;
        Buffer.from(rgba.buffer, rgba.byteOffset + y * width * 4, width * 4)
            .copy(rows, y * (width * 4 + 1) + 1);
    }
    const ihdr = Buffer.alloc(13);
    ihdr.writeUInt32BE(width, 0);
    ihdr.writeUInt32BE(height, 4);
    ihdr.set([8, 6, 0, 0, 0], 8);
    fs.writeFileSync(file, Buffer.concat([
        Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
        pngChunk("IHDR", ihdr),
        pngChunk("IDAT", zlib.deflateSync(rows)),
        pngChunk("IEND", Buffer.alloc(0)),
    ]));
}

// The files at the top of C: by name, with their sizes.
async function topFiles(ci) {
    const tree = await ci.fsTree();
    const files = {};
    for (const node of tree.nodes || []) {
        if (node.nodes === null && !node.name.startsWith(".")) {
            files[node.name] = node.size;
        }
    }
    return files;
}

// fsReadFile of a name that does not exist never answers and breaks every
// later read, so the tree is asked first.
async function readIfThere(ci, name) {
    const files = await topFiles(ci);
    if (!(name in files)) {
        return null;
    }
    return Buffer.from(await ci.fsReadFile(name));
}

async function serve(ci, req) {
    switch (req.op) {
    case "tree":
        return { files: await topFiles(ci) };
    case "read": {
        const data = await readIfThere(ci, req.name);
        return data === null ? { missing: true } : { data: data.toString("base64") };
    }
    case "write":
        await ci.fsWriteFile(req.name, owned(Buffer.from(req.data, "base64")));
        return {};
    case "keys":
        for (const [code, down] of req.events) {
            ci.sendKeyEvent(code, down);
        }
        return {};
    case "motion":
        ci.sendMouseMotion(req.x, req.y);
        return {};
    case "button":
        ci.sendMouseButton(req.button, req.down);
        return {};
    case "screenshot": {
        const image = await ci.screenshot();
        writePng(req.path, image.width, image.height, image.data);
        return { width: image.width, height: image.height };
    }
    case "frames": {
        const { demoFrameSummary } = await import("./demo_frames.mjs");
        const out = fs.openSync(req.path, "w");
        const end = Date.now() + req.seconds * 1000;
        let count = 0;
        while (Date.now() < end) {
            const image = await ci.screenshot();
            fs.writeSync(out, JSON.stringify(demoFrameSummary(image.data, image.width, image.height)) + "\n");
            ++count;
            // the emulator runs between samples (on this same event loop)
            await new Promise((r) => setTimeout(r, req.gap_ms || 5));
        }
        fs.closeSync(out);
        return { count };
    }
    case "pull": {
        const names = [];
        const walk = async (nodes, prefix) => {
            for (const node of nodes || []) {
                if (node.name.startsWith(".")) {
                    continue;
                }
                const name = prefix + node.name;
                if (node.nodes === null) {
                    fs.writeFileSync(path.join(req.dir, name), Buffer.from(await ci.fsReadFile(name)));
                    names.push(name);
                } else {
                    fs.mkdirSync(path.join(req.dir, name), { recursive: true });
                    await walk(node.nodes, name + "/");
                }
            }
        };
        await walk((await ci.fsTree()).nodes, "");
        return { files: names };
    }
    default:
        throw new Error("unknown request " + req.op);
    }
}

async function main() {
    const dist = path.join(path.dirname(require.resolve("emulators/package.json", { paths: [__dirname] })), "dist");
    require(path.join(dist, "emulators.js"));
    const emulators = globalThis.emulators;
    emulators.pathPrefix = dist + "/";

    const c = path.join(runDir, "c");
    const init = [{ dosboxConf: fs.readFileSync(path.join(runDir, "dosboxx.conf"), "latin1"),
        jsdosConf: { version: "8" } }];
    for (const name of fs.readdirSync(c)) {
        init.push({ path: name, contents: owned(fs.readFileSync(path.join(c, name))) });
    }
    const ci = await emulators.dosboxXNode(init);
    ci.events().onStdout((text) => log.write(text));
    ci.events().onExit(() => {
        answer(null, { event: "exit" });
    });
    answer(null, { event: "started" });

    const lines = readline.createInterface({ input: process.stdin });
    let queue = Promise.resolve();
    lines.on("line", (line) => {
        const req = JSON.parse(line);
        queue = queue.then(async () => {
            if (req.op === "exit") {
                log.end();
                await Promise.race([ci.exit(), new Promise((r) => setTimeout(r, 2000))]);
                process.exit(0);
            }
            try {
                answer(req.id, await serve(ci, req));
            } catch (e) {
                answer(req.id, { error: String(e && e.stack || e) });
            }
        });
    });
    // The host went away: nothing is left to serve.
    lines.on("close", () => process.exit(0));
}

main().catch((e) => {
    process.stderr.write("dosboxx_bridge: " + (e && e.stack || e) + "\n");
    process.exit(1);
});
