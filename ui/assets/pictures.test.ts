import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";
import { describe, expect, it } from "vitest";

const here = dirname(fileURLToPath(import.meta.url));
const hostIcons = resolve(here, "../../host/icons");
const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// PNG's chunk checksum (CRC-32, as zlib's). Node 18, Debian 12's, has no
// zlib.crc32 yet, so the test carries the few lines of it.
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (const byte of bytes) c = (CRC_TABLE[(c ^ byte) & 0xff] ?? 0) ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

interface Chunk {
  type: string;
  body: Buffer;
}

/** Splits a PNG into its chunks, checking the signature and every checksum. */
function pngChunks(data: Buffer): Chunk[] {
  expect(data.subarray(0, 8).equals(SIGNATURE)).toBe(true);
  const chunks: Chunk[] = [];
  for (let pos = 8; pos < data.length; ) {
    const length = data.readUInt32BE(pos);
    const typeAndBody = data.subarray(pos + 4, pos + 8 + length);
    expect(data.readUInt32BE(pos + 8 + length), "chunk checksum").toBe(crc32(typeAndBody));
    chunks.push({ type: typeAndBody.subarray(0, 4).toString("latin1"), body: typeAndBody.subarray(4) });
    pos += 12 + length;
  }
  expect(chunks[0]?.type).toBe("IHDR");
  expect(chunks.at(-1)?.type).toBe("IEND");
  return chunks;
}

function header(chunks: Chunk[]) {
  const body = chunks[0]?.body ?? Buffer.alloc(13);
  return {
    width: body.readUInt32BE(0),
    height: body.readUInt32BE(4),
    depth: body[8],
    colourType: body[9],
    interlace: body[12],
  };
}

const RGBA8 = { depth: 8, colourType: 6, interlace: 0 };

/** Alpha of the top-left pixel: the first pixel of the first row is stored unfiltered by every filter type. */
function firstPixelAlpha(chunks: Chunk[]): number | undefined {
  const raw = inflateSync(Buffer.concat(chunks.filter((c) => c.type === "IDAT").map((c) => c.body)));
  return raw[4];
}

describe("welcome illustration", () => {
  const chunks = pngChunks(readFileSync(resolve(here, "welcome.png")));

  it("is a 548 x 1094 non-interlaced 8-bit RGBA picture", () => {
    expect(header(chunks)).toEqual({ width: 548, height: 1094, ...RGBA8 });
  });

  it("is marked sRGB at 144 dpi, before its image data", () => {
    const types = chunks.map((c) => c.type);
    const srgb = chunks.find((c) => c.type === "sRGB");
    const phys = chunks.find((c) => c.type === "pHYs");
    expect(srgb?.body).toHaveLength(1);
    expect(phys?.body.readUInt32BE(0)).toBe(5669);
    expect(phys?.body.readUInt32BE(4)).toBe(5669);
    expect(phys?.body[8]).toBe(1); // pixels per metre
    expect(types.indexOf("sRGB")).toBeLessThan(types.indexOf("IDAT"));
    expect(types.indexOf("pHYs")).toBeLessThan(types.indexOf("IDAT"));
  });
});

describe("application icon", () => {
  const ico = readFileSync(resolve(hostIcons, "icon.ico"));

  it("holds seven 32-bit PNG images of 16 to 256 pixels on a transparent ground", () => {
    expect([ico.readUInt16LE(0), ico.readUInt16LE(2)]).toEqual([0, 1]);
    const count = ico.readUInt16LE(4);
    const sizes: number[] = [];
    for (let i = 0; i < count; i++) {
      const entry = 6 + 16 * i;
      const side = ico[entry] === 0 ? 256 : (ico[entry] ?? -1);
      expect(ico.readUInt16LE(entry + 6), "bits per pixel").toBe(32);
      const length = ico.readUInt32LE(entry + 8);
      const offset = ico.readUInt32LE(entry + 12);
      expect(offset + length).toBeLessThanOrEqual(ico.length);
      const chunks = pngChunks(ico.subarray(offset, offset + length));
      expect(header(chunks)).toEqual({ width: side, height: side, ...RGBA8 });
      expect(firstPixelAlpha(chunks), `${side} px corner`).toBe(0);
      sizes.push(side);
    }
    expect(sizes).toEqual([16, 24, 32, 48, 64, 128, 256]);
  });

  it("has a PNG twin for the window, also transparent round the mark", () => {
    const chunks = pngChunks(readFileSync(resolve(hostIcons, "icon.png")));
    expect(header(chunks)).toMatchObject(RGBA8);
    expect(firstPixelAlpha(chunks)).toBe(0);
  });
});
