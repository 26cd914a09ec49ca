import { setTimeFilter } from "@/bridge/commands";
import { reloadTable } from "@/bridge/viewBridge";
import { useLogViewStore, type TimeRange } from "@/stores/logViewStore";
import { useTabsStore } from "@/stores/tabsStore";

/** The one way a time range is applied to the active tab; the back end's count arrives later. */
export function applyTimeRange(range: { start: number | null; end: number | null }): void {
  const timeRange: TimeRange = { start: range.start, end: range.end };
  useLogViewStore.getState().setTimeRange(timeRange);
  const { activeTabId, saveTabState } = useTabsStore.getState();
  saveTabState(activeTabId, { timeRange });
  reloadTable();
  setTimeFilter(timeRange.start, timeRange.end).then(
    (count) => useLogViewStore.getState().setTotalCount(count),
    (error: unknown) => console.error("Failed to set the time filter:", error),
  );
}
