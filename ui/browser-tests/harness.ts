// Drives the built page in Debian's Chromium: a fresh browser profile per flow,
// the page served on localhost, axe-core on every screen and dialog, and a
// screenshot of each kept in ui/test-output for review.
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import type { Server } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Page } from "playwright-core";
// @ts-expect-error plain JS module shared with `make demo`
import { DIST, startServer } from "./serve.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
export const OUTPUT = resolve(here, "../test-output/browser");

export const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

export interface Served {
  origin: string;
  close(): Promise<void>;
}

/**
 * Serves a private copy of ui/dist: other work in the same tree may rebuild
 * ui/dist while the browser is still loading files from it.
 */
export async function serveDist(dist: string = DIST): Promise<Served> {
  const root = mkdtempSync(join(tmpdir(), "kelo-dist-"));
  cpSync(dist, root, { recursive: true });
  const { server, origin } = (await startServer({ root })) as { server: Server; origin: string };
  return {
    origin,
    close: () =>
      new Promise<void>((done) =>
        server.close(() => {
          rmSync(root, { recursive: true, force: true });
          done();
        }),
      ),
  };
}

export interface Flow {
  page: Page;
  context: BrowserContext;
  /** Screenshot into ui/test-output and an axe-core check: no serious or critical violation. */
  check(name: string): Promise<void>;
  /** Console errors, uncaught exceptions and refused resources seen so far. */
  problems: string[];
  close(): Promise<void>;
}

/**
 * A fresh browser profile with the page open at `query` (for example
 * "?scenario=updates"); `locale` is the browser's language (navigator.languages),
 * "en-US" unless given.
 */
export async function openFlow(
  name: string,
  origin: string,
  query = "",
  before?: (context: BrowserContext) => Promise<void>,
  output: string = OUTPUT,
  locale = "en-US",
): Promise<Flow> {
  const profile = mkdtempSync(join(tmpdir(), "kelo-browser-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    // The profile folder is handed to Chromium as its --user-data-dir.
    args: CHROMIUM_FLAGS,
    viewport: { width: 1000, height: 680 },
    locale,
  });
  await before?.(context);
  const page = context.pages()[0] ?? (await context.newPage());
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("requestfailed", (request) => {
    // A reload cancels what the page was still loading; that is no failure.
    if (request.failure()?.errorText !== "net::ERR_ABORTED") problems.push(`request failed: ${request.url()}`);
  });
  await page.goto(`${origin}/${query}`);

  const folder = join(output, name);
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  let shot = 0;

  return {
    page,
    context,
    problems,
    async check(screen) {
      // Colours settle at once while the screen is checked: a control that
      // changes its kind meanwhile (a card's Cancel turning into Open as its
      // update ends) would otherwise be measured half-way through its fade.
      const still = await page.addStyleTag({ content: "*, *::before, *::after { transition: none !important; }" });
      try {
        shot += 1;
        await page.screenshot({ path: join(folder, `${String(shot).padStart(2, "0")}-${screen}.png`) });
        const violations = await axeViolations(page);
        if (violations.length > 0) throw new Error(`axe on ${name}/${screen}:\n${violations.join("\n")}`);
      } finally {
        await still.evaluate((element) => (element as Element).remove());
      }
    },
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Reads the paths of the scripts the page has fetched since it was last loaded ("/assets/index.js", ...). */
export const scriptsFetched = (page: Page) => (): Promise<string[]> =>
  page.evaluate(() =>
    performance
      .getEntriesByType("resource")
      .map((entry) => new URL(entry.name).pathname)
      .filter((path) => path.endsWith(".js")),
  );

/**
 * Serious and critical axe-core findings on the page as it stands, with every
 * rule on up to WCAG 2.2 AA, also those axe leaves off by default (the target
 * size among them); only the AAA rules (enhanced contrast and the like) stay off.
 */
export async function axeViolations(page: Page): Promise<string[]> {
  // Evaluated through the browser's debugging channel, which the page's policy does not govern.
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  const found = await page.evaluate(async () => {
    type Rule = { ruleId: string; tags: string[] };
    const axe = (window as unknown as { axe: { getRules(): Rule[]; run(context: Document, options: object): Promise<{ violations: { id: string; impact: string; help: string; nodes: { target: string[] }[] }[] }> } }).axe;
    const rules = Object.fromEntries(axe.getRules().map((rule) => [rule.ruleId, { enabled: !rule.tags.includes("wcag2aaa") }]));
    const result = await axe.run(document, { resultTypes: ["violations"], rules });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.map((n) => ({ target: n.target.join(" "), data: (n as { any?: { data?: unknown }[] }).any?.[0]?.data })),
    }));
  });
  return found
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.impact} ${v.id}: ${v.help}\n    ${v.nodes.map((n) => `${n.target} ${JSON.stringify(n.data)}`).join("\n    ")}`);
}

export type Box = { top: number; left: number; width: number; height: number };

/** The border boxes of every element the selector matches, rounded to tenths of a pixel. */
export const boxes = (page: Page, selector: string): Promise<Box[]> =>
  page.locator(selector).evaluateAll((elements) =>
    elements.map((element) => {
      const r = element.getBoundingClientRect();
      const round = (n: number) => Math.round(n * 10) / 10;
      return { top: round(r.top), left: round(r.left), width: round(r.width), height: round(r.height) };
    }),
  );
