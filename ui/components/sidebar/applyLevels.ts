import type { LogLevel } from "@/bridge/types";
import { setViewFilter } from "@/bridge/commands";
import { resolveEnabledSources } from "@/bridge/tabFilters";
import { reloadTable } from "@/bridge/viewBridge";
import { useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore } from "@/stores/sourcesStore";
import { getActiveTab, useTabsStore } from "@/stores/tabsStore";

/** Makes `levels` the active tab's level filter: page first, then the back end, without waiting for it. */
export function applyLevels(levels: Iterable<LogLevel>): void {
  const list = [...levels];
  useLogViewStore.getState().setLevels(list);
  const { activeTabId, saveTabState } = useTabsStore.getState();
  saveTabState(activeTabId, { levels: list });
  reloadTable();
  const sourceIds = resolveEnabledSources(
    useSourcesStore.getState().sources.keys(),
    getActiveTab()?.hiddenSourceIds ?? [],
  );
  const view = useLogViewStore.getState();
  const change = view.beginViewChange();
  setViewFilter(list, sourceIds).then(
    (count) => view.endViewChange(change, count),
    (error: unknown) => {
      view.endViewChange(change);
      console.error("Failed to set the level filter:", error);
    },
  );
}
