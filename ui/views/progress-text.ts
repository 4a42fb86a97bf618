// The texts of a download over time and of the source's last check. Only the
// home screen and the wizard show them, so they load with those screens.

import type { Translate } from "../i18n";
import type { TransferTrack } from "../state";
import { isRestarted, isStalled, secondsLeft, transferSpeed } from "../state/transfer-figures";
import { countsText } from "./format";

/** "3.4 MB/s": tenths below 10 MB/s, whole megabytes above. */
export function speedText(t: Translate, platform: string, bytesPerSecond: number): string {
  const megabyte = platform === "macos" ? 1000 * 1000 : 1024 * 1024;
  const megabytes = bytesPerSecond / megabyte;
  const speed = megabytes >= 10 ? `${Math.round(megabytes)} MB` : `${(Math.round(megabytes * 10) / 10).toFixed(1)} MB`;
  return t("progress.speed", { speed });
}

/** "about 2 min left" from a minute and a half up (whole minutes, rounded up), else in steps of 5 s. */
export function timeLeftText(t: Translate, seconds: number): string {
  if (seconds >= 90) return t("progress.minutesLeft", { count: Math.ceil(seconds / 60) });
  return t("progress.secondsLeft", { count: Math.max(5, Math.ceil(seconds / 5) * 5) });
}

/**
 * A download as its readings tell it at `now`: the counts with the speed and
 * time left; or that it waits for the server, or has started again from the
 * beginning, with what has arrived. Null for anything but a download.
 */
export function transferText(
  t: Translate,
  platform: string,
  detailCode: string | undefined,
  track: TransferTrack | undefined,
  now: number,
): string | null {
  if (!track || (detailCode !== "DOWNLOADING" && detailCode !== "RETRYING_DOWNLOAD")) return null;
  const counts = countsText(t, platform, track.downloaded, track.total);
  // Gone back to an earlier point (a retry that kept nothing, a server that
  // ignored the range): said, so the bar never moves back without a word.
  if (isRestarted(track)) return track.downloaded > 0 ? `${t("progress.restarted")} ${counts}` : t("progress.restarted");
  // A retry keeps what arrived on screen; so does a wait for the server.
  if (detailCode === "RETRYING_DOWNLOAD") return `${t("progress.RETRYING_DOWNLOAD")} ${t("progress.received", { bytes: counts })}`;
  if (isStalled(track, now)) return `${t("progress.stalled")} ${t("progress.received", { bytes: counts })}`;
  const parts = [counts];
  const speed = transferSpeed(track, now);
  if (speed !== null && speed > 0) parts.push(speedText(t, platform, speed));
  const left = secondsLeft(track, now);
  if (left !== null) parts.push(timeLeftText(t, left));
  return parts.join(" · ");
}

/** When the catalogue was last verified, in the reader's language and time zone. */
export function checkedAtText(iso: string, locale: string, timeZone?: string): string | null {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return null;
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short", timeZone }).format(date);
}

