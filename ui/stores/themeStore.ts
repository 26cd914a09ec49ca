// The colour theme, kept in local storage; applying it sets `data-theme` on the root element.
import { create } from "zustand";
import { persist } from "zustand/middleware";
import { STORED_VERSION, versionedStorage } from "./versionedStorage";

export type Theme = "light" | "dark";

export interface ThemeStore {
  theme: Theme;
  toggleTheme(): void;
}

export const THEME_STORAGE_KEY = "trawlex-theme";

/** Light when the system prefers it, dark otherwise (also when the preference cannot be read). */
export function systemTheme(): Theme {
  const prefersLight =
    typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: light)").matches;
  return prefersLight ? "light" : "dark";
}

export function applyTheme(theme: Theme): void {
  document.documentElement.setAttribute("data-theme", theme);
}

const isTheme = (value: unknown): value is Theme => value === "light" || value === "dark";

export const useThemeStore = create<ThemeStore>()(
  persist(
    (set, get) => ({
      theme: systemTheme(),
      toggleTheme() {
        const theme: Theme = get().theme === "dark" ? "light" : "dark";
        applyTheme(theme);
        set({ theme });
      },
    }),
    {
      name: THEME_STORAGE_KEY,
      version: STORED_VERSION,
      storage: versionedStorage<{ theme: Theme }>(),
      partialize: (s) => ({ theme: s.theme }),
      // An unknown stored theme keeps the initial one.
      merge: (stored, current) => {
        const theme = (stored as { theme?: unknown } | null | undefined)?.theme;
        return isTheme(theme) ? { ...current, theme } : current;
      },
    },
  ),
);
