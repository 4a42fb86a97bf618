// The simulated engine's sample catalogue and how each scenario and platform
// changes it. Built anew for every operation: the simulation remembers nothing.

import { BUILT_IN_FEEDBACK_URL, BUILT_IN_HELP_URL } from "../engine/addresses";
import type { CatalogApp, HelloRecord, ReleaseNotes } from "../engine/protocol";
import type { SimParams, SimPlatform } from "./params";

export const MIB = 1024 * 1024;
export const GIB = 1024 * MIB;

/** The 13-character hash of the publisher in the Windows package family names. */
export const PUBLISHER_HASH = "a7q2m9x4k8r3t";
export const WEB_BASE = "https://web.kelo-office.example/";

const SCRIBO_NOTES: ReleaseNotes = {
  product: "scribo",
  version: "7.0",
  releases: [
    {
      version: "7.0",
      date: "2026-08-14",
      notes: [
        "Track changes now survives a round-trip through .docx.",
        "Comment threads can be resolved without deleting them.",
        "Fixed a crash when pasting a table into a footnote.",
      ],
    },
    { version: "6.5", date: "2026-06-02", notes: ["Faster load for documents over 200 pages."] },
  ],
};

const SAMPLE: readonly [id: string, name: string, latest: string, mib: number][] = [
  ["scribo", "Kelo Scribo", "6.0", 266],
  ["tabulo", "Kelo Tabulo", "11.0", 276],
  ["vistro", "Kelo Vistro", "5.0", 111],
  ["pagino", "Kelo Pagino", "2.3", 210],
];

export function defaultInstallDir(platform: SimPlatform): string {
  return platform === "windows" ? "C:\\Program Files" : "/Applications";
}

export function installSource(platform: SimPlatform, id: string): string {
  if (platform === "macos") return "direct";
  return id === "tabulo" || id === "vistro" ? "msix" : "msi";
}

export function launchPath(platform: SimPlatform, id: string): string {
  return platform === "windows"
    ? `shell:AppsFolder\\com.kelo.${id}_${PUBLISHER_HASH}!App`
    : `/Applications/${id}.app`;
}

function sampleApp([id, displayName, latestVersion, mib]: (typeof SAMPLE)[number]): CatalogApp {
  const app: CatalogApp = {
    id,
    displayName,
    descriptionCode: `app.${id}.desc`,
    iconName: id,
    installedVersion: null,
    latestVersion,
    updateAvailable: false,
    sizeBytes: mib * MIB,
    source: null,
    installedPath: null,
    webUrl: `${WEB_BASE}${id}`,
  };
  if (id === "scribo") app.releaseNotes = SCRIBO_NOTES;
  return app;
}

const UPDATES: Readonly<Record<string, [installed: string, latest: string]>> = {
  scribo: ["6.0", "7.0"],
  tabulo: ["11.0", "12.0"],
  vistro: ["5.0", "5.0"],
};

export function scenarioCatalog(params: SimParams): CatalogApp[] {
  return SAMPLE.map((entry) => {
    const app = sampleApp(entry);
    const install = (version: string) => {
      app.installedVersion = version;
      app.source = installSource(params.platform, app.id);
    };
    switch (params.scenario) {
      case "updates": {
        const versions = UPDATES[app.id];
        if (versions) {
          install(versions[0]);
          app.latestVersion = versions[1];
          app.updateAvailable = versions[0] !== versions[1];
        }
        break;
      }
      case "installed":
        if (app.id !== "pagino") install(app.latestVersion!);
        break;
      case "alldone":
        install(app.latestVersion!);
        app.installedPath = `/Applications/${app.displayName}.app`;
        break;
      case "fresh":
        break;
    }
    return app;
  });
}

export function simulatedHello(params: SimParams): HelloRecord {
  const capabilities = ["install", "update", "uninstall", "check-updates", "offline", "export-logs"];
  if (params.platform === "macos") capabilities.push("install-dir");
  if (params.skipTerms) capabilities.push("skip-terms");
  const hello: HelloRecord = {
    v: 1,
    type: "hello",
    engineVersion: "1.0.0-mock",
    protocolVersion: 1,
    platform: params.platform,
    mode: "online",
    capabilities,
    defaultInstallDir: defaultInstallDir(params.platform),
    helpUrl: BUILT_IN_HELP_URL,
    feedbackUrl: BUILT_IN_FEEDBACK_URL,
    apps: scenarioCatalog(params),
  };
  if (params.platform === "windows") hello.installScope = params.scope;
  return hello;
}
