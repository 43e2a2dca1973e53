// The site's documents as HTML pages, rendered from their Markdown by
// marked (the version web/package.json pins), for make_site.py:
//
//     node render_docs.mjs --root REPO --out SITE DOC.md...
//
// Each DOC (a path inside REPO, e.g. docs/interface.md) becomes SITE/DOC
// with .html for .md. Every heading gets an id, GitHub's way (lower case,
// punctuation dropped, spaces to hyphens, -1, -2 for repeats), so the
// documents' own "#..." links and links from one to another land. A link
// to another of the rendered documents points at its page; a link to a
// repository file that the site does not hold is shown as its path, with
// no link, since it would only answer 404. A page is rewritten only when
// its bytes change.

import fs from "node:fs";
import path from "node:path";

import { Marked } from "marked";

function usage(message) {
    console.error(`render_docs: ${message}\nusage: render_docs.mjs --root REPO --out SITE DOC.md...`);
    process.exit(2);
}

const escapeHtml = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

// GitHub's anchor for a heading's text.
export function slug(text) {
    return text.toLowerCase().trim().replace(/[^\p{L}\p{N}\p{M} _-]/gu, "").replace(/ /g, "-");
}

export function render(root, doc, docs) {
    const source = fs.readFileSync(path.join(root, doc), "utf8");
    const here = path.posix.dirname(doc);
    const seen = new Map();
    const marked = new Marked({ gfm: true });
    marked.use({
        renderer: {
            heading({ tokens, depth, text }) {
                const plain = text.replace(/<[^>]*>/g, "").replace(/`/g, "");
                let id = slug(plain);
                const n = seen.get(id) ?? 0;
                seen.set(id, n + 1);
                if (n > 0) {
                    id = `${id}-${n}`;
                }
                return `<h${depth} id="${escapeHtml(id)}">${this.parser.parseInline(tokens)}</h${depth}>\n`;
            },
            link({ href, title, tokens }) {
                const inner = this.parser.parseInline(tokens);
                let target = href;
                if (!/^([a-z]+:|#)/i.test(href)) {
                    const [file, anchor] = href.split("#");
                    const inRepo = path.posix.normalize(path.posix.join(here, file));
                    if (!docs.includes(inRepo)) {
                        return `${inner} (<code>${escapeHtml(inRepo)}</code> in the repository)`;
                    }
                    target = file.replace(/\.md$/, ".html") + (anchor !== undefined ? `#${anchor}` : "");
                }
                const t = title ? ` title="${escapeHtml(title)}"` : "";
                return `<a href="${escapeHtml(target)}"${t}>${inner}</a>`;
            },
        },
    });
    const body = marked.parse(source);
    const title = /^#\s+(.*)$/m.exec(source)?.[1] ?? doc;
    const back = "../".repeat(doc.split("/").length - 1);
    return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title.replace(/`/g, ""))}</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="${back}korve-page.css">
</head>
<body class="doc">
<nav><a href="${back}index.html">Back to the page</a> · <a href="${path.posix.basename(doc)}">as Markdown</a></nav>
<main class="doc-text">
${body}</main>
</body>
</html>
`;
}

function main(argv) {
    const opts = { docs: [] };
    for (let i = 0; i < argv.length; ++i) {
        if (argv[i] === "--root" || argv[i] === "--out") {
            if (argv[i + 1] === undefined) {
                usage(`${argv[i]} needs a folder`);
            }
            opts[argv[i].slice(2)] = argv[++i];
        } else if (argv[i].endsWith(".md")) {
            opts.docs.push(argv[i]);
        } else {
            usage(`unknown argument ${argv[i]}`);
        }
    }
    if (!opts.root || !opts.out || opts.docs.length === 0) {
        usage("--root, --out and at least one document are needed");
    }
    for (const doc of opts.docs) {
        const out = path.join(opts.out, doc.replace(/\.md$/, ".html"));
        const page = Buffer.from(render(opts.root, doc, opts.docs));
        let old = null;
        try {
            old = fs.readFileSync(out);
        } catch {
            fs.mkdirSync(path.dirname(out), { recursive: true });
        }
        if (old === null || !old.equals(page)) {
            fs.writeFileSync(out, page);
        }
    }
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
    main(process.argv.slice(2));
}
