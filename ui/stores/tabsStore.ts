// The tabs and which one is active, kept in local storage so they come back after a restart.
import { create } from "zustand";
import { persist } from "zustand/middleware";
import { STORED_VERSION, versionedStorage } from "./versionedStorage";
import type { LogLevel } from "@/bridge/types";
import { ALL_LEVELS, type TimeRange } from "./logViewStore";

export interface TabRecord {
  id: string;
  name: string;
  levels: LogLevel[];
  hiddenSourceIds: string[];
  timeRange: TimeRange;
  searchQuery: string;
  scrollPosition: number;
}

export type TabFields = Partial<Omit<TabRecord, "id">>;

interface TabsState {
  tabs: TabRecord[];
  activeTabId: string;
}

export interface TabsStore extends TabsState {
  addTab(): TabRecord;
  removeTab(id: string): void;
  renameTab(id: string, name: string): void;
  setActiveTab(id: string): void;
  saveTabState(id: string, fields: TabFields): void;
}

export const TABS_STORAGE_KEY = "trawlex-tabs";

export function newTabRecord(name: string): TabRecord {
  return {
    id: crypto.randomUUID(),
    name,
    levels: [...ALL_LEVELS],
    hiddenSourceIds: [],
    timeRange: { start: null, end: null },
    searchQuery: "",
    scrollPosition: 0,
  };
}

function initialTabsState(): TabsState {
  const tab = newTabRecord("Tab 1");
  return { tabs: [tab], activeTabId: tab.id };
}

const isMs = (v: unknown): v is number | null => v === null || (typeof v === "number" && Number.isFinite(v));
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** A stored tab with its broken members replaced by the defaults; null when it has no usable id. */
function readStoredTab(value: unknown): TabRecord | null {
  if (!isObject(value) || typeof value.id !== "string" || value.id === "") return null;
  const base = newTabRecord(typeof value.name === "string" ? value.name : "Tab");
  const range = value.timeRange;
  return {
    ...base,
    id: value.id,
    levels: Array.isArray(value.levels)
      ? ALL_LEVELS.filter((level) => (value.levels as unknown[]).includes(level))
      : base.levels,
    hiddenSourceIds: Array.isArray(value.hiddenSourceIds)
      ? value.hiddenSourceIds.filter((id): id is string => typeof id === "string")
      : base.hiddenSourceIds,
    timeRange:
      isObject(range) && isMs(range.start ?? null) && isMs(range.end ?? null)
        ? { start: (range.start ?? null) as number | null, end: (range.end ?? null) as number | null }
        : base.timeRange,
    searchQuery: typeof value.searchQuery === "string" ? value.searchQuery : base.searchQuery,
    scrollPosition:
      typeof value.scrollPosition === "number" && Number.isFinite(value.scrollPosition)
        ? value.scrollPosition
        : base.scrollPosition,
  };
}

/**
 * Merges a stored record into the initial state. A broken tab list falls back to the initial tab.
 * An active id that names no stored tab falls back to the first stored tab, as the initial state
 * makes its first tab active: the user keeps the tabs, and the page always has a tab that the
 * bootstrap switches the back end to, so the highlighted tab and the active view are the same.
 */
export function mergeStoredTabs(stored: unknown, current: TabsStore): TabsStore {
  if (!isObject(stored)) return current;
  let tabs = current.tabs;
  if ("tabs" in stored) {
    const read = Array.isArray(stored.tabs) ? stored.tabs.map(readStoredTab) : [];
    const seen = new Set<string>();
    const valid = read.filter((tab): tab is TabRecord => tab !== null && !seen.has(tab.id) && !!seen.add(tab.id));
    if (valid.length === 0) return current;
    tabs = valid;
  }
  const wanted = "activeTabId" in stored ? stored.activeTabId : current.activeTabId;
  const activeTabId = tabs.some((tab) => tab.id === wanted) ? (wanted as string) : tabs[0].id;
  return { ...current, tabs, activeTabId };
}

export const useTabsStore = create<TabsStore>()(
  persist(
    (set, get) => ({
      ...initialTabsState(),

      addTab() {
        const tab = newTabRecord(`Tab ${get().tabs.length + 1}`);
        set((s) => ({ tabs: [...s.tabs, tab], activeTabId: tab.id }));
        return tab;
      },

      removeTab(id) {
        const { tabs, activeTabId } = get();
        const index = tabs.findIndex((tab) => tab.id === id);
        if (tabs.length <= 1 || index < 0) return;
        const rest = tabs.filter((tab) => tab.id !== id);
        const nextActive = id === activeTabId ? rest[Math.max(0, index - 1)].id : activeTabId;
        set({ tabs: rest, activeTabId: nextActive });
      },

      renameTab(id, name) {
        set((s) => ({ tabs: s.tabs.map((tab) => (tab.id === id ? { ...tab, name } : tab)) }));
      },

      setActiveTab(id) {
        set({ activeTabId: id });
      },

      saveTabState(id, fields) {
        set((s) => ({ tabs: s.tabs.map((tab) => (tab.id === id ? { ...tab, ...fields, id: tab.id } : tab)) }));
      },
    }),
    {
      name: TABS_STORAGE_KEY,
      version: STORED_VERSION,
      storage: versionedStorage<Pick<TabsState, "tabs" | "activeTabId">>(),
      partialize: (s) => ({ tabs: s.tabs, activeTabId: s.activeTabId }),
      merge: (stored, current) => mergeStoredTabs(stored, current),
    },
  ),
);

/** The active tab's record, if the active id names one. */
export function getActiveTab(): TabRecord | undefined {
  const { tabs, activeTabId } = useTabsStore.getState();
  return tabs.find((tab) => tab.id === activeTabId);
}
