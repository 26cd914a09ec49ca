// The one place that knows the desktop shell's script interface (`window.__TRAWLEX_SHELL__`,
// injected by the shell before any page script runs). Everything else imports from here.

/** A channel the back end streams messages on; messages sent before `onmessage` is set are held. */
export interface ShellChannel<T> {
  readonly id: number;
  onmessage: ((message: T) => void) | null;
}

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

/** What the shell injects; tests install a fake of the same shape. */
export interface ShellInterface {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  Channel: new () => ShellChannel<unknown>;
  listen(event: string, handler: (event: ShellEvent<unknown>) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __TRAWLEX_SHELL__?: ShellInterface;
  }
}

function shell(): ShellInterface {
  const found = window.__TRAWLEX_SHELL__;
  if (!found) throw new Error("the desktop shell is not available");
  return found;
}

/** Calls a command; a failure rejects with the back end's error text. */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return shell().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

export function createChannel<T>(): ShellChannel<T> {
  const Channel = shell().Channel;
  return new Channel() as ShellChannel<T>;
}

/** Listens to an app event; resolves to the function that stops listening. */
export function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => void> {
  try {
    return shell().listen(event, handler as (event: ShellEvent<unknown>) => void);
  } catch (error) {
    return Promise.reject(error);
  }
}

// ---- the shell's own operations (plugins) ----

export function startWindowDrag(): Promise<void> {
  return invoke<void>("plugin:window|start_dragging", {});
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: FileFilter[];
}

/** The file chooser: null when cancelled, one path, or a list when `multiple` is set. */
export function openFileDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { ...options });
}

export type MessageKind = "info" | "warning" | "error";

export function showMessageDialog(message: string, options: { title?: string; kind?: MessageKind } = {}): Promise<void> {
  return invoke<void>("plugin:dialog|message", { message, ...options });
}

/** Opens a link in the user's browser (the shell permits http and https only). */
export function openUrl(url: string): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url });
}

export function restartApp(): Promise<void> {
  return invoke<void>("plugin:process|restart", {});
}

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

/** The update check: null when no newer version is offered. */
export function checkForUpdate(): Promise<UpdateInfo | null> {
  return invoke<UpdateInfo | null>("plugin:updater|check", {});
}

/** Downloads and installs the update found by the last check. */
export function downloadAndInstallUpdate(): Promise<void> {
  return invoke<void>("plugin:updater|download_and_install", {});
}
