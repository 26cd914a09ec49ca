import { afterEach, expect, it, vi } from "vitest";
import {
  notifyTotalCountChange,
  registerSearchScroller,
  registerTableController,
  reloadTable,
  scrollToActiveMatch,
  switchTableTab,
  type TableController,
} from "@/bridge/viewBridge";

function controller(log: string[] = []): TableController {
  const record = (name: string) => (...args: unknown[]) => void log.push([name, ...args].join(" "));
  return {
    clearSelection: record("clearSelection"),
    resetVisibleRows: record("resetVisibleRows"),
    loadVisiblePages: record("loadVisiblePages"),
    handleTabSwitch: record("handleTabSwitch"),
    handleTotalCountChange: record("handleTotalCountChange"),
    refreshPinnedColumnFields: record("refreshPinnedColumnFields"),
    scrollToBottom: record("scrollToBottom"),
  };
}

let cleanup: (() => void)[] = [];
afterEach(() => {
  cleanup.forEach((f) => f());
  cleanup = [];
  registerSearchScroller(null);
});

it("registerTableController twice: the first unregister leaves the second in place", () => {
  const first: string[] = [];
  const second: string[] = [];
  const unregisterFirst = registerTableController(controller(first));
  const unregisterSecond = registerTableController(controller(second));
  cleanup.push(unregisterSecond);
  unregisterFirst();
  reloadTable();
  expect(first).toEqual([]);
  expect(second).toEqual(["resetVisibleRows", "loadVisiblePages"]);
  unregisterSecond();
  reloadTable();
  expect(second).toHaveLength(2);
});

it("does nothing while the slots are empty", () => {
  expect(() => {
    reloadTable();
    switchTableTab("t", 1, 0);
    notifyTotalCountChange(0, 1);
    scrollToActiveMatch();
  }).not.toThrow();
});

it("switchTableTab hands over the tab, then loads", () => {
  const log: string[] = [];
  cleanup.push(registerTableController(controller(log)));
  switchTableTab("tab-2", 300, 48);
  expect(log).toEqual(["handleTabSwitch tab-2 300 48", "loadVisiblePages"]);
});

it("notifyTotalCountChange tells the count at once and loads, then follows, on the next frame", async () => {
  const log: string[] = [];
  cleanup.push(registerTableController(controller(log)));
  notifyTotalCountChange(10, 25);
  expect(log).toEqual(["handleTotalCountChange 10 25"]);
  await vi.waitFor(() => expect(log).toHaveLength(3));
  expect(log).toEqual(["handleTotalCountChange 10 25", "loadVisiblePages", "scrollToBottom"]);
});

it("scrollToActiveMatch calls the search scroller while one is registered", () => {
  const scroll = vi.fn();
  registerSearchScroller(scroll);
  scrollToActiveMatch();
  registerSearchScroller(null);
  scrollToActiveMatch();
  expect(scroll).toHaveBeenCalledTimes(1);
});
