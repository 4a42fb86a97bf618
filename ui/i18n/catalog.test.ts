import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { DETAIL_CODES, ERROR_CODES, TERMINAL_STATUSES, UNSHOWN_ERROR_CODES } from "../engine/protocol";
import { fillPlaceholders, loadLocale, localeForLanguages, translate, translateIn } from "./catalog";
import { en as english } from "./en";
import { ta as tamil } from "./ta";

const en: Record<string, string> = english;
const ta: Record<string, string> = tamil;
const placeholders = (text: string) => [...text.matchAll(/\{[A-Za-z0-9_]+\}/g)].map((m) => m[0]).sort();
const TAMIL = /[\u0B80-\u0BFF]/;
// Entries that read the same in both languages: the brand, each language's
// own name for itself, two component names.
const SAME_IN_BOTH = [
  "brand.kelo",
  "brand.office",
  "language.en",
  "language.ta",
  "dependency.fw.vclibs",
  "dependency.fw.winappruntime",
];
// Names that stay in Latin script inside Tamil texts.
const LATIN_NAMES = [
  "Kelo Office",
  "Kelo Tabulo",
  "Kelo Vistro",
  "App Store",
  "/Applications",
  "macOS",
  "Microsoft",
  "PDF",
  "PC",
  "System Settings → Privacy & Security → App Management",
];

describe("catalogues", () => {
  it("hold the same keys in both languages, all dotted ASCII names", () => {
    expect(Object.keys(ta).sort()).toEqual(Object.keys(en).sort());
    for (const key of Object.keys(en)) expect(key).toMatch(/^[A-Za-z0-9_]+(\.[A-Za-z0-9_]+)+$/);
  });

  // The protocol's vocabulary is the engine's; a word added there without its
  // texts fails here, before a user meets the bare key.
  it("give every shown code, detail and status of the protocol an English and a Tamil text", () => {
    const unshown: readonly string[] = UNSHOWN_ERROR_CODES;
    const keys = [
      ...ERROR_CODES.filter((code) => !unshown.includes(code)).map((code) => `error.${code}`),
      ...DETAIL_CODES.map((code) => `progress.${code}`),
      ...[...TERMINAL_STATUSES, "pending"].map((status) => `status.${status}`),
    ];
    const missing = keys.filter((key) => !en[key]?.trim() || !TAMIL.test(ta[key] ?? ""));
    expect(missing).toEqual([]);
    for (const code of unshown) expect(en[`error.${code}`], code).toBeUndefined();
    // And the other way: a text for a code the vocabulary lacks is a code one side forgot.
    const codes: readonly string[] = ERROR_CODES;
    const details: readonly string[] = DETAIL_CODES;
    const strays = Object.keys(en).filter((key) => {
      const [kind, code = ""] = key.split(".");
      if (!/^[A-Z][A-Z_]+$/.test(code)) return false;
      return (kind === "error" && !codes.includes(code)) || (kind === "progress" && !details.includes(code));
    });
    expect(strays).toEqual([]);
  });

  it("keep every placeholder of the English text in Tamil", () => {
    for (const key of Object.keys(en)) {
      expect(placeholders(ta[key] ?? ""), key).toEqual(placeholders(en[key] ?? ""));
    }
  });

  it("translate every Tamil text except the entries that read the same", () => {
    for (const key of Object.keys(en)) {
      if (SAME_IN_BOTH.includes(key)) expect(ta[key], key).toBe(en[key]);
      else if (key === "wizard.finish.summaryCount") expect(ta[key]).toBe("{label}: {count}");
      else expect(ta[key], key).toMatch(TAMIL);
    }
  });

  it("write a Tamil case ending after a Latin word or placeholder one way: hyphen, full vowel, no glide", () => {
    const ENDING = "(ஐ|இல்|இன்|ஆல்|உக்கு|உடன்|இலிருந்து)";
    const spaced = new RegExp(`[A-Za-z0-9}]\\s+${ENDING}`);
    const glided = /[A-Za-z0-9}]-[யவ]/;
    for (const key of Object.keys(ta)) {
      expect(ta[key], key).not.toMatch(spaced);
      expect(ta[key], key).not.toMatch(glided);
    }
    expect(ta["logs.exported"]).toContain("{path}-இல்");
    expect(ta["dependency.message"]).toContain("PC-இல்");
  });

  it("give each running verb one Tamil form, the passive", () => {
    expect(ta["progress.INSTALLING"]).toBe(ta["wizard.installation.installing"]);
    expect(ta["progress.UNINSTALLING"]).toBe(ta["home.uninstalling"]);
    for (const key of ["progress.INSTALLING", "progress.UNINSTALLING", "progress.DOWNLOADING", "progress.VERIFYING"]) {
      expect(ta[key], key).toMatch(/ப்படுகிறது\.\.\.$/);
    }
  });

  it("keep product, platform and settings names in Latin script in Tamil", () => {
    for (const name of LATIN_NAMES) {
      const keys = Object.keys(en).filter((key) => en[key]?.includes(name));
      expect(keys.length, name).toBeGreaterThan(0);
      for (const key of keys) expect(ta[key], `${key}: ${name}`).toContain(name);
    }
  });

  it("give welcome.title two lines in both languages and no other text a line break", () => {
    for (const table of [en, ta]) {
      const broken = Object.keys(table).filter((key) => table[key]?.includes("\n"));
      expect(broken).toEqual(["welcome.title"]);
      expect(table["welcome.title"]?.split("\n").every((line) => line.trim().length > 0)).toBe(true);
    }
  });
});

describe("translate", () => {
  beforeAll(() => loadLocale("ta"));

  it.each([
    ["selected count", "en", "home.selectedCount", { count: 3 }, "3 apps selected"],
    ["no parameters", "en", "home.selectedCount", undefined, "{count} apps selected"],
    ["empty parameters", "en", "home.selectedCount", {}, "{count} apps selected"],
    ["partial parameters", "en", "progress.downloadedOf", { downloaded: "120 MB" }, "120 MB of {total}"],
    ["value holding a placeholder", "en", "progress.downloadedOf", { downloaded: "{total}", total: "5 MB" }, "{total} of 5 MB"],
    ["unused parameters", "en", "home.dismiss", { count: 1 }, "Dismiss"],
    ["large count as plain digits", "en", "home.selectedCount", { count: 1234567 }, "1234567 apps selected"],
    ["Tamil order of placeholders", "ta", "progress.downloadedOf", { downloaded: "1 MB", total: "9 MB" }, "9 MB-இல் 1 MB"],
    ["Tamil count after its label", "ta", "wizard.finish.summaryCount", { count: 4, label: "தோல்வியடைந்தது" }, "தோல்வியடைந்தது: 4"],
    ["English count before its label", "en", "wizard.finish.summaryCount", { count: 4, label: "Failed" }, "4 Failed"],
    ["one removal error for one app or several", "ta", "error.UNINSTALL_FAILED", { apps: "Kelo Scribo" }, "Kelo Scribo: நீக்க முடியவில்லை. விவரங்களுக்கு நிறுவியின் பதிவைப் பாருங்கள்."],
    ["missing key in English", "en", "error.NO_SUCH_CODE", undefined, "error.NO_SUCH_CODE"],
    ["missing key in Tamil", "ta", "progress.NO_SUCH_DETAIL", { count: 2 }, "progress.NO_SUCH_DETAIL"],
    ["inherited name as key", "en", "constructor", undefined, "constructor"],
    ["inherited name as key in Tamil", "ta", "toString", undefined, "toString"],
  ] as const)("%s", (_name, locale, key, params, expected) => {
    expect(translate(locale, key, params)).toBe(expected);
  });

  it("falls back to English, then to the key, and keeps an empty entry", () => {
    const tables = { en: { a: "A {x}", b: "B", blank: "" }, xx: { b: "local B", blank: "" } };
    expect(translateIn(tables, "xx", "a", { x: 1 })).toBe("A 1");
    expect(translateIn(tables, "xx", "b")).toBe("local B");
    expect(translateIn(tables, "xx", "blank")).toBe("");
    expect(translateIn(tables, "xx", "c")).toBe("c");
    expect(translateIn(tables, "toString", "b")).toBe("B");
  });

  it("replaces placeholders in one pass and ignores inherited parameter names", () => {
    expect(fillPlaceholders("{a}{b}{a}", { a: "{b}", b: "x" })).toBe("{b}x{b}");
    expect(fillPlaceholders("{constructor} {toString}", {})).toBe("{constructor} {toString}");
    expect(fillPlaceholders("{ count } {} {c-d} {c_1}", { c_1: 0, count: 9 })).toBe("{ count } {} {c-d} 0");
  });
});

describe("localeForLanguages", () => {
  it.each([
    [["ta-IN", "en-US"], "ta"],
    [["TA-in"], "ta"],
    [["ta_IN"], "ta"],
    [["tam", "tamil", "t", ""], "en"],
    [["fr", "de-CH", "ta"], "ta"],
    [["en-US", "ta"], "en"],
    [[], "en"],
  ])("%j gives %s", (languages, locale) => {
    expect(localeForLanguages(languages)).toBe(locale);
  });
});

describe("language tables", () => {
  // Each test starts from a page that has fetched no table yet.
  beforeEach(() => {
    vi.resetModules();
    vi.doUnmock("./ta");
  });

  it("are fetched once, on demand, with English shown until then", async () => {
    const catalog = await import("./catalog");
    expect(catalog.isLoaded("ta")).toBe(false);
    expect(catalog.translate("ta", "welcome.start")).toBe("Start");
    const loading = catalog.loadLocale("ta");
    expect(catalog.loadLocale("ta")).toBe(loading);
    await loading;
    expect(catalog.isLoaded("ta")).toBe(true);
    expect(catalog.translate("ta", "welcome.start")).toBe("தொடங்கு");
    expect(catalog.isLoaded("en")).toBe(true);
  });

  it("forget a failed fetch, so that the next attempt fetches again", async () => {
    vi.doMock("./ta", () => {
      throw new Error("chunk unavailable");
    });
    const catalog = await import("./catalog");
    await expect(catalog.loadLocale("ta")).rejects.toThrow();
    expect(catalog.isLoaded("ta")).toBe(false);
    expect(catalog.translate("ta", "welcome.start")).toBe("Start");

    vi.doUnmock("./ta");
    await catalog.loadLocale("ta");
    expect(catalog.translate("ta", "welcome.start")).toBe("தொடங்கு");
  });
});
