// Re-applies a tab's stored query when the page starts or a tab becomes active.
import { cancelSearch } from "@/bridge/commands";
import { clearTableSelection } from "@/bridge/viewBridge";
import { useLogViewStore } from "@/stores/logViewStore";
import { useTabsStore, type TabRecord } from "@/stores/tabsStore";

let pendingSearch: ReturnType<typeof setTimeout> | null = null;

export function cancelPendingSearch(): void {
  if (pendingSearch !== null) {
    clearTimeout(pendingSearch);
    pendingSearch = null;
  }
}

/**
 * An empty query clears the shown search and cancels whatever search runs in the back end.
 * A non-empty query is recorded as the current query; running it comes with the query editor.
 */
export async function restoreTabSearch(tab: TabRecord): Promise<void> {
  cancelPendingSearch();
  const text = tab.searchQuery ?? "";
  const logView = useLogViewStore.getState();
  if (text.trim() === "") {
    clearTableSelection();
    try {
      await cancelSearch();
    } catch {
      // A search that cannot be cancelled has nothing left to show once the state is cleared.
    }
    useLogViewStore.getState().clearSearch();
    return;
  }
  logView.setSearchQuery(text);
}

export async function restoreActiveTabSearch(): Promise<void> {
  const { tabs, activeTabId } = useTabsStore.getState();
  const tab = tabs.find((t) => t.id === activeTabId);
  if (tab) await restoreTabSearch(tab);
}
