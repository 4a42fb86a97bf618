// What the page learns about a download from its byte counts over time: the
// speed and the time left (over the last few seconds, so that one slow or fast
// record does not make the figures jump), a stall (no new byte for a while)
// and a start again from an earlier point (the count went down, as when a
// server ignores the range asked for). The engine sends only the counts.

/** One reading of a download's count, at a time in milliseconds. */
export interface ByteSample {
  at: number;
  bytes: number;
}

export interface TransferTrack {
  downloaded: number;
  total: number;
  /** Readings of the last `SPEED_WINDOW_MS`, oldest first; cleared when the count goes down. */
  samples: readonly ByteSample[];
  /** When the count last grew (or the download was first seen). */
  grewAt: number;
  /** The count the download had reached before it went down, until it has caught up again. */
  restartedFrom?: number;
}

const SAMPLE_SPACING_MS = 250;
/** How far back the speed looks. */
export const SPEED_WINDOW_MS = 5000;
/** Readings spanning less than this give no time left yet: the first seconds say little. */
export const MIN_ESTIMATE_MS = 3000;
/** No new byte for this long reads as waiting for the server. */
export const STALL_MS = 5000;

/** The track after one more reading; `undefined` starts one. */
export function trackTransfer(
  track: TransferTrack | undefined,
  at: number,
  downloaded: number,
  total: number,
): TransferTrack {
  if (!track) return { downloaded, total, samples: [{ at, bytes: downloaded }], grewAt: at };
  if (downloaded < track.downloaded) {
    // Gone back: the speed starts afresh, and the screen says why the bar moved back.
    const from = Math.max(track.downloaded, track.restartedFrom ?? 0);
    return { downloaded, total, samples: [{ at, bytes: downloaded }], grewAt: at, restartedFrom: from };
  }
  const recent = track.samples.filter((sample) => at - sample.at <= SPEED_WINDOW_MS);
  // Readings closer together than this replace each other, so that a flood of
  // records keeps the list short.
  const last = recent[recent.length - 1];
  if (recent.length > 1 && last && at - last.at < SAMPLE_SPACING_MS) recent.pop();
  const samples = [...recent, { at, bytes: downloaded }];
  // The oldest reading inside the window is kept as the start of the span measured.
  const older = track.samples.filter((sample) => at - sample.at > SPEED_WINDOW_MS).pop();
  if (older) samples.unshift(older);
  const next: TransferTrack = {
    downloaded,
    total,
    samples,
    grewAt: downloaded > track.downloaded ? at : track.grewAt,
  };
  if (track.restartedFrom !== undefined && downloaded < track.restartedFrom) next.restartedFrom = track.restartedFrom;
  return next;
}

/**
 * The download's track after a progress record: a record with both counts
 * adds a reading; one without them (a retry that does not say what it kept)
 * leaves the track as it was, so the bytes received stay on screen.
 */
export function trackedTransfer(
  track: TransferTrack | undefined,
  record: { detailArgs?: { downloadedBytes?: number; totalBytes?: number } },
  at: number,
): TransferTrack | undefined {
  const downloaded = record.detailArgs?.downloadedBytes;
  const total = record.detailArgs?.totalBytes;
  if (downloaded === undefined || !total) return track;
  return trackTransfer(track, at, downloaded, total);
}
