// Shows or hides one source in the active tab and mirrors the new source filter to the back end.
import { setViewFilter } from "@/bridge/commands";
import { resolveEnabledSources } from "@/bridge/tabFilters";
import { reloadTable } from "@/bridge/viewBridge";
import { useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore } from "@/stores/sourcesStore";
import { getActiveTab, useTabsStore } from "@/stores/tabsStore";

export function toggleSourceVisibility(sourceId: string): void {
  const tab = getActiveTab();
  if (!tab) return;
  const hidden = tab.hiddenSourceIds.includes(sourceId)
    ? tab.hiddenSourceIds.filter((id) => id !== sourceId)
    : [...tab.hiddenSourceIds, sourceId];
  useTabsStore.getState().saveTabState(tab.id, { hiddenSourceIds: hidden });

  const enabled = resolveEnabledSources(useSourcesStore.getState().sources.keys(), hidden);
  const view = useLogViewStore.getState();
  view.setSourceIds(enabled);
  reloadTable();
  // Not awaited: the table reloads at once and the total follows when the back end answers.
  const change = view.beginViewChange();
  setViewFilter([...view.filters.levels], enabled).then(
    (total) => view.endViewChange(change, total),
    (error: unknown) => {
      view.endViewChange(change);
      console.error("Failed to set view filter:", error);
    },
  );
}
