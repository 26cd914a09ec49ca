// Mirrors a tab's level, source and time filters to the back end's active view.
import { setTimeFilter, setViewFilter } from "./commands";
import { useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore } from "@/stores/sourcesStore";
import { getActiveTab, type TabRecord } from "@/stores/tabsStore";

/** The source filter that matches no source. */
export const NIL_SOURCE_ID = "00000000-0000-0000-0000-000000000000";

/**
 * The source ids the view filter receives: empty (every source) when no open source is hidden,
 * only the nil id when all are, else the visible open sources in their order.
 */
export function resolveEnabledSources(allSourceIds: Iterable<string>, hiddenSourceIds: Iterable<string>): string[] {
  const all = [...allSourceIds];
  const hidden = new Set(hiddenSourceIds);
  const visible = all.filter((id) => !hidden.has(id));
  if (visible.length === all.length) return [];
  if (visible.length === 0) return [NIL_SOURCE_ID];
  return visible;
}

export interface AppliedTabFilters {
  enabledSourceIds: string[];
  totalCount: number;
}

/** Sends the tab's view filter, then its time filter, each after the previous answer. */
export async function applyTabFilters(tab: TabRecord, openSourceIds: Iterable<string>): Promise<AppliedTabFilters> {
  const enabledSourceIds = resolveEnabledSources(openSourceIds, tab.hiddenSourceIds);
  await setViewFilter([...tab.levels], enabledSourceIds);
  const totalCount = await setTimeFilter(tab.timeRange.start, tab.timeRange.end);
  return { enabledSourceIds, totalCount };
}

/** Re-sends the active tab's filters over all open sources and takes the new total into the page. */
export async function syncActiveTabFilters(): Promise<void> {
  const tab = getActiveTab();
  if (!tab) return;
  const openIds = [...useSourcesStore.getState().sources.keys()];
  const view = useLogViewStore.getState();
  const change = view.beginViewChange();
  try {
    const { enabledSourceIds, totalCount } = await applyTabFilters(tab, openIds);
    view.hydrateFromTab(tab.levels, enabledSourceIds, tab.timeRange);
    view.endViewChange(change, totalCount);
  } finally {
    view.endViewChange(change);
  }
}
