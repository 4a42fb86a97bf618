// What a screen reader gets from the installer window: the AT-SPI events it
// speaks and the accessible tree, through e2e/lib/atspi_listener.py on the
// test run's session bus (make test-e2e starts one with dbus-run-session).
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";
import { ROOT } from "./built.mjs";

const LISTENER = join(ROOT, "e2e/lib/atspi_listener.py");
// The window's name on the bus: GTK names the program com.kelo.office.installer.
export const APPLICATION = "com.kelo.office.installer";

/** Starts listening; resolves once the listener has registered for every event. */
export async function listenToScreenReaderEvents(env) {
  const child = spawn("/usr/bin/python3", [LISTENER], { env, stdio: ["pipe", "pipe", "pipe"] });
  const events = [];
  const replies = [];
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  const exited = new Promise((done) => child.on("exit", done));
  createInterface({ input: child.stdout }).on("line", (line) => {
    const record = JSON.parse(line);
    if (record.type) events.push(record);
    else replies.push(record);
  });
  const reply = async (command, what) => {
    const before = replies.length;
    child.stdin.write(`${command}\n`);
    const deadline = Date.now() + 20_000;
    while (replies.length === before) {
      if (Date.now() > deadline) throw new Error(`the AT-SPI listener did not answer ${what}:\n${errors}`);
      await sleep(50);
    }
    return replies[before];
  };
  const deadline = Date.now() + 15_000;
  while (!replies.some((record) => record.ready)) {
    if (Date.now() > deadline) throw new Error(`the AT-SPI listener did not start:\n${errors}`);
    await sleep(50);
  }
  replies.length = 0;

  return {
    /** Every event received so far, in order. */
    events,
    /** Events spoken as they arrive: announcements, and text inserted into live regions. */
    spoken() {
      return events
        .filter((event) => event.type === "object:announcement" || event.type.startsWith("object:text-changed:insert"))
        .map((event) => event.text);
    },
    /** Waits until `probe(events)` holds; fails with the events seen. */
    async until(what, probe, timeout = 30_000) {
      const stop = Date.now() + timeout;
      for (;;) {
        if (probe(events)) return;
        if (Date.now() > stop) {
          throw new Error(`timed out waiting for ${what}; heard ${JSON.stringify(this.spoken())}`);
        }
        await sleep(100);
      }
    },
    /** Waits until `text` has been spoken. */
    heard(text, timeout) {
      return this.until(`"${text}" to be spoken`, () => this.spoken().includes(text), timeout);
    },
    /** The window's accessible tree as it stands. */
    async tree() {
      return (await reply(`tree ${APPLICATION}`, "the tree")).tree;
    },
    async close() {
      child.stdin.end();
      const ended = await Promise.race([exited.then(() => true), sleep(5_000).then(() => false)]);
      if (!ended) {
        child.kill();
        await exited;
      }
    },
  };
}

/** Every node of an accessible tree matching `match`, depth first. */
export function findNodes(tree, match, found = []) {
  if (!tree) return found;
  if (match(tree)) found.push(tree);
  for (const child of tree.children ?? []) findNodes(child, match, found);
  return found;
}

/** All text under a node, as a screen reader reads it in browse mode. */
export function textUnder(node) {
  if (!node) return "";
  const own = node.text ?? "";
  const inner = (node.children ?? []).map(textUnder).join(" ");
  return `${own} ${inner}`.replace(/\uFFFC/g, " ").replace(/\s+/g, " ").trim();
}

/** The page's texts in one language, read from its catalogue (ui/i18n/<lang>.ts). */
export function catalogue(lang) {
  const source = readFileSync(join(ROOT, `ui/i18n/${lang}.ts`), "utf8");
  const texts = {};
  for (const [, key, value] of source.matchAll(/^\s*"([\w.]+)":\s*"((?:[^"\\]|\\.)*)"/gm)) {
    texts[key] = JSON.parse(`"${value}"`);
  }
  return (key, args = {}) => {
    const text = texts[key];
    if (text === undefined) throw new Error(`no text ${key} in ui/i18n/${lang}.ts`);
    return text.replace(/\{(\w+)\}/g, (whole, name) => (name in args ? String(args[name]) : whole));
  };
}
