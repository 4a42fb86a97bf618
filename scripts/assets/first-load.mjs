// The page's first-load JavaScript in a built ui/dist: the entry script named
// by index.html plus every chunk it imports statically, i.e. what the browser
// fetches before it can draw the first screen. Inside the host that is all;
// in a plain browser the simulated engine's chunk follows at once. Also checks
// what the host's content security policy (scripts only from the page's own
// origin) needs: no inline script, every script and chunk reached by a
// relative address, every chunk present.
//
//   node scripts/assets/first-load.mjs [dist]   prints the figures; exit 1 over budget or on a fault
import { readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, posix, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

// 63 KB: the language choice and the system-language rule are on the first
// screen, so they travel in the entry (about 0.4 KB gzip); so do the store's
// rules for what the first "hello" says about the source and another engine's
// run (offline and its retries, the run's apps busy, timed download readings),
// which apply before any view chunk has loaded (about 1.5 KB gzip); so does
// the announcer that hands each status to the host for the screen reader,
// which speaks from the first record on (about 0.2 KB gzip).
export const BUDGET_BYTES = 63 * 1024;
/** The chunk the page fetches only without the host. */
export const SIMULATED_ENGINE_CHUNK = "assets/simulated-client.js";

const here = dirname(fileURLToPath(import.meta.url));
const gzipBytes = (data) => gzipSync(data, { level: 9 }).length;

// Bundled modules start with their static imports, one statement each:
// `import{a as b}from"./x.js";`, `import"./x.js";` or `export*from"./x.js";`.
const LEADING_IMPORT = /^\s*(?:import|export)\s*(?:[^"'`;()]*?\bfrom\s*)?["']([^"']+)["']\s*;?/;
// Dynamic imports keep their address as a literal: import(`./ta.js`).
const DYNAMIC_IMPORT = /\bimport\(\s*[`"']([^`"']+)[`"']\s*\)/g;

function staticImports(code) {
  const found = [];
  let rest = code;
  for (let match = LEADING_IMPORT.exec(rest); match; match = LEADING_IMPORT.exec(rest)) {
    found.push(match[1]);
    rest = rest.slice(match[0].length);
  }
  return found;
}

/**
 * Reads every script of `dist` reachable from index.html. Returns the faults
 * found and, per file (relative to dist), its size, its gzip -9 size and the
 * files it imports statically and dynamically.
 */
export function readPage(dist) {
  const faults = [];
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const entries = [];
  for (const [tag, attributes, body] of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
    const src = /\bsrc="([^"]*)"/.exec(attributes)?.[1];
    if (src === undefined || body.trim() !== "") faults.push(`inline script in index.html: ${tag.slice(0, 60)}`);
    else if (!src.startsWith("./")) faults.push(`script not addressed relative to the page: ${src}`);
    else entries.push(posix.normalize(src));
  }
  if (entries.length !== 1) faults.push(`index.html names ${entries.length} scripts, expected one entry`);

  const files = new Map();
  const visit = (file, from) => {
    if (files.has(file)) return;
    let code;
    try {
      code = readFileSync(join(dist, file));
    } catch {
      faults.push(`${from} imports ${file}, which is not in ${dist}`);
      return;
    }
    const text = code.toString("utf8");
    const resolveImport = (address) => {
      if (!address.startsWith("./") && !address.startsWith("../")) faults.push(`${file} imports ${address}: not a relative address`);
      return posix.join(posix.dirname(file), address);
    };
    const record = {
      bytes: code.length,
      gzip: gzipBytes(code),
      imports: staticImports(text).map(resolveImport),
      dynamicImports: [...text.matchAll(DYNAMIC_IMPORT)].map((m) => resolveImport(m[1])),
    };
    files.set(file, record);
    for (const next of [...record.imports, ...record.dynamicImports]) visit(next, file);
  };
  for (const entry of entries) visit(entry, "index.html");

  for (const name of readdirSync(join(dist, "assets"))) {
    if (name.endsWith(".js") && !files.has(`assets/${name}`)) faults.push(`assets/${name} is never imported`);
  }
  return { entries, files, faults };
}

/** `roots` and every file they import statically, in the order first reached. */
function staticClosure(files, roots) {
  const seen = new Set();
  const walk = (file) => {
    if (seen.has(file) || !files.has(file)) return;
    seen.add(file);
    for (const next of files.get(file).imports) walk(next);
  };
  roots.forEach(walk);
  return [...seen];
}

/** First-load figures of a built page, inside the host and in a plain browser. */
export function measureFirstLoad(dist) {
  const { entries, files, faults } = readPage(dist);
  const sum = (list) => list.reduce((total, file) => total + files.get(file).gzip, 0);
  const host = staticClosure(files, entries);
  if (!files.has(SIMULATED_ENGINE_CHUNK)) faults.push(`no ${SIMULATED_ENGINE_CHUNK} among the page's chunks`);
  const browser = staticClosure(files, [...entries, SIMULATED_ENGINE_CHUNK]);
  return {
    files,
    faults,
    host: { files: host, gzip: sum(host) },
    browser: { files: browser, gzip: sum(browser) },
    later: [...files.keys()].filter((file) => !browser.includes(file)),
  };
}

/** React, React DOM and the scheduler as npm ships them minified, gzip -9 together. */
export function reactPackagesGzip(ui = resolve(here, "../../ui")) {
  const require = createRequire(join(ui, "package.json"));
  const file = (name) => readFileSync(join(dirname(require.resolve(`${name}/package.json`)), "cjs", `${name}.production.min.js`));
  return gzipBytes(Buffer.concat([file("react"), file("scheduler"), file("react-dom")]));
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const dist = resolve(process.argv[2] ?? join(here, "../../ui/dist"));
  const page = measureFirstLoad(dist);
  const name = (file) => file.replace(/^assets\//, "");
  const list = (files) => files.map((file) => `${name(file)} ${page.files.get(file).gzip}`).join(", ");
  const verdict = page.host.gzip > BUDGET_BYTES ? "OVER" : "ok";
  console.log(`first-load JavaScript, gzip -9 (${list(page.host.files)})`);
  console.log(`${"  inside the host".padEnd(28)} ${String(page.host.gzip).padStart(8)} bytes  budget ${String(BUDGET_BYTES).padStart(8)}  ${verdict}`);
  console.log(`${"  in a plain browser".padEnd(28)} ${String(page.browser.gzip).padStart(8)} bytes  (with ${name(SIMULATED_ENGINE_CHUNK)})`);
  console.log(`${"  React's npm files alone".padEnd(28)} ${String(reactPackagesGzip()).padStart(8)} bytes  (react, scheduler, react-dom)`);
  console.log(`  fetched later: ${list(page.later)}`);
  for (const fault of page.faults) console.log(`  FAULT: ${fault}`);
  process.exit(verdict === "ok" && page.faults.length === 0 ? 0 : 1);
}
