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
  const view = useLogViewStore.getState();
  const change = view.beginViewChange();
  setTimeFilter(timeRange.start, timeRange.end).then(
    (count) => view.endViewChange(change, count),
    (error: unknown) => {
      view.endViewChange(change);
      console.error("Failed to set the time filter:", error);
    },
  );
}
