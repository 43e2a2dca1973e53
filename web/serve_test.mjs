// The page's server as it runs: serve.mjs started as its own process on a
// fixture folder, asked through a plain TCP socket so that every request
// target reaches it byte for byte as written here.
//
//     node serve_test.mjs
//
// The fixture: TMP/site (the folder served), TMP/site-secret (a sibling
// whose name begins with the served folder's) and TMP/outside.txt. Every
// file outside the site holds a marker that no answer may contain.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

const SERVER = path.join(path.dirname(fileURLToPath(import.meta.url)), "serve.mjs");
const SECRET = "NOT-PART-OF-THE-SITE";
const BOUND_MS = 10000;  // one server start, or one request

function fixture() {
    const top = fs.mkdtempSync(path.join(os.tmpdir(), "korve-serve-"));
    const site = path.join(top, "site");
    fs.mkdirSync(path.join(site, "docs"), { recursive: true });
    fs.writeFileSync(path.join(site, "index.html"), "<p>the page</p>\n");
    fs.writeFileSync(path.join(site, "docs", "interface.md"), "# the reference\n");
    fs.mkdirSync(path.join(top, "site-secret"));
    fs.writeFileSync(path.join(top, "site-secret", "key.txt"), `${SECRET} sibling\n`);
    fs.writeFileSync(path.join(top, "outside.txt"), `${SECRET} parent\n`);
    return { top, site };
}

// Runs serve.mjs with args; resolves with { status, stdout, stderr } when
// it ends, or with { child, url } once it says where it serves.
function start(args) {
    return new Promise((resolve, reject) => {
        const child = spawn(process.execPath, [SERVER, ...args], { stdio: ["ignore", "pipe", "pipe"] });
        let stdout = "";
        let stderr = "";
        const timer = setTimeout(() => { child.kill(); reject(new Error(`serve.mjs ${args.join(" ")}: no answer in ${BOUND_MS} ms`)); }, BOUND_MS);
        child.stdout.on("data", (d) => {
            stdout += d;
            const m = /(http:\/\/127\.0\.0\.1:\d+\/)/.exec(stdout);
            if (m) {
                clearTimeout(timer);
                resolve({ child, url: m[1], stdout });
            }
        });
        child.stderr.on("data", (d) => { stderr += d; });
        child.on("exit", (status) => {
            clearTimeout(timer);
            resolve({ status, stdout, stderr });
        });
    });
}

// One GET with the request target exactly as given; resolves with
// { status, body }.
function get(url, target, headers = "") {
    const { hostname, port } = new URL(url);
    return new Promise((resolve, reject) => {
        const socket = net.connect(Number(port), hostname);
        let data = "";
        socket.setTimeout(BOUND_MS, () => { socket.destroy(); reject(new Error(`GET ${target}: no answer`)); });
        socket.on("connect", () => socket.write(`GET ${target} HTTP/1.1\r\nHost: ${hostname}\r\n${headers}Connection: close\r\n\r\n`));
        socket.on("data", (d) => { data += d.toString("latin1"); });
        socket.on("error", reject);
        socket.on("end", () => {
            const status = Number(/^HTTP\/1\.1 (\d{3})/.exec(data)?.[1]);
            const head = data.slice(0, data.indexOf("\r\n\r\n"));
            const etag = /^etag: (.*)$/im.exec(head)?.[1];
            resolve({ status, etag, body: data.slice(data.indexOf("\r\n\r\n") + 4) });
        });
    });
}

describe("the server's paths", () => {
    let fx;
    let server;
    before(async () => {
        fx = fixture();
        server = await start([fx.site]);
        assert.ok(server.child, `serve.mjs did not start: ${server.stderr}`);
    });
    after(() => {
        server?.child?.kill();
        fs.rmSync(fx.top, { recursive: true, force: true });
    });

    test("serves the site's files", async () => {
        for (const [target, text] of [["/", "the page"], ["/index.html", "the page"], ["/docs/interface.md", "the reference"],
                                      ["/index.html?x=1", "the page"], ["/docs/%69nterface.md", "the reference"]]) {
            const r = await get(server.url, target);
            assert.equal(r.status, 200, target);
            assert.ok(r.body.includes(text), `${target}: ${r.body}`);
        }
        assert.equal((await get(server.url, "/missing.html")).status, 404);
    });

    // The page fetches the emulator's files itself, then js-dos asks again:
    // the second answer, naming the first's ETag, is 304 and empty; a file
    // rewritten since gets a new ETag and its new bytes.
    test("answers a file already fetched with 304, a changed one anew", async () => {
        const first = await get(server.url, "/docs/interface.md");
        assert.ok(first.status === 200 && first.etag, `no ETag: ${first.status}`);
        const again = await get(server.url, "/docs/interface.md", `If-None-Match: ${first.etag}\r\n`);
        assert.equal(again.status, 304);
        assert.equal(again.body, "");
        const file = path.join(fx.site, "docs", "interface.md");
        fs.writeFileSync(file, "# the reference, rebuilt\n");
        try {
            const changed = await get(server.url, "/docs/interface.md", `If-None-Match: ${first.etag}\r\n`);
            assert.equal(changed.status, 200);
            assert.ok(changed.body.includes("rebuilt") && changed.etag !== first.etag, changed.body);
        } finally {
            fs.writeFileSync(file, "# the reference\n");
        }
    });

    // Each tries to leave the site: the answer is a refusal (400 or 403),
    // with nothing of a file outside it.
    const outside = (fx) => path.join(fx.top, "outside.txt");
    const hostile = [
        ["..", "/../outside.txt"],
        ["..  deeper", "/docs/../../outside.txt"],
        ["%2e%2e", "/%2e%2e/outside.txt"],
        ["%2E%2E", "/%2E%2E/outside.txt"],
        [".%2e", "/.%2e/outside.txt"],
        ["%2e.  after a folder", "/docs/%2e./%2e%2E/outside.txt"],
        ["..%2f", "/..%2foutside.txt"],
        ["..%2F  twice", "/docs%2F..%2F..%2Foutside.txt"],
        ["%2e%2e%2f", "/%2e%2e%2foutside.txt"],
        ["..%5c", "/..%5coutside.txt"],
        ["%5C  twice", "/docs%5C..%5C..%5Coutside.txt"],
        ["..\\", "/..\\outside.txt"],
        ["\\  twice", "/docs\\..\\..\\outside.txt"],
        ["sibling", "/../site-secret/key.txt"],
        ["sibling  %2e%2e", "/%2e%2e/site-secret/key.txt"],
        ["sibling  by name", "/../site-secret%2fkey.txt"],
        ["//", (fx) => "/" + outside(fx)],
        ["//  and ..", "//../outside.txt"],
        ["//  host-like", "//127.0.0.1/../outside.txt"],
        ["%00", "/index.html%00/../../outside.txt"],
        ["no leading /", "../outside.txt"],
    ];
    for (const [name, target] of hostile) {
        test(`refuses ${name}`, async () => {
            const t = typeof target === "function" ? target(fx) : target;
            const r = await get(server.url, t);
            assert.ok(r.status === 400 || r.status === 403, `${t}: status ${r.status}`);
            assert.ok(!r.body.includes(SECRET), `${t} served a file outside the site: ${r.body}`);
        });
    }
});

describe("the server's command line", () => {
    let fx;
    before(() => { fx = fixture(); });
    after(() => fs.rmSync(fx.top, { recursive: true, force: true }));

    // Each ends at once with status 2 and the usage line, and serves nothing.
    const refused = [
        ["a misspelt option", (s) => [s, "--prot", "8732"]],
        ["an option before DIR", (s) => ["--prot", "8732", s]],
        ["a second folder", (s) => [s, s]],
        ["--port without a number", (s) => [s, "--port"]],
        ["--port not a number", (s) => [s, "--port", "80x"]],
        ["--port out of range", (s) => [s, "--port", "65536"]],
        ["no folder", () => ["--port", "0"]],
        ["a folder without a page", (s) => [path.join(s, "docs")]],
    ];
    for (const [name, args] of refused) {
        test(`refuses ${name}`, async () => {
            const r = await start(args(fx.site));
            r.child?.kill();
            assert.equal(r.child, undefined, `it served at ${r.url}`);
            assert.equal(r.status, 2);
            assert.match(r.stderr, /^usage: node serve\.mjs DIR \[--port N\]/m);
        });
    }

    test("serves on the port it is given", async () => {
        const probe = net.createServer();
        await new Promise((resolve) => probe.listen(0, "127.0.0.1", resolve));
        const port = probe.address().port;
        await new Promise((resolve) => probe.close(resolve));
        const r = await start([fx.site, "--port", String(port)]);
        try {
            assert.equal(r.url, `http://127.0.0.1:${port}/`);
            assert.equal((await get(r.url, "/")).status, 200);
        } finally {
            r.child?.kill();
        }
    });
});
