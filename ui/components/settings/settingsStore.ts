// What the settings dialog keeps for as long as the page lives: the section shown and the status of
// the command-line link. Neither is stored; reopening the dialog shows them as they were left.
import { create } from "zustand";
import { checkLocalBinInPath, checkTrawlexCliInstalled, installTrawlexCli } from "@/bridge/commands";

export type SettingsSection = "appearance" | "cli";

export interface CliStatus {
  /** Whether `~/.local/bin/trawlex` exists; null until a check has answered. */
  installed: boolean | null;
  /** Whether `~/.local/bin` is on the user's PATH; null until a check has answered. */
  inPath: boolean | null;
  loaded: boolean;
  installing: boolean;
}

export interface SettingsStore {
  section: SettingsSection;
  cli: CliStatus;
  /** Shows a section; showing "cli" before the status is known starts the check. */
  selectSection(section: SettingsSection): void;
  /** Asks for the link and the PATH together; does nothing once the status is known. */
  checkCliStatus(): Promise<void>;
  /** Creates or replaces the link, then asks for the PATH again. */
  installCli(): Promise<void>;
}

export const INITIAL_CLI_STATUS: CliStatus = { installed: null, inPath: null, loaded: false, installing: false };

// One check at a time: selecting the section again while it runs must not ask twice.
let checking: Promise<void> | null = null;

export const useSettingsStore = create<SettingsStore>()((set, get) => ({
  section: "appearance",
  cli: INITIAL_CLI_STATUS,

  selectSection(section) {
    set({ section });
    if (section === "cli" && !get().cli.loaded) void get().checkCliStatus();
  },

  checkCliStatus() {
    if (get().cli.loaded) return Promise.resolve();
    if (checking) return checking;
    checking = Promise.all([checkTrawlexCliInstalled(), checkLocalBinInPath()])
      .then(([installed, inPath]) => {
        // An install that finished meanwhile has the newer answer.
        if (get().cli.loaded) return;
        set((s) => ({ cli: { ...s.cli, installed, inPath, loaded: true } }));
      })
      .catch((error: unknown) => console.error("Failed to check the command-line link:", error))
      .finally(() => {
        checking = null;
      });
    return checking;
  },

  async installCli() {
    if (get().cli.installing) return;
    set((s) => ({ cli: { ...s.cli, installing: true } }));
    try {
      await installTrawlexCli();
      const inPath = await checkLocalBinInPath();
      set((s) => ({ cli: { ...s.cli, installed: true, inPath, loaded: true, installing: false } }));
    } catch (error) {
      console.error("Failed to install the command-line link:", error);
      set((s) => ({ cli: { ...s.cli, installing: false } }));
    }
  },
}));

/** Back to the state of a fresh page (for tests). */
export function resetSettingsStore(): void {
  checking = null;
  useSettingsStore.setState({ section: "appearance", cli: INITIAL_CLI_STATUS });
}
