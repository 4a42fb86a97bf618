import { existsSync, readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const here = dirname(fileURLToPath(import.meta.url));
const sheet = readFileSync(resolve(here, "theme.css"), "utf8");

const MAGIC: Record<string, number[]> = {
  woff2: [0x77, 0x4f, 0x46, 0x32], // "wOF2"
  ttf: [0x00, 0x01, 0x00, 0x00], // TrueType outlines
};

function fontFaces() {
  return [...sheet.matchAll(/@font-face\s*\{([^}]*)\}/g)].map(([, body = ""]) => ({
    family: /font-family:\s*"([^"]+)"/.exec(body)?.[1],
    weight: /font-weight:\s*(\d+)/.exec(body)?.[1],
    sources: [...body.matchAll(/url\("([^"]+)"\)\s*format\("([^"]+)"\)/g)].map(([, url = "", format = ""]) => ({ url, format })),
  }));
}

describe("style sheet", () => {
  it("names only font files that exist, are real fonts and match their declared format", () => {
    const urls = [...sheet.matchAll(/url\(([^)]*)\)/g)].map(([, url = ""]) => url.replace(/^["']|["']$/g, ""));
    expect(urls.length).toBeGreaterThan(0);
    for (const url of urls) {
      expect(url, "relative, so the build copies it").toMatch(/^\.\//);
      const path = resolve(here, url);
      expect(existsSync(path), url).toBe(true);
      const ext = url.split(".").pop() ?? "";
      expect([...readFileSync(path).subarray(0, 4)], url).toEqual(MAGIC[ext]);
    }
    for (const face of fontFaces()) {
      for (const { url, format } of face.sources) {
        expect(format, url).toBe(url.endsWith(".woff2") ? "woff2" : "truetype");
      }
    }
  });

  it("ships the font licence beside the font files", () => {
    const licence = readFileSync(resolve(here, "fonts/OFL.txt"), "utf8");
    expect(licence).toContain("SIL OPEN FONT LICENSE Version 1.1");
    expect(licence).toContain("The Inter Project Authors");
  });

  it("declares each family and weight once, regular faces with WOFF2 first where given", () => {
    const faces = fontFaces();
    const keys = faces.map((face) => `${face.family}/${face.weight}`);
    expect(new Set(keys).size).toBe(keys.length);
    for (const face of faces) {
      const formats = face.sources.map((source) => source.format);
      if (formats.includes("woff2")) expect(formats).toEqual(["woff2", "truetype"]);
    }
  });

  it("defines every custom property that a rule uses", () => {
    const defined = new Set([...sheet.matchAll(/(--[\w-]+)\s*:/g)].map(([, name]) => name));
    const used = new Set([...sheet.matchAll(/var\((--[\w-]+)\)/g)].map(([, name]) => name));
    for (const name of used) expect(defined, name).toContain(name);
  });
});
