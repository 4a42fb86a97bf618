// The query parameters that steer the simulated engine. They are read afresh
// at every operation, so a page address holds for the life of the page.

export type Scenario = "fresh" | "updates" | "installed" | "alldone";
export type SimPlatform = "macos" | "windows";

export interface SimParams {
  scenario: Scenario;
  platform: SimPlatform;
  /** The error code every app of every run fails with, or null. */
  failCode: string | null;
  exportFails: boolean;
  /** "hello" fails as with a damaged state file. */
  helloFails: boolean;
  /** Every location reads as one that cannot be written to. */
  readOnly: boolean;
  skipTerms: boolean;
  scope: "machine" | "user";
  /** Free space under the default install directory, in GiB. */
  diskGiB: number;
  /**
   * The download server out of reach: "always", or "recover" (the first two
   * answers to "hello" are offline, the later ones online); null when it answers.
   */
  offline: "always" | "recover" | null;
  /** "hello" fails without any catalogue, as an unreachable server on a fresh data folder. */
  noCatalogue: boolean;
  /**
   * Downloads go slowly and stop sending bytes partway for longer than the page
   * waits before saying so, then retry: keeping what arrived ("resume"), or from
   * zero as with a server that ignores ranges ("restart"); null for none.
   */
  stall: "resume" | "restart" | null;
  /** Another engine's install of the scenario's apps not yet installed is still going. */
  background: boolean;
}

const SCENARIOS: readonly Scenario[] = ["fresh", "updates", "installed", "alldone"];
export const DEFAULT_DISK_GIB = 512;
const DECIMAL = /^(\d+\.?\d*|\.\d+)$/;

/** An empty value reports no space at all; anything that is not a decimal number the default. */
export function diskGiB(value: string | null): number {
  if (value === null) return DEFAULT_DISK_GIB;
  if (value === "") return 0;
  return DECIMAL.test(value) ? Number(value) : DEFAULT_DISK_GIB;
}

export function failCode(value: string | null): string | null {
  if (!value || value === "hello" || value === "network") return null;
  return value === "1" ? "INSTALL_FAILED" : value.toUpperCase();
}

export function readParams(search: string): SimParams {
  const query = new URLSearchParams(search);
  const scenario = query.get("scenario") ?? "";
  return {
    scenario: (SCENARIOS as readonly string[]).includes(scenario) ? (scenario as Scenario) : "fresh",
    platform: query.get("platform") === "windows" ? "windows" : "macos",
    failCode: failCode(query.get("fail")),
    exportFails: query.get("fail") === "export",
    helloFails: query.get("fail") === "hello",
    readOnly: query.get("disk") === "readonly",
    skipTerms: query.get("skipTerms") === "1",
    scope: query.get("scope") === "machine" ? "machine" : "user",
    diskGiB: diskGiB(query.get("disk")),
    offline: query.get("offline") === "recover" ? "recover" : query.get("offline") === "1" ? "always" : null,
    noCatalogue: query.get("fail") === "network",
    stall: query.get("stall") === "restart" ? "restart" : query.get("stall") === "1" ? "resume" : null,
    background: query.get("background") === "1",
  };
}
