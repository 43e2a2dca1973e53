// A static file server for the page's folder, on 127.0.0.1 only.
//
//     node serve.mjs DIR [--port N]
//
// serves DIR (build/web) at the address it prints, on port N or a free one,
// until it is stopped (Ctrl-C). The browser test imports `serve` and starts
// it on a free port, with a hook that sees every request.

import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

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
        let rel;
        try {
            rel = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
        } catch {
            return answer(400, { "content-type": "text/plain" }, "bad path\n");
        }
        if (rel.endsWith("/")) {
            rel += "index.html";
        }
        const file = path.join(base, rel);
        if (file !== base && !file.startsWith(base + path.sep)) {
            return answer(403, { "content-type": "text/plain" }, "outside the site\n");
        }
        fs.readFile(file, (err, data) => {
            if (err) {
                return answer(404, { "content-type": "text/plain" }, "not found\n");
            }
            const type = TYPES[path.extname(file).toLowerCase()] ?? "application/octet-stream";
            answer(200, { "content-type": type, "cache-control": "no-cache" }, req.method === "HEAD" ? "" : data);
        });
    });
    return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, "127.0.0.1", () => {
            resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
        });
    });
}

async function main(argv) {
    const dir = argv[0];
    const at = argv.indexOf("--port");
    const port = at >= 0 ? Number(argv[at + 1]) : 0;
    if (!dir || !fs.existsSync(path.join(dir, "index.html")) || !Number.isInteger(port)) {
        console.error("usage: node serve.mjs DIR [--port N]   (DIR: the built page, build/web)");
        return 2;
    }
    const { url } = await serve(dir, { port });
    console.log(`KORVE page: ${url}  (serving ${path.resolve(dir)}; Ctrl-C stops it)`);
    return null;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
    main(process.argv.slice(2)).then(
        (code) => { if (code !== null) process.exit(code); },
        (e) => { console.error(`serve: ${e.message}`); process.exit(1); });
}
