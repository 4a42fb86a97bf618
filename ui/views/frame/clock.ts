import { useEffect, useState } from "react";

/**
 * The time now, drawn again every second while `ticking`: a download that
 * stops sending records must still come to read as waiting for the server.
 */
export function useClock(ticking: boolean): number {
  const [, tick] = useState(0);
  useEffect(() => {
    if (!ticking) return;
    const timer = setInterval(() => tick((n) => n + 1), 1000);
    return () => clearInterval(timer);
  }, [ticking]);
  return Date.now();
}

/** Whether a progress detail is a download whose figures change with time. */
export const isDownloadDetail = (detailCode: string | undefined): boolean =>
  detailCode === "DOWNLOADING" || detailCode === "RETRYING_DOWNLOAD";
