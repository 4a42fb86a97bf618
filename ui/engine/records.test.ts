// @vitest-environment node
import { describe, expect, it } from "vitest";
import { readRecord } from "./records";

describe("readRecord", () => {
  it.each([
    ["not an object", "hello"],
    ["an array", [{ type: "hello" }]],
    ["an unknown type", { v: 1, type: "prompt", id: "p" }],
    ["a host log record", { v: 1, type: "log", level: "info", message: "x" }],
    ["a progress record without an app", { v: 1, type: "progress", percent: 10 }],
    ["a stage record with a numeric app", { v: 1, type: "stage", app: 3, stage: "download" }],
    ["an app result without an app", { v: 1, type: "app-result", status: "installed" }],
    ["a disk-free result without a number", { v: 1, type: "disk-free-result", freeBytes: "12" }],
  ])("passes over %s", (_name, value) => {
    expect(readRecord(value)).toBeNull();
  });

  it("reads a hello with missing and mistyped fields as its defaults", () => {
    const hello = readRecord({
      type: "hello",
      capabilities: "install-dir",
      installerRetired: null,
      apps: [
        { id: "scribo", installedVersion: "", sizeBytes: "big", updateAvailable: "yes", requiredBytes: null },
        { displayName: "no id" },
        "pagino",
      ],
    });
    expect(hello).toEqual({
      v: 1,
      type: "hello",
      platform: "macos",
      mode: "online",
      capabilities: [],
      apps: [
        {
          id: "scribo",
          displayName: "scribo",
          iconName: "scribo",
          installedVersion: null,
          latestVersion: null,
          updateAvailable: false,
          sizeBytes: null,
          requiredBytes: null,
          source: null,
          installedPath: null,
        },
      ],
    });
  });

  it("reads the offline facts and another engine's run, passing over what is malformed", () => {
    const hello = readRecord({
      type: "hello",
      mode: "offline",
      checkedAt: "2027-01-04T09:30:00Z",
      sourceError: "NETWORK_UNAVAILABLE",
      activeRun: {
        action: "install",
        apps: [
          { id: "scribo", status: "working", percent: 140, detailCode: "DOWNLOADING", downloadedBytes: 5, totalBytes: -1 },
          { id: "tabulo" },
          { status: "pending" },
          "vistro",
        ],
      },
      apps: [],
    });
    expect(hello).toMatchObject({
      checkedAt: "2027-01-04T09:30:00Z",
      sourceError: "NETWORK_UNAVAILABLE",
      activeRun: {
        action: "install",
        apps: [
          { id: "scribo", status: "working", percent: 100, detailCode: "DOWNLOADING", downloadedBytes: 5 },
          { id: "tabulo", status: "pending" },
        ],
      },
    });
    // A source error means nothing online; a run without a known action or apps is no run.
    const online = readRecord({ type: "hello", sourceError: "X", activeRun: { action: "paint", apps: [{ id: "a" }] } });
    expect(online).not.toHaveProperty("sourceError");
    expect(online).not.toHaveProperty("activeRun");
    expect(readRecord({ type: "hello", activeRun: { action: "update", apps: [] } })).not.toHaveProperty("activeRun");
  });

  it("keeps absent and null apart in update-check entries", () => {
    const record = readRecord({
      type: "update-check-result",
      apps: [
        { id: "scribo", latestVersion: null, installedVersion: null, sizeBytes: 5 },
        { id: "tabulo", updateAvailable: true, source: 7 },
        { latestVersion: "1" },
      ],
      missingFrameworks: ["vclibs", 2],
    });
    expect(record).toEqual({
      v: 1,
      type: "update-check-result",
      apps: [
        { id: "scribo", latestVersion: null, installedVersion: null, sizeBytes: 5 },
        { id: "tabulo", updateAvailable: true },
      ],
      missingFrameworks: ["vclibs"],
    });
  });

  it("reads progress within its range and only the byte counts of its details", () => {
    expect(
      readRecord({ type: "progress", app: "scribo", percent: 140, detailArgs: { downloadedBytes: 4, totalBytes: "8" } }),
    ).toEqual({
      v: 1,
      type: "progress",
      app: "scribo",
      percent: 100,
      indeterminate: false,
      detailArgs: { downloadedBytes: 4 },
    });
  });

  it.each([
    ["an unknown status", { status: "exploded", errorCode: "DISK_SPACE" }],
    ["the page's own pending", { status: "pending" }],
    ["no status at all", {}],
  ])("reads an app result with %s as failed for an unknown reason", (_name, fields) => {
    expect(readRecord({ v: 1, type: "app-result", app: "scribo", installedVersion: "6.0", ...fields })).toEqual({
      v: 1,
      type: "app-result",
      app: "scribo",
      status: "failed",
      errorCode: "UNKNOWN_STATUS",
      installedPath: null,
      installedVersion: "6.0",
    });
  });

  it("keeps only the readable results of done, an unknown status as a failure", () => {
    const record = readRecord({
      type: "done",
      action: "install",
      results: [
        { app: "scribo", status: "installed", errorCode: null, installedVersion: "6.0" },
        { app: "tabulo", status: "exploded" },
        { status: "installed" },
        null,
      ],
    });
    expect(record).toEqual({
      v: 1,
      type: "done",
      action: "install",
      exitCode: 0,
      results: [
        { v: 1, type: "app-result", app: "scribo", status: "installed", errorCode: null, installedPath: null, installedVersion: "6.0" },
        { v: 1, type: "app-result", app: "tabulo", status: "failed", errorCode: "UNKNOWN_STATUS", installedPath: null },
      ],
    });
  });

  it("treats an export result without a path as a failure", () => {
    expect(readRecord({ type: "export-logs-result", path: "", errorCode: "FILESYSTEM_ERROR" })).toMatchObject({
      path: null,
      errorCode: "FILESYSTEM_ERROR",
    });
  });
});
