import { describe, expect, it } from "vitest";
import { translate } from "../i18n";
import { downloadDetailText, formatBytes, percentText, progressDetailText, shortName } from "./format";
import { pathPieces } from "./frame/PathText";

const t = (key: string, params?: Readonly<Record<string, string | number>>) => translate("en", key, params);

describe("formatBytes", () => {
  it.each([
    ["windows", 0, "—"],
    ["windows", -5, "—"],
    ["windows", 278_921_216, "266 MB"],
    ["windows", 1_073_741_823, "1024 MB"],
    ["windows", 1_073_741_824, "1.00 GB"],
    ["windows", 2_621_440, "3 MB"],
    ["windows", 524_287, "0 MB"],
    ["windows", 1_614_907_703, "1.50 GB"],
    ["linux", 1_073_741_824, "1.00 GB"],
    ["macos", 278_921_216, "279 MB"],
    ["macos", 999_999_999, "1000 MB"],
    ["macos", 1_000_000_000, "1.00 GB"],
    ["macos", 1_073_741_824, "1.07 GB"],
    ["macos", 1_005_000_000, "1.01 GB"],
    ["macos", 12_340_000_000, "12.34 GB"],
  ])("on %s, %d bytes read %s", (platform, bytes, text) => {
    expect(formatBytes(bytes, platform)).toBe(text);
  });
});

describe("texts beside progress", () => {
  it.each([
    [0, "0%"],
    [12.5, "13%"],
    [12.49, "12%"],
    [99.5, "100%"],
    [100, "100%"],
  ])("percent %d reads %s", (percent, text) => {
    expect(percentText(percent)).toBe(text);
  });

  it("falls back to the given key for a detail code without a text", () => {
    expect(progressDetailText(t, "VERIFYING", "home.updating")).toBe("Verifying...");
    expect(progressDetailText(t, "SHUFFLING", "home.updating")).toBe("Updating...");
    expect(progressDetailText(t, "SHUFFLING", "wizard.installation.installing")).toBe("Installing...");
  });

  it.each([
    [{ downloadedBytes: 134_217_728, totalBytes: 536_870_912 }, "windows", "128 MB of 512 MB"],
    [{ downloadedBytes: 134_217_728, totalBytes: 536_870_912 }, "macos", "134 MB of 537 MB"],
    // A small download at 5 %: never "0 MB of 7 MB".
    [{ downloadedBytes: 367_002, totalBytes: 7_340_032 }, "windows", "0.4 MB of 7.0 MB"],
    [{ downloadedBytes: 350_000, totalBytes: 7_000_000 }, "macos", "0.4 MB of 7.0 MB"],
    [{ downloadedBytes: 0, totalBytes: 536_870_912 }, "windows", null],
    [{ downloadedBytes: 5, totalBytes: 0 }, "windows", null],
    [{ totalBytes: 10 }, "windows", null],
    [undefined, "windows", null],
  ])("download detail of %j on %s is %s", (args, platform, text) => {
    expect(downloadDetailText(t, platform, "DOWNLOADING", args)).toBe(text);
  });

  it("shows sizes only while downloading", () => {
    expect(downloadDetailText(t, "windows", "INSTALLING", { downloadedBytes: 1, totalBytes: 2 })).toBeNull();
  });
});

describe("names and paths", () => {
  it.each([
    ["Kelo Scribo", "Scribo"],
    ["kelo Scribo", "kelo Scribo"],
    ["KeloScribo", "KeloScribo"],
    ["Other Suite", "Other Suite"],
  ])("%s is shown as %s on the welcome screen", (name, short) => {
    expect(shortName(name)).toBe(short);
  });

  it.each([
    ["C:\\Program Files\\Kelo", ["C:", "\\", "Program Files", "\\", "Kelo"]],
    ["/Users/you//logs.zip", ["/", "Users", "/", "you", "/", "/", "logs.zip"]],
    ["logs.zip", ["logs.zip"]],
  ])("%s splits at its separators", (path, pieces) => {
    expect(pathPieces(path)).toEqual(pieces);
  });
});
