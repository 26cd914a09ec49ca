// A page loaded again while a command streams: it takes the back end's view as it stands, and the
// new-lines pill then counts what arrives after the table left the tail, as before the reload.
import { afterEach, expect, it, vi } from "vitest";
import { act } from "@testing-library/react";
import type { Root } from "react-dom/client";
import { bootstrap } from "@/components/shell/bootstrap";
import { ALL_LEVELS, useLogViewStore } from "@/stores/logViewStore";
import { useTabsStore } from "@/stores/tabsStore";
import { resetStores } from "../bridge/resetStores";
import { installFakeShell, type FakeShell } from "../support/fakeShell";

vi.mock("@/components/table/LogTable", () => ({ LogTable: () => null }));
vi.mock("@/components/sources/SourcesPanel", () => ({ SourcesPanel: () => null }));

let root: Root | undefined;
afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  resetStores();
});

const pillCount = () => {
  const { followMode, newLineCount } = useLogViewStore.getState();
  return followMode ? null : newLineCount;
};

/** The back end's view, growing by `n` rows, each reported on the source's channel. */
function streamer(fake: FakeShell, view: { total: number }) {
  return async (n: number) => {
    for (let i = 0; i < n; i++) {
      view.total++;
      fake.channels[0].push({ type: "totalCount", count: view.total });
      await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    }
  };
}

/** Waits until the page's total is the back end's (the counts refresh at their own pace). */
async function caughtUp(view: { total: number }) {
  const deadline = Date.now() + 5000;
  while (useLogViewStore.getState().totalCount !== view.total) {
    if (Date.now() > deadline) throw new Error(`total ${useLogViewStore.getState().totalCount}, not ${view.total}`);
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
  }
}

it.each([
  ["rows arriving after the page has started", false],
  ["rows arriving while the page starts", true],
])("after a reload into a growing view, with %s, the pill counts only the rows that arrived since the tail was left", async (_, growingAtStart) => {
  let growing = growingAtStart;
  resetStores();
  const tab = { id: "t-1", name: "Tab 1", levels: [...ALL_LEVELS], hiddenSourceIds: [], timeRange: { start: null, end: null }, searchQuery: "", scrollPosition: 0 };
  localStorage.setItem("trawlex-tabs", JSON.stringify({ state: { tabs: [tab], activeTabId: "t-1" }, version: 0 }));
  await useTabsStore.persist.rehydrate();
  const view = { total: 2000 };
  // While the page starts, the stream goes on: every answer finds three rows more, told on the channel.
  const grown = () => {
    if (growing) {
      view.total += 3;
      fake.channels[0]?.push({ type: "totalCount", count: view.total });
    }
    return view.total;
  };
  const fake: FakeShell = installFakeShell()
    .on("check_trawlex_cli_installed", true)
    .on("list_sources", () => [{ id: "s1", name: "live", sourceType: "command", status: "active", entryCount: view.total }])
    .on("get_total_count", grown)
    .on("set_view_filter", grown)
    .on("set_time_filter", grown)
    .on("switch_tab", () => void grown())
    .on("create_tab_view", () => void grown())
    .on("get_log_histogram", []);
  const stream = streamer(fake, view);
  const container = document.createElement("div");
  root = await act(() => bootstrap(container));
  growing = false;
  await stream(10);
  await caughtUp(view);
  act(() => useLogViewStore.getState().setFollowMode(true));
  await stream(10);
  await caughtUp(view);
  act(() => useLogViewStore.getState().setFollowMode(false));
  await stream(29);
  await caughtUp(view);
  expect(pillCount()).toBe(29);
});
