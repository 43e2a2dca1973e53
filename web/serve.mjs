// A static file server for the page's folder, on 127.0.0.1 only.
//
//     node serve.mjs DIR [--port N]
//
// serves DIR (build/site) at the address it prints, on port N or a free one,
// until it is stopped (Ctrl-C). Any other argument is refused with the usage
// line and status 2. The browser check imports `serve` and starts it on a
// free port, with a hook that sees every request.
//
// A request names a file inside DIR or nothing: the path must begin with a
// single "/", holds no backslash and no encoded separator (%2f, %5c), and
// what it decodes to must lie inside DIR once joined to it ("..", encoded or
// not, cannot climb out, nor reach a sibling folder whose name begins with
// DIR's). Every other path is refused, and nothing outside DIR is read.

import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const USAGE = "usage: node serve.mjs DIR [--port N]   (DIR: the built page, build/site; N: 0 to 65535, 0 or none for a free port)";

const TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".md": "text/plain; charset=utf-8",
    ".wasm": "application/wasm",
    ".png": "image/png",
    ".woff": "font/woff",
    ".jsdos": "application/zip",
};

// The file that a request's target names inside base, or { status, why }
// when the server refuses it.
export function siteFile(base, target) {
    const raw = target.split(/[?#]/)[0];
    if (!raw.startsWith("/") || raw.startsWith("//")) {
        // "//x" reads as a host name to a URL parser and as an absolute
        // path to a path resolver: it names no file of the site.
        return { status: 400, why: "bad path" };
    }
    if (raw.includes("\\") || /%2f|%5c/i.test(raw)) {
        // A separator inside a name, or one that only some systems take as
        // a separator: never a name the site has.
        return { status: 400, why: "bad path" };
    }
    let rel;
    try {
        rel = decodeURIComponent(raw);
    } catch {
        return { status: 400, why: "bad path" };
    }
    if (rel.includes("\0")) {
        return { status: 400, why: "bad path" };
    }
    if (rel.endsWith("/")) {
        rel += "index.html";
    }
    const file = path.join(base, rel);
    if (!file.startsWith(base + path.sep)) {
        return { status: 403, why: "outside the site" };
    }
    return { file };
}

// Resolves with { server, url } once the server listens. onRequest(method,
// path, status) is called for every request answered.
export function serve(root, { port = 0, onRequest = () => {} } = {}) {
    const base = path.resolve(root);
    const server = http.createServer((req, res) => {
        const answer = (status, headers, body) => {
            onRequest(req.method, req.url, status);
            res.writeHead(status, headers);
            res.end(body);
        };
        if (req.method !== "GET" && req.method !== "HEAD") {
            return answer(405, { "content-type": "text/plain" }, "GET only\n");
        }
        const named = siteFile(base, req.url);
        if (named.file === undefined) {
            return answer(named.status, { "content-type": "text/plain" }, named.why + "\n");
        }
        fs.readFile(named.file, (err, data) => {
            if (err) {
                return answer(404, { "content-type": "text/plain" }, "not found\n");
            }
            const type = TYPES[path.extname(named.file).toLowerCase()] ?? "application/octet-stream";
            // Kept by the browser but asked again each time: the ETag (the
            // contents' hash) lets a file the page has already fetched come
            // back as 304, and a rebuilt one as itself.
            const etag = `"${crypto.createHash("sha256").update(data).digest("base64url").slice(0, 27)}"`;
            const headers = { "content-type": type, "cache-control": "no-cache", etag };
            if (req.headers["if-none-match"] === etag) {
                return answer(304, headers, "");
            }
            answer(200, { ...headers, "content-length": data.length }, req.method === "HEAD" ? "" : data);
        });
    });
    return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, "127.0.0.1", () => {
            resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
        });
    });
}

// { dir, port } from the command line, or null when it is not DIR [--port N].
function parseArgs(argv) {
    let dir = null;
    let port = 0;
    for (let i = 0; i < argv.length; ++i) {
        if (argv[i] === "--port") {
            const value = argv[++i];
            if (value === undefined || !/^\d{1,5}$/.test(value) || Number(value) > 65535) {
                return null;
            }
            port = Number(value);
        } else if (argv[i].startsWith("-") || dir !== null) {
            return null;
        } else {
            dir = argv[i];
        }
    }
    return dir === null ? null : { dir, port };
}

async function main(argv) {
    const opts = parseArgs(argv);
    if (opts === null) {
        console.error(USAGE);
        return 2;
    }
    if (!fs.existsSync(path.join(opts.dir, "index.html"))) {
        console.error(`serve: no page in ${opts.dir} (no index.html)\n${USAGE}`);
        return 2;
    }
    const { url } = await serve(opts.dir, { port: opts.port });
    console.log(`KORVE page: ${url}  (serving ${path.resolve(opts.dir)}; Ctrl-C stops it)`);
    return null;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
    main(process.argv.slice(2)).then(
        (code) => { if (code !== null) process.exit(code); },
        (e) => { console.error(`serve: ${e.message}`); process.exit(1); });
}
