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
  settledDone,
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

describe("settledDone", () => {
  it("counts every app of the run that done leaves out as failed, as a usage error's done does", () => {
    const record = settledDone(wizard({ scribo: "pending", tabulo: "pending" }), {
      v: 1,
      type: "done",
      exitCode: 2,
      results: [],
      error: "unknown option --bogus",
    });
    expect(record.results.map((r) => [r.app, r.status, r.errorCode])).toEqual([
      ["scribo", "failed", "ENGINE_EXITED"],
      ["tabulo", "failed", "ENGINE_EXITED"],
    ]);
    expect(record.exitCode).toBe(2);
    expect(finishTitleKey({ ...wizard({ scribo: "pending", tabulo: "pending" }), done: record })).toBe("wizard.finish.failed");
  });

  it("keeps each app's first result, drops apps outside the run and fills in what done omits", () => {
    const w = wizard({ scribo: "installed", tabulo: "pending", vistro: "pending" });
    const record = settledDone(w, {
      v: 1,
      type: "done",
      exitCode: 0,
      results: [
        result("scribo", "failed", "INSTALL_FAILED"),
        result("pagino", "installed"),
        result("tabulo", "installed", null, "2.0"),
        result("tabulo", "failed"),
      ],
    });
    expect(record.results.map((r) => [r.app, r.status])).toEqual([
      ["scribo", "installed"],
      ["tabulo", "installed"],
      ["vistro", "failed"],
    ]);
    expect(record.results[1]!.installedVersion).toBe("2.0");
    expect(record.exitCode).toBe(1);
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
    ["one failure alone", results("failed"), false, "wizard.finish.failed", false, false],
    ["nothing installed", results("failed", "cancelled"), false, "wizard.finish.failed", false, true],
    ["the user's cancel", results("installed", "cancelled"), true, "wizard.finish.cancelled", false, true],
    ["the user's cancel after a failure", results("failed", "cancelled"), true, "wizard.finish.cancelled", false, true],
    ["apps the engine cancelled", results("cancelled", "cancelled"), false, "wizard.finish.cancelled", false, true],
    ["a cancel too late to stop any app", results("installed", "installed"), true, "wizard.finish.success", true, false],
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
    ["failed", "LOCATION_NOT_WRITABLE", "The install location can't be written to, so nothing was installed. Choose another folder."],
    ["cancelled", "DISK_SPACE", null],
    ["installed", "DISK_SPACE", null],
  ] as const)("a %s result with code %s gives the reason %j", (status, code, text) => {
    expect(resultReasonText({ status, errorCode: code }, t)).toBe(text);
  });

  it("gives the generic reason for a code without a message", () => {
    expect(failureReasonText("NO_SUCH_CODE", t)).toBe("Something went wrong.");
  });
});
