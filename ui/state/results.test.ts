// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { AppStatus, TerminalStatus } from "../engine/protocol";
import { translate } from "../i18n";
import { result } from "./fake-engine";
import {
  failureReasonText,
  finishSummaryLine,
  finishTitleKey,
  isCleanOutcome,
  resultReasonText,
  showsSummaryLine,
  synthesizedDone,
  type ResultTranslate,
} from "./results";
import type { WizardRecord } from "./state";

const t: ResultTranslate = (key, params) => translate("en", key, params);

function wizard(statuses: Record<string, AppStatus>, fields: Partial<WizardRecord> = {}): WizardRecord {
  return {
    action: "install",
    apps: Object.keys(statuses),
    step: "finish",
    agreed: true,
    installDir: "/Applications",
    insufficientSpace: false,
    progress: Object.fromEntries(
      Object.entries(statuses).map(([id, status]) => [id, { percent: 0, indeterminate: false, status }]),
    ),
    ...fields,
  };
}

const results = (...statuses: TerminalStatus[]) => statuses.map((s, i) => result(`app${i}`, s));

describe("synthesizedDone", () => {
  it.each([
    [
      "the engine dies after the first of three apps",
      { scribo: "installed", tabulo: "pending", vistro: "pending" },
      1,
      [["installed", null], ["failed", "ENGINE_EXITED"], ["failed", "ENGINE_EXITED"]],
    ],
    ["no app finished", { scribo: "pending", tabulo: "pending" }, 2, [["failed", "ENGINE_EXITED"], ["failed", "ENGINE_EXITED"]]],
    ["every app succeeded", { scribo: "skipped", tabulo: "installed" }, 0, [["skipped", null], ["installed", null]]],
    ["an earlier failure loses its code", { scribo: "failed", tabulo: "cancelled" }, 2, [["failed", null], ["cancelled", null]]],
  ] as const)("when %s", (_name, statuses, exitCode, expected) => {
    const record = synthesizedDone(wizard({ ...statuses }, { action: "update" }));
    expect(record).toMatchObject({ v: 1, type: "done", action: "update", exitCode });
    expect(record.results.map((r) => [r.status, r.errorCode])).toEqual(expected);
    expect(record.results.map((r) => r.app)).toEqual(Object.keys(statuses));
  });
});

describe("finish step", () => {
  it.each([
    ["install", results("installed", "installed", "failed"), "2 Installed • 1 Failed"],
    ["update", results("updated", "cancelled"), "1 Updated • 1 Cancelled"],
    ["install", results("failed", "failed"), "0 Installed • 2 Failed"],
    ["install", results("installed", "failed", "cancelled", "skipped", "already_absent"), "1 Installed • 1 Failed • 1 Cancelled"],
    ["uninstall", results("uninstalled", "installed"), "1 Uninstalled"],
    [undefined, results("installed"), "1 Installed"],
  ] as const)("a %s run of %j sums up as %s", (action, list, line) => {
    expect(finishSummaryLine(list, action, t)).toBe(line);
  });

  it.each([
    ["two installed, one failed", results("installed", "installed", "failed"), false, "wizard.finish.partial", false, true],
    ["every app skipped", results("skipped", "skipped"), false, "wizard.finish.success", true, false],
    ["one failure alone", results("failed"), false, "wizard.finish.partial", false, false],
    ["cancelled after every app succeeded", results("installed", "installed"), true, "wizard.finish.cancelled", false, true],
    ["no results", [], false, "wizard.finish.success", true, false],
  ] as const)("%s", (_name, list, cancelRequested, title, clean, summary) => {
    const w = wizard({}, { done: { v: 1, type: "done", exitCode: 0, results: [...list] }, cancelRequested });
    expect(finishTitleKey(w)).toBe(title);
    expect(isCleanOutcome(w)).toBe(clean);
    expect(showsSummaryLine(w)).toBe(summary);
  });

  it.each([
    ["failed", "INSTALL_FAILED", null],
    ["failed", null, null],
    ["failed", "DISK_SPACE", "There isn't enough free disk space."],
    ["failed", "EXPORT", "Something went wrong."],
    ["failed", "ENGINE_EXITED", "The installer stopped before it finished. Try again."],
    ["cancelled", "DISK_SPACE", null],
    ["installed", "DISK_SPACE", null],
  ] as const)("a %s result with code %s gives the reason %j", (status, code, text) => {
    expect(resultReasonText({ status, errorCode: code }, t)).toBe(text);
  });

  it("gives the generic reason for a code without a message", () => {
    expect(failureReasonText("NO_SUCH_CODE", t)).toBe("Something went wrong.");
  });
});
