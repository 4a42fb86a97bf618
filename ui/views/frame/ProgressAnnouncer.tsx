import { useEffect, useRef, useState } from "react";
import { announce } from "../../engine/utilities";
import { useI18n, type MessageKey } from "../../i18n";
import { finishTitleKey, useInstaller } from "../../state";

/** How far an app's progress has come, in the coarse steps that are read out. */
export const Milestone = { None: 0, Started: 1, Halfway: 2, Result: 3 } as const;
export type Milestone = (typeof Milestone)[keyof typeof Milestone];

export function milestoneOf(entry: {
  percent: number;
  indeterminate: boolean;
  stage?: string;
  status?: string;
}): Milestone {
  if (entry.status && entry.status !== "pending") return Milestone.Result;
  if (!entry.indeterminate && entry.percent >= 50) return Milestone.Halfway;
  return entry.stage !== undefined ? Milestone.Started : Milestone.None;
}

interface Track {
  key: string;
  app: string;
  entry: { percent: number; indeterminate: boolean; stage?: string; status?: string };
  started: MessageKey;
}

const VISUALLY_HIDDEN = {
  position: "absolute",
  width: 1,
  height: 1,
  margin: -1,
  padding: 0,
  border: 0,
  overflow: "hidden",
  clip: "rect(0 0 0 0)",
  whiteSpace: "nowrap",
} as const;

/**
 * Reads progress out to screen readers through a polite live region: when an
 * app starts, when it passes half way and when its result arrives, never on
 * every record. Inside the host the window announces the same texts
 * (`announce`), and the run's outcome once it has ended.
 */
export function ProgressAnnouncer() {
  const { t } = useI18n();
  const { wizard, inline, catalog } = useInstaller();
  const reached = useRef(new Map<string, Milestone>());
  const outcomeSaid = useRef<number | null>(null);
  const [message, setMessage] = useState({ text: "", serial: 0 });

  useEffect(() => {
    const tracks: Track[] = [];
    if (wizard?.runId !== undefined) {
      for (const app of wizard.apps) {
        const entry = wizard.progress[app];
        if (entry) tracks.push({ key: `w${wizard.runId}:${app}`, app, entry, started: "wizard.installation.installing" });
      }
    }
    for (const [app, entry] of Object.entries(inline)) {
      const started = entry.kind === "update" ? "home.updating" : "home.uninstalling";
      tracks.push({ key: `i${entry.runId}:${app}`, app, entry, started });
    }
    const lines: string[] = [];
    const next = new Map<string, Milestone>();
    for (const { key, app, entry, started } of tracks) {
      const now = milestoneOf(entry);
      const before = reached.current.get(key) ?? Milestone.None;
      // A step without a percentage after the half-way point (verifying,
      // unpacking) goes back to "started": the half-way point is said once.
      next.set(key, Math.max(now, before) as Milestone);
      if (now <= before) continue;
      const name = catalog.find((candidate) => candidate.id === app)?.displayName ?? app;
      if (now === Milestone.Result) lines.push(`${name}: ${t(`status.${entry.status}`)}`);
      else if (now === Milestone.Halfway) lines.push(`${name}: 50%`);
      else lines.push(`${name}: ${t(started)}`);
    }
    reached.current = next;
    if (lines.length > 0) {
      const text = lines.join(". ");
      setMessage((previous) => ({ text, serial: previous.serial + 1 }));
      announce(text);
    }
    // The finish step's heading says how the run ended and takes the focus,
    // which browsers read out; the host's window says it as well.
    if (wizard?.done && wizard.runId !== undefined && outcomeSaid.current !== wizard.runId) {
      outcomeSaid.current = wizard.runId;
      announce(t(finishTitleKey(wizard)));
    }
  }, [wizard, inline, catalog, t]);

  return (
    <div role="status" aria-live="polite" style={VISUALLY_HIDDEN}>
      <span key={message.serial}>{message.text}</span>
    </div>
  );
}
