// The sequences that mirror tab changes to the back end. Each call waits for the previous answer;
// a rejected call ends its sequence there, so the highlight only moves once the back end agrees.
import { createTabView, destroyTabView, switchTab } from "@/bridge/commands";
import { applyTabFilters } from "@/bridge/tabFilters";
import { switchTableTab } from "@/bridge/viewBridge";
import { restoreTabSearch } from "@/components/search/searchController";
import { ALL_LEVELS, useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore } from "@/stores/sourcesStore";
import { useTabsStore, type TabRecord } from "@/stores/tabsStore";

function openSourceIds(): string[] {
  return [...useSourcesStore.getState().sources.keys()];
}

/** Makes `tabId` the active tab: back end first, then the table, the stores and the tab's query. */
export async function activateTab(tabId: string): Promise<void> {
  const tab = useTabsStore.getState().tabs.find((t) => t.id === tabId);
  if (!tab) return;
  const logView = useLogViewStore.getState();
  const change = logView.beginViewChange();
  try {
    await switchTab(tab.id);
    const { enabledSourceIds, totalCount } = await applyTabFilters(tab, openSourceIds());
    switchTableTab(tab.id, totalCount, tab.scrollPosition);
    useTabsStore.getState().setActiveTab(tab.id);
    logView.hydrateFromTab(tab.levels, enabledSourceIds, tab.timeRange);
    logView.endViewChange(change, totalCount);
    await restoreTabSearch(tab);
  } catch (error) {
    console.error("Failed to switch tab", error);
  } finally {
    logView.endViewChange(change);
  }
}

/** Appends a tab (highlighted at once), gives it a view in the back end and activates it. */
export async function createTab(): Promise<TabRecord> {
  const tab = useTabsStore.getState().addTab();
  const logView = useLogViewStore.getState();
  const change = logView.beginViewChange();
  try {
    await createTabView(tab.id);
    await switchTab(tab.id);
    const { enabledSourceIds, totalCount } = await applyTabFilters(tab, openSourceIds());
    switchTableTab(tab.id, totalCount, 0);
    useTabsStore.getState().setActiveTab(tab.id);
    logView.hydrateFromTab(ALL_LEVELS, enabledSourceIds, { start: null, end: null });
    logView.endViewChange(change, totalCount);
    await restoreTabSearch(tab);
  } catch (error) {
    console.error("Failed to create tab", error);
  } finally {
    logView.endViewChange(change);
  }
  return tab;
}

/** The tab that takes over when `tabs[index]` closes: the one before it, or the next for the first. */
export function neighbourOf(tabs: readonly TabRecord[], index: number): TabRecord | undefined {
  return index > 0 ? tabs[index - 1] : tabs[index + 1];
}

/** Closes a tab (never the last one); closing the active tab activates its neighbour. */
export function closeTab(tabId: string): void {
  const { tabs, activeTabId, removeTab } = useTabsStore.getState();
  if (tabs.length <= 1) return;
  const index = tabs.findIndex((t) => t.id === tabId);
  if (index < 0) return;
  if (tabId === activeTabId) {
    const next = neighbourOf(tabs, index);
    // Not awaited: its switch_tab goes out now, before the closed tab's view is destroyed.
    if (next) void activateTab(next.id);
  }
  removeTab(tabId);
  destroyTabView(tabId).catch(() => {
    // The view of a closed tab is never used again; a failure to drop it changes nothing.
  });
}

/** Stores a renamed tab's name: trimmed, and only when it is not blank and actually differs. */
export function commitRename(tabId: string, text: string): void {
  const { tabs, renameTab } = useTabsStore.getState();
  const tab = tabs.find((t) => t.id === tabId);
  const name = text.trim();
  if (!tab || name === "" || name === tab.name) return;
  renameTab(tabId, name);
}
