// What a download's readings say at a given time: its speed, the time left,
// whether it waits for the server or has gone back to an earlier point. Only
// the screens that show a download need these, so they load with them.

import { MIN_ESTIMATE_MS, STALL_MS, type TransferTrack } from "./transfer";

/** Bytes per second over the readings kept, or null while they span under a second. */
export function transferSpeed(track: TransferTrack, now: number): number | null {
  const first = track.samples[0];
  if (!first) return null;
  // A stall counts as time passing: the speed falls while nothing arrives.
  const span = now - first.at;
  if (span < 1000) return null;
  return (track.downloaded - first.bytes) / (span / 1000);
}

/** Seconds until the download ends at the current speed, or null while that means little. */
export function secondsLeft(track: TransferTrack, now: number): number | null {
  const first = track.samples[0];
  if (!first || now - first.at < MIN_ESTIMATE_MS || isStalled(track, now)) return null;
  const speed = transferSpeed(track, now);
  if (!speed || speed <= 0 || track.total <= 0) return null;
  return Math.max(0, (track.total - track.downloaded) / speed);
}

export function isStalled(track: TransferTrack, now: number): boolean {
  return now - track.grewAt >= STALL_MS && track.downloaded < track.total;
}

/** Whether the download went back to an earlier point and has not caught up yet. */
export function isRestarted(track: TransferTrack): boolean {
  return track.restartedFrom !== undefined && track.downloaded < track.restartedFrom;
}
