// Watches the page's table reloads: what the store, the tab and the back end held at each one.
import { registerTableController, type TableController } from "@/bridge/viewBridge";
import type { FakeShell } from "../support/fakeShell";
import { useLogViewStore } from "@/stores/logViewStore";
import { getActiveTab } from "@/stores/tabsStore";

/** Local time in 2026, in the zone the test pinned. */
export const local = (month: number, day: number, h = 0, m = 0, s = 0, ms = 0) =>
  new Date(2026, month - 1, day, h, m, s, ms).getTime();

export interface ReloadSnapshot {
  levels: string[];
  timeRange: { start: number | null; end: number | null };
  tabLevels: string[] | undefined;
  tabTimeRange: { start: number | null; end: number | null } | undefined;
  callsBefore: string[];
}

export function watchReloads(fake: FakeShell): { reloads: ReloadSnapshot[]; stop: () => void } {
  const reloads: ReloadSnapshot[] = [];
  const noop = () => {};
  const controller: TableController = {
    clearSelection: noop,
    resetVisibleRows() {
      const view = useLogViewStore.getState();
      const tab = getActiveTab();
      reloads.push({
        levels: [...view.filters.levels],
        timeRange: { ...view.timeRange },
        tabLevels: tab && [...tab.levels],
        tabTimeRange: tab && { ...tab.timeRange },
        callsBefore: fake.names(),
      });
    },
    loadVisiblePages: noop,
    handleTabSwitch: noop,
    handleTotalCountChange: noop,
    refreshPinnedColumnFields: noop,
    scrollToBottom: noop,
  };
  return { reloads, stop: registerTableController(controller) };
}
