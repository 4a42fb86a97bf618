export interface ProgressBarProps {
  percent: number;
  indeterminate?: boolean;
  failed?: boolean;
  /** Stopped short by a cancel: a quiet colour, not the running blue. */
  stopped?: boolean;
  /** The accessible name: what is progressing (an app's name). */
  label?: string;
}

export function ProgressBar({ percent, indeterminate = false, failed = false, stopped = false, label }: ProgressBarProps) {
  let fill = "progress-fill";
  if (indeterminate) fill += " indeterminate";
  if (failed) fill += " failed";
  if (stopped) fill += " stopped";
  return (
    <div
      className="progress-track"
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={indeterminate ? undefined : Math.round(percent)}
    >
      <div className={fill} style={{ width: `${percent}%` }} />
    </div>
  );
}
