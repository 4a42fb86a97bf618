// Serves the built page (ui/dist) on this machine only, with the same content
// security policy as the host, so that whatever the page would be refused
// inside the host is refused here too. Used by the browser tests, the page
// benchmark and `make demo`.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

export const CSP = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; base-uri 'none'; form-action 'none'";
export const DIST = resolve(fileURLToPath(new URL("../dist", import.meta.url)));

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".ttf": "font/ttf",
};

/** Starts serving `root` on 127.0.0.1; port 0 picks a free one. Resolves with the server and its origin. */
export function startServer({ root = DIST, port = 0 } = {}) {
  const server = createServer(async (request, response) => {
    try {
      const path = decodeURIComponent(new URL(request.url ?? "/", "http://localhost").pathname);
      const file = normalize(join(root, path === "/" ? "index.html" : path));
      // Nothing outside the served folder, whatever the address says.
      if (!file.startsWith(root + sep)) {
        response.writeHead(403).end();
        return;
      }
      const body = await readFile(file);
      response.writeHead(200, {
        "Content-Type": TYPES[extname(file)] ?? "application/octet-stream",
        "Content-Security-Policy": CSP,
        "X-Content-Type-Options": "nosniff",
        "Cache-Control": "no-store",
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolvePromise, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      const address = server.address();
      resolvePromise({ server, origin: `http://127.0.0.1:${typeof address === "object" && address ? address.port : port}` });
    });
  });
}

const SCENARIOS = ["fresh", "updates", "installed", "alldone"];
const PLATFORMS = ["macos", "windows"];

// `node serve.mjs [port]`: the demo, until interrupted.
if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const port = Number(process.argv[2] ?? process.env.DEMO_PORT ?? 5178);
  const { origin } = await startServer({ port });
  console.log(`Kelo Office Apps Installer, simulated engine: ${origin}/`);
  for (const scenario of SCENARIOS) {
    for (const platform of PLATFORMS) console.log(`  ${scenario.padEnd(9)} ${platform.padEnd(7)} ${origin}/?scenario=${scenario}&platform=${platform}`);
  }
  console.log("  more: fail=1|<code>|export|hello|network, skipTerms=1, scope=machine (windows), disk=<GiB>");
  console.log("  what the user is told:");
  for (const [what, query] of [
    ["offline", "?offline=recover"],
    ["no catalogue", "?fail=network"],
    ["stalled download", "?stall=1"],
    ["download from zero", "?stall=restart"],
    ["failed card update", "?scenario=updates&fail=signature_failed"],
    ["background run", "?background=1"],
  ]) {
    console.log(`  ${what.padEnd(19)} ${origin}/${query}`);
  }
  console.log("Press Ctrl+C to stop.");
}
