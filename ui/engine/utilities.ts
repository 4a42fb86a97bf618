// The host's utility commands as the page uses them. Inside the host they go
// to the host; in a plain browser they fall back to the browser or to a
// console line. None of them rejects: failures end in the console, and the
// openers resolve with whether the address or path was handed over, so that
// the page can tell the user.

import { hostBridge } from "./bridge";

export interface HostRoutines {
  openExternal(address: string): Promise<boolean>;
  openPath(path: string): Promise<boolean>;
  revealInFolder(path: string): Promise<boolean>;
  quitApp(): Promise<void>;
  pickInstallDir(current: string): Promise<string | null>;
}

export const PICKER_TITLE = "Choose install location";

// Addresses come from the engine's records. Only web, mail and telephone
// addresses are handed on: any other scheme (file:, javascript:, custom
// protocol handlers) could make the system's default handler run something.
const OPENABLE_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);

export function isOpenableAddress(address: string): boolean {
  try {
    return OPENABLE_SCHEMES.has(new URL(address).protocol);
  } catch {
    return false;
  }
}

/** The folder that holds a path: cut at its last separator, unless that is its first character. */
export function folderOf(path: string): string {
  const separator = path.includes("\\") ? "\\" : "/";
  const last = path.lastIndexOf(separator);
  return last > 0 ? path.slice(0, last) : path;
}

export async function openExternal(address: string): Promise<boolean> {
  if (!isOpenableAddress(address)) {
    console.error("openExternal failed:", `not a web, mail or telephone address: ${address}`);
    return false;
  }
  const bridge = hostBridge();
  if (!bridge) {
    window.open(address, "_blank", "noopener,noreferrer");
    return true;
  }
  try {
    await bridge.invoke("opener:open", { url: address });
    return true;
  } catch (error) {
    console.error("openExternal failed:", error);
    return false;
  }
}

export async function openPath(path: string): Promise<boolean> {
  const bridge = hostBridge();
  if (!bridge) {
    console.log("openApp (browser mock): would launch", path);
    return true;
  }
  try {
    await bridge.invoke("open_app", { path });
    return true;
  } catch (error) {
    console.error("openApp failed:", error);
    return false;
  }
}

export function revealInFolder(path: string): Promise<boolean> {
  return openPath(folderOf(path));
}

export async function quitApp(): Promise<void> {
  const bridge = hostBridge();
  if (!bridge) {
    console.log("quitApp (browser mock): would close the installer");
    return;
  }
  try {
    await bridge.invoke("quit_app", {});
  } catch (error) {
    console.error("quitApp failed:", error);
  }
}

/** The chosen folder, or null when the picker was closed (or there is no host). */
export async function pickInstallDir(current: string): Promise<string | null> {
  const bridge = hostBridge();
  if (!bridge) return null;
  const args: Record<string, unknown> = { directory: true, multiple: false, title: PICKER_TITLE };
  if (current !== "") args.defaultPath = current;
  try {
    const chosen = await bridge.invoke("dialog:open", args);
    return typeof chosen === "string" && chosen !== "" ? chosen : null;
  } catch (error) {
    console.error("pickInstallDir failed:", error);
    return null;
  }
}

/**
 * Has the window itself say a status to the screen reader. The page's live
 * region says it in a browser; the host's web view raises no event for it that
 * a screen reader speaks, so inside the host the window announces it as well.
 */
export function announce(text: string): void {
  const bridge = hostBridge();
  if (!bridge || text.trim() === "") return;
  bridge.invoke("announce", { text }).catch((error: unknown) => console.error("announce failed:", error));
}

export const hostRoutines: HostRoutines = {
  openExternal,
  openPath,
  revealInFolder,
  quitApp,
  pickInstallDir,
};
