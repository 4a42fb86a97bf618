import { existsSync, readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliDecompressSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { en } from "../i18n/en";
import { ta } from "../i18n/ta";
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
    range: /unicode-range:\s*([^;]+);/.exec(body)?.[1],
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

  it.each([
    ["OFL.txt", "The Inter Project Authors"],
    ["OFL-KeloTamil.txt", "Noto Sans Tamil"],
  ])("ships the font licence %s beside the font files", (file, origin) => {
    const licence = readFileSync(resolve(here, `fonts/${file}`), "utf8");
    expect(licence).toContain("SIL OPEN FONT LICENSE Version 1.1");
    expect(licence).toContain(origin);
  });

  it("draws Tamil only from the Tamil faces, in each weight the page uses", () => {
    const tamil = fontFaces().filter((face) => face.range !== undefined);
    expect(tamil.map((face) => `${face.family}/${face.weight} ${face.range} ${face.sources[0]?.url}`)).toEqual([
      "Tarin/400 U+0B80-0BFF ./fonts/KeloTamil-Regular.woff2",
      "Tarin/600 U+0B80-0BFF ./fonts/KeloTamil-Bold.woff2",
      "Tarin/700 U+0B80-0BFF ./fonts/KeloTamil-Bold.woff2",
    ]);
  });

  it("declares each family, weight and range once, regular Latin faces with WOFF2 first where given", () => {
    const faces = fontFaces().filter((face) => face.range === undefined);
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

/** The cmap table of a TrueType file. */
function ttfCmap(font: Buffer): Buffer {
  const tables = font.readUInt16BE(4);
  for (let i = 0; i < tables; i++) {
    const record = 12 + 16 * i;
    if (font.toString("latin1", record, record + 4) === "cmap") {
      const offset = font.readUInt32BE(record + 8);
      return font.subarray(offset, offset + font.readUInt32BE(record + 12));
    }
  }
  throw new Error("no cmap table");
}

/**
 * The cmap table of a WOFF2 file: its tables follow one another, without
 * padding, in one Brotli stream, in the order of the table directory. Only
 * glyf, loca and hmtx may be stored transformed (with a second length).
 */
function woff2Cmap(font: Buffer): Buffer {
  expect(font.toString("latin1", 0, 4)).toBe("wOF2");
  const tables = font.readUInt16BE(12);
  const compressedLength = font.readUInt32BE(20);
  let pos = 48;
  const base128 = () => {
    let value = 0;
    for (;;) {
      const byte = font.readUInt8(pos++);
      value = value * 128 + (byte & 0x7f);
      if ((byte & 0x80) === 0) return value;
    }
  };
  let offset = 0;
  let cmap: { offset: number; length: number } | null = null;
  for (let i = 0; i < tables; i++) {
    const flags = font.readUInt8(pos++);
    const known = flags & 0x3f;
    if (known === 0x3f) pos += 4;
    const version = flags >> 6;
    let length = base128();
    const transformed = known === 10 || known === 11 ? version === 0 : known === 3 && version === 1;
    if (transformed) length = base128();
    if (known === 0) cmap = { offset, length };
    offset += length;
  }
  if (cmap === null) throw new Error("no cmap table");
  const tablesData = brotliDecompressSync(font.subarray(pos, pos + compressedLength));
  return tablesData.subarray(cmap.offset, cmap.offset + cmap.length);
}

/** The characters a cmap table maps, from its Unicode BMP (format 4) subtable. */
function mappedCharacters(cmap: Buffer): Set<number> {
  const font = cmap;
  const mapped = new Set<number>();
  for (let i = 0; i < font.readUInt16BE(2); i++) {
    const record = 4 + 8 * i;
    const sub = font.readUInt32BE(record + 4);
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
  // Tamil letters in an English text (the language choice's "தமிழ்") come from the Tamil faces.
  const needed = new Set(
    [...Object.values(en).join(""), ...termsText, ..."‹•—…%"]
      .filter((ch) => !/\s/.test(ch) && !/[\u0B80-\u0BFF]/.test(ch))
      .map((ch) => ch.codePointAt(0) ?? 0),
  );

  it.each(["Regular", "SemiBold", "Bold"])("KeloTarin-%s draws every English text and no Tamil", (style) => {
    const mapped = mappedCharacters(ttfCmap(readFileSync(resolve(here, `fonts/KeloTarin-${style}.ttf`))));
    const missing = [...needed].filter((c) => !mapped.has(c)).map((c) => String.fromCodePoint(c));
    expect(missing).toEqual([]);
    for (const c of ["Ж", "ł", "Ω", "→"]) expect(mapped.has(c.codePointAt(0) ?? 0), c).toBe(true);
    expect([...mapped].filter((c) => c >= 0x0b80 && c <= 0x0bff)).toEqual([]);
  });
});

describe("Tamil font files", () => {
  const letters = new Set(
    Object.values(ta)
      .join("")
      .match(/[\u0B80-\u0BFF]/g)
      ?.map((ch) => ch.codePointAt(0) ?? 0),
  );

  it.each(["Regular", "Bold"])("KeloTamil-%s draws every Tamil letter of the Tamil texts, and only Tamil", (style) => {
    const mapped = mappedCharacters(woff2Cmap(readFileSync(resolve(here, `fonts/KeloTamil-${style}.woff2`))));
    const missing = [...letters].filter((c) => !mapped.has(c)).map((c) => String.fromCodePoint(c));
    expect(missing, "run scripts/assets/make-fonts.py").toEqual([]);
    expect([...mapped].filter((c) => c < 0x0b80 || c > 0x0bff)).toEqual([]);
  });
});
