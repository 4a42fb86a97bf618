// Texts that several views build from numbers and engine codes. Everything
// here is pure: the translate function comes in as an argument.

import type { Translate } from "../i18n";
import type { DetailArgs } from "../engine/protocol";

/** Divides with halves rounded up, in whole numbers; exact for whole byte counts. */
function roundedQuotient(numerator: number, denominator: number): number {
  return Math.floor((2 * numerator + denominator) / (2 * denominator));
}

/**
 * Every size on screen: "GB" with two decimals from one gigabyte up, else
 * whole "MB"; base 1000 on macOS (as its Finder counts), 1024 elsewhere.
 */
export function formatBytes(bytes: number, platform: string): string {
  if (!(bytes > 0)) return "—";
  const base = platform === "macos" ? 1000 : 1024;
  const gigabyte = base * base * base;
  if (bytes >= gigabyte) {
    const hundredths = roundedQuotient(bytes * 100, gigabyte);
    const cents = String(hundredths % 100).padStart(2, "0");
    return `${Math.floor(hundredths / 100)}.${cents} GB`;
  }
  return `${roundedQuotient(bytes, base * base)} MB`;
}

/** The percentage beside a progress bar: whole number, halves up, no space. */
export function percentText(percent: number): string {
  return `${Math.floor(percent + 0.5)}%`;
}

/** The text of "progress." + code, or the fallback's text when the catalogue has none. */
export function progressDetailText(
  t: Translate,
  detailCode: string,
  fallbackKey: "home.updating" | "wizard.installation.installing",
): string {
  const key = `progress.${detailCode}` as const;
  const text = t(key);
  return text === key ? t(fallbackKey) : text;
}

/**
 * A download's counts: as `formatBytes`, except that a download under 10 MB
 * counts in tenths, so that "0 MB of 7 MB" never stands for a download under way.
 */
function downloadBytes(bytes: number, total: number, platform: string): string {
  const megabyte = platform === "macos" ? 1000 * 1000 : 1024 * 1024;
  if (total >= 10 * megabyte) return formatBytes(bytes, platform);
  return `${(roundedQuotient(bytes * 10, megabyte) / 10).toFixed(1)} MB`;
}

/** "0.5 MB of 6.6 MB": a download's counts, each as `downloadBytes`. */
export function countsText(t: Translate, platform: string, downloaded: number, total: number): string {
  return t("progress.downloadedOf", {
    downloaded: downloadBytes(downloaded, total, platform),
    total: downloadBytes(total, total, platform),
  });
}

/** "120 MB of 512 MB" while downloading with both counts known; otherwise null. */
export function downloadDetailText(
  t: Translate,
  platform: string,
  detailCode: string | undefined,
  detailArgs: DetailArgs | undefined,
): string | null {
  if (detailCode !== "DOWNLOADING") return null;
  const downloaded = detailArgs?.downloadedBytes;
  const total = detailArgs?.totalBytes;
  if (!downloaded || !total) return null;
  return countsText(t, platform, downloaded, total);
}

/** The welcome screen's short name: "Kelo Scribo" reads "Scribo"; other names stay whole. */
export function shortName(displayName: string): string {
  return displayName.startsWith("Kelo ") ? displayName.slice("Kelo ".length) : displayName;
}

/** Display names of app ids, the bare id where the catalogue lacks the app, joined with ", ". */
export function appNames(ids: readonly string[], catalog: readonly { id: string; displayName: string }[]): string {
  return ids.map((id) => catalog.find((app) => app.id === id)?.displayName ?? id).join(", ");
}
