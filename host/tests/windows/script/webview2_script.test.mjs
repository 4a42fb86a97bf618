// The Windows backend's injected script, run for real in Debian's Chromium
// (playwright-core) under a stand-in for WebView2's window.chrome.webview:
//   node webview2_script.test.mjs PRINT_WEBVIEW2_SCRIPT
// WebView2 runs the script in every document, sub-frames included, before
// the page's own scripts; chrome.webview.postMessage hands a string to the
// host (WebMessageReceived of the top document only; a frame's messages go to
// its own ICoreWebView2Frame, which the host never listens to), and
// PostWebMessageAsJson raises a `message` event whose data is the parsed JSON.
// The page is served from loopback, so `location` inside the script is a
// stand-in for kelo://app (or another page); `window`, frames and events are
// Chromium's own.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { after, before, test } from "node:test";

const require = createRequire(new URL("../../../../ui/package.json", import.meta.url));
const { chromium } = require("playwright-core");

const TOKEN = "0123456789abcdef0123456789abcdef";
const script = execFileSync(process.argv[2], [TOKEN], { encoding: "utf8" });

// What WebView2 offers every document: chrome.webview, an EventTarget with
// postMessage. Posts are kept per document for the test to read.
const standIn = `(() => {
  const webview = new EventTarget();
  webview.postMessage = (message) => {
    // WebView2 serializes the value as JSON; the host reads it as a string.
    (window.__posted ??= []).push(JSON.stringify(message));
  };
  window.chrome = { webview };
  // PostWebMessageAsJson: a message event with the parsed value.
  window.__fromHost = (json) => webview.dispatchEvent(new MessageEvent("message", { data: JSON.parse(json) }));
})();`;

// The injected script with `location` standing for the page's address.
const injected = (protocol, host) =>
  `(function (location) {\n${script}\n})({ protocol: ${JSON.stringify(protocol)}, host: ${JSON.stringify(host)} });`;

const pages = {
  "/index.html": `<!doctype html><title>top</title><iframe src="/frame.html"></iframe>`,
  "/frame.html": `<!doctype html><title>frame</title>`,
};

let server, origin, browser;

before(async () => {
  server = createServer((request, response) => {
    const body = pages[request.url];
    response.writeHead(body ? 200 : 404, { "Content-Type": "text/html; charset=utf-8" });
    response.end(body ?? "");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

// A page whose documents, top and frame alike, get the stand-in and the script.
async function open(protocol, host) {
  const page = await browser.newPage();
  await page.addInitScript({ content: standIn });
  await page.addInitScript({ content: injected(protocol, host) });
  await page.goto(`${origin}/index.html`);
  const frame = page.frames().find((f) => f.url().endsWith("/frame.html"));
  await frame.waitForLoadState();
  return { page, frame };
}

const posted = async (target) => (await target.evaluate(() => window.__posted ?? [])).map((text) => JSON.parse(text));

test("the top document of the app's page gets the bridge; its sub-frame does not", async () => {
  const { page, frame } = await open("kelo:", "app");
  assert.equal(await page.evaluate(() => typeof window.__KELO_HOST__), "object");
  assert.equal(await page.evaluate(() => Object.isFrozen(window.__KELO_HOST__)), true);
  // The script ran in the frame too (WebView2 runs it in every document) and
  // left nothing there: no host, and nothing posted.
  assert.equal(await frame.evaluate(() => typeof window.chrome.webview.postMessage), "function");
  assert.equal(await frame.evaluate(() => typeof window.__KELO_HOST__), "undefined");
  assert.deepEqual(await posted(frame), []);
  await page.close();
});

test("a page at another address gets no bridge", async () => {
  for (const [protocol, host] of [["https:", "app"], ["kelo:", "app.evil"], ["kelo:", "application"]]) {
    const { page } = await open(protocol, host);
    assert.equal(await page.evaluate(() => typeof window.__KELO_HOST__), "undefined", `${protocol}//${host}`);
    await page.close();
  }
});

test("calls go out as framed texts with the token, answers and records come back in batches", async () => {
  const { page } = await open("kelo:", "app");
  // Two calls, one with a channel.
  await page.evaluate(() => {
    const host = window.__KELO_HOST__;
    window.__results = [];
    window.__records = [];
    const channel = new host.Channel((value) => window.__records.push(value));
    host.invoke("app:name").then((v) => window.__results.push(["name", v]));
    host
      .invoke("engine_run", { args: ["run"], onEvent: channel })
      .then((v) => window.__results.push(["run", v]), (e) => window.__results.push(["run failed", e]));
  });
  const messages = await posted(page);
  assert.equal(messages.length, 2);
  for (const message of messages) {
    // The frame: a JSON text {nonce, id, command, args, channels}, args a JSON text of its
    // own, channels the channel references the args hand out.
    const framed = JSON.parse(message);
    assert.deepEqual(Object.keys(framed).sort(), ["args", "channels", "command", "id", "nonce"]);
    assert.equal(framed.nonce, TOKEN);
    assert.equal(typeof framed.args, "string");
  }
  const [name, run] = messages.map((m) => JSON.parse(m));
  assert.equal(name.command, "app:name");
  assert.deepEqual(JSON.parse(name.args), {});
  assert.equal(run.command, "engine_run");
  const runArgs = JSON.parse(run.args);
  assert.deepEqual(runArgs.args, ["run"]);
  const channelId = runArgs.onEvent.__KELO_CHANNEL__;
  assert.equal(typeof channelId, "number");
  assert.deepEqual(name.channels, []);
  assert.deepEqual(run.channels, [channelId]);

  // One batch: two records, the first answer; then the release and the last answer.
  await page.evaluate(
    ([batch]) => window.__fromHost(batch),
    [JSON.stringify([[channelId, { n: 1 }], [channelId, { n: 2 }], { id: name.id, ok: "Kelo Office Apps Installer" }])],
  );
  await page.evaluate(([batch]) => window.__fromHost(batch), [JSON.stringify([[channelId], { id: run.id, error: "engine gone" }])]);
  await page.waitForFunction(() => window.__results.length === 2);
  assert.deepEqual(await page.evaluate(() => window.__records), [{ n: 1 }, { n: 2 }]);
  assert.deepEqual(await page.evaluate(() => window.__results), [
    ["name", "Kelo Office Apps Installer"],
    ["run failed", "engine gone"],
  ]);
  // Records after the release reach nobody.
  await page.evaluate(([batch]) => window.__fromHost(batch), [JSON.stringify([[channelId, { n: 3 }]])]);
  assert.deepEqual(await page.evaluate(() => window.__records), [{ n: 1 }, { n: 2 }]);
  await page.close();
});

test("the page cannot put itself between the bridge and chrome.webview afterwards", async () => {
  const { page } = await open("kelo:", "app");
  const result = await page.evaluate(async () => {
    const seen = [];
    // A page script replacing postMessage and the event's data getter later.
    window.chrome.webview.postMessage = (m) => seen.push(m);
    Object.defineProperty(MessageEvent.prototype, "data", { get: () => [{ id: 1, ok: "forged" }] });
    const call = window.__KELO_HOST__.invoke("app:name");
    return { seen: seen.length, call: typeof call.then };
  });
  assert.deepEqual(result, { seen: 0, call: "function" });
  const messages = await posted(page);
  assert.equal(messages.length, 1);
  assert.equal(JSON.parse(messages[0]).nonce, TOKEN);
  await page.close();
});
