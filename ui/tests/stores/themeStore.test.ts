import { beforeEach, expect, it, vi } from "vitest";

/** Loads a fresh theme store on a system that prefers `preference` (null: matchMedia unavailable). */
async function loadStore(preference: "light" | "dark" | null) {
  vi.resetModules();
  if (preference === null) {
    vi.stubGlobal("matchMedia", undefined);
  } else {
    vi.stubGlobal("matchMedia", (query: string) => ({
      matches: query === "(prefers-color-scheme: light)" && preference === "light",
    }));
  }
  return (await import("@/stores/themeStore")).useThemeStore;
}

beforeEach(() => {
  vi.unstubAllGlobals();
  document.documentElement.removeAttribute("data-theme");
});

it.each([
  ["light", "light"],
  ["dark", "dark"],
  [null, "dark"],
] as const)("with no stored theme, a system preference of %s starts in %s", async (preference, expected) => {
  const store = await loadStore(preference);
  expect(store.getState().theme).toBe(expected);
});

it("toggles, applies at once and is used at the next start", async () => {
  let store = await loadStore("light");
  store.getState().toggleTheme();
  expect(store.getState().theme).toBe("dark");
  expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  expect(JSON.parse(localStorage.getItem("trawlex-theme")!)).toEqual({ state: { theme: "dark" }, version: 0 });
  store = await loadStore("light");
  expect(store.getState().theme).toBe("dark");
});

it("keeps the initial theme when the stored one is unknown", async () => {
  localStorage.setItem("trawlex-theme", JSON.stringify({ state: { theme: "purple" }, version: 0 }));
  const store = await loadStore("light");
  expect(store.getState().theme).toBe("light");
  store.getState().toggleTheme();
  expect(store.getState().theme).toBe("dark");
});

it("ignores a stored theme without version 0", async () => {
  localStorage.setItem("trawlex-theme", JSON.stringify({ state: { theme: "dark" } }));
  const store = await loadStore("light");
  expect(store.getState().theme).toBe("light");
});
