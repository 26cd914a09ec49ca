// Page start: theme, the command-line link check, the sources the back end already holds, the
// stored tabs' views and the active tab's filters and query, all before the first render so the
// window never shows a half-set view.
import { createRoot, type Root } from "react-dom/client";
import { checkTrawlexCliInstalled, createTabView, installTrawlexCli, switchTab } from "@/bridge/commands";
import { restoreSources } from "@/bridge/sourceRestore";
import { applyTabFilters } from "@/bridge/tabFilters";
import { restoreActiveTabSearch } from "@/components/search/searchController";
import { useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore } from "@/stores/sourcesStore";
import { useTabsStore } from "@/stores/tabsStore";
import { applyTheme, useThemeStore } from "@/stores/themeStore";
import { AppShell } from "./AppShell";

function ensureCliLink(): void {
  checkTrawlexCliInstalled()
    .then((installed) => (installed ? undefined : installTrawlexCli()))
    .catch(() => {
      // The link is a convenience; the window works without it and says nothing.
    });
}

async function restoreTabs(): Promise<void> {
  const { tabs, activeTabId } = useTabsStore.getState();
  for (const tab of tabs) await createTabView(tab.id);
  const active = tabs.find((tab) => tab.id === activeTabId);
  if (!active) return;
  const logView = useLogViewStore.getState();
  const change = logView.beginViewChange();
  try {
    await switchTab(active.id);
    const sourceIds = [...useSourcesStore.getState().sources.keys()];
    const { enabledSourceIds, totalCount } = await applyTabFilters(active, sourceIds);
    logView.hydrateFromTab(active.levels, enabledSourceIds, active.timeRange);
    logView.endViewChange(change, totalCount);
  } finally {
    logView.endViewChange(change);
  }
  await restoreActiveTabSearch();
}

/** Starts the page in `container` and resolves to the UI root once `AppShell` is rendered. */
export async function bootstrap(container: HTMLElement): Promise<Root> {
  applyTheme(useThemeStore.getState().theme);
  ensureCliLink();
  try {
    // None at a first start; after the page was loaded again, all that were open.
    await restoreSources();
  } catch (error) {
    console.error("Failed to restore sources", error);
  }
  try {
    await restoreTabs();
  } catch (error) {
    // Still draw the window: an empty frame with working controls beats a blank one.
    console.error("Failed to restore tabs", error);
  }
  const root = createRoot(container);
  root.render(<AppShell />);
  return root;
}
