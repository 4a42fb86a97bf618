import { existsSync, readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { en } from "../i18n/en";
import { termsDocuments } from "../assets/terms";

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

/** The characters a TrueType file maps, from its Unicode BMP (format 4) cmap subtable. */
function mappedCharacters(font: Buffer): Set<number> {
  const tables = font.readUInt16BE(4);
  let cmap = -1;
  for (let i = 0; i < tables; i++) {
    const record = 12 + 16 * i;
    if (font.toString("latin1", record, record + 4) === "cmap") cmap = font.readUInt32BE(record + 8);
  }
  expect(cmap).toBeGreaterThan(0);
  const mapped = new Set<number>();
  for (let i = 0; i < font.readUInt16BE(cmap + 2); i++) {
    const record = cmap + 4 + 8 * i;
    const sub = cmap + font.readUInt32BE(record + 4);
    if (font.readUInt16BE(record) !== 3 || font.readUInt16BE(record + 2) !== 1 || font.readUInt16BE(sub) !== 4) continue;
    const segments = font.readUInt16BE(sub + 6) / 2;
    const ends = sub + 14;
    const starts = ends + 2 * segments + 2;
    const deltas = starts + 2 * segments;
    const offsets = deltas + 2 * segments;
    for (let s = 0; s < segments; s++) {
      const end = font.readUInt16BE(ends + 2 * s);
      const start = font.readUInt16BE(starts + 2 * s);
      const delta = font.readInt16BE(deltas + 2 * s);
      const offset = font.readUInt16BE(offsets + 2 * s);
      for (let c = start; c <= end && c !== 0xffff; c++) {
        const glyph = offset === 0 ? (c + delta) & 0xffff : font.readUInt16BE(offsets + 2 * s + offset + 2 * (c - start));
        if (glyph !== 0) mapped.add(c);
      }
    }
  }
  return mapped;
}

describe("font files", () => {
  const termsText = new DOMParser().parseFromString(termsDocuments.en ?? "", "text/html").body.textContent ?? "";
  const needed = new Set(
    [...Object.values(en).join(""), ...termsText, ..."‹•—…%"]
      .filter((ch) => !/\s/.test(ch))
      .map((ch) => ch.codePointAt(0) ?? 0),
  );

  it.each(["Regular", "SemiBold", "Bold"])("KeloTarin-%s draws every English text and no Tamil", (style) => {
    const mapped = mappedCharacters(readFileSync(resolve(here, `fonts/KeloTarin-${style}.ttf`)));
    const missing = [...needed].filter((c) => !mapped.has(c)).map((c) => String.fromCodePoint(c));
    expect(missing).toEqual([]);
    for (const c of ["Ж", "ł", "Ω", "→"]) expect(mapped.has(c.codePointAt(0) ?? 0), c).toBe(true);
    expect([...mapped].filter((c) => c >= 0x0b80 && c <= 0x0bff)).toEqual([]);
  });
});
