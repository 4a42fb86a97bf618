// A card draws again only when its own slice of the state changes: a progress
// record of another app's update leaves it alone.
import { act, render } from "@testing-library/react";
import { Profiler } from "react";
import { describe, expect, it } from "vitest";
import type { ProgressRecord } from "../../engine/protocol";
import { I18nProvider } from "../../i18n";
import { InstallerProvider } from "../../state";
import { homeStore } from "../../state/fake-engine";
import { RoutinesProvider } from "../routines";
import { app, flush } from "../test-utils";
import { AppCard } from "./AppCard";

const downloading = (id: string, downloadedBytes: number): ProgressRecord => ({
  v: 1,
  type: "progress",
  app: id,
  percent: 10,
  indeterminate: false,
  detailCode: "DOWNLOADING",
  detailArgs: { downloadedBytes, totalBytes: 100 },
});

describe("an app card", () => {
  it("re-renders for its own app's update, not for another app's", async () => {
    const updatable = (id: string) => app(id, { installedVersion: "1.0", latestVersion: "2.0", updateAvailable: true });
    const { store, routines, engine } = await homeStore([updatable("scribo"), updatable("tabulo")]);
    const renders: Record<string, number> = { scribo: 0, tabulo: 0 };
    const [scribo, tabulo] = store.getState().catalog;
    render(
      <I18nProvider>
        <InstallerProvider store={store}>
          <RoutinesProvider routines={routines}>
            <Profiler id="scribo" onRender={() => renders.scribo!++}>
              <AppCard app={scribo!} />
            </Profiler>
            <Profiler id="tabulo" onRender={() => renders.tabulo!++}>
              <AppCard app={tabulo!} />
            </Profiler>
          </RoutinesProvider>
        </InstallerProvider>
      </I18nProvider>,
    );
    await act(async () => {
      void store.actions.updateApps(["tabulo"]);
      await flush();
    });
    const run = engine.calls.find((call) => call.op === "run")!;
    const before = { ...renders };
    for (let bytes = 1; bytes <= 5; bytes++) act(() => run.emit(downloading("tabulo", bytes * 10)));
    expect(renders.tabulo).toBeGreaterThanOrEqual(before.tabulo! + 5);
    expect(renders.scribo).toBe(before.scribo);
    // A change of the state that is Scribo's own draws it again.
    act(() => store.actions.toggleSelect("scribo"));
    expect(renders.scribo).toBe(before.scribo! + 1);
  });
});
