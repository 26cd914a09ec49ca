// The new-lines pill across the page's changes of the view: each starts the count again from the
// view's new length, and only rows that arrive in the view count.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { NewLinesPill } from "@/components/table/NewLinesPill";
import { applyLevels } from "@/components/sidebar/applyLevels";
import { applyTimeRange } from "@/components/sidebar/applyTimeRange";
import { toggleSourceVisibility } from "@/components/sources/toggleSourceVisibility";
import { activateTab } from "@/components/shell/tabActions";
import { syncActiveTabFilters } from "@/bridge/tabFilters";
import { ALL_LEVELS, useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore } from "@/stores/sourcesStore";
import { useTabsStore } from "@/stores/tabsStore";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";
import { deferred } from "../support/deferred";
import { sourceRecord } from "../bridge/resetStores";
import { setTabs } from "../shell/tabsFixture";

const store = () => useLogViewStore.getState();
const pill = () => screen.queryByRole("button")?.textContent ?? null;

let fake: FakeShell;
let otherTabId: string;

/** A stream's growth, as the source channels report it. */
async function streamTotal(n: number) {
  await act(async () => {
    store().setTotalCount(n);
    await settle();
  });
}

beforeEach(() => {
  fake = installFakeShell();
  otherTabId = setTabs(["Tab 1", "Tab 2"])[1].id;
  useSourcesStore.setState({ sources: new Map([["a", sourceRecord("a")], ["b", sourceRecord("b")]]) });
  render(<NewLinesPill />);
});

async function leaveTailAt(total: number) {
  await act(async () => {
    store().setTotalCount(total);
    store().setFollowMode(true);
    store().setFollowMode(false);
    await settle();
  });
}

describe("the new-lines pill", () => {
  it.each<[string, () => unknown]>([
    ["a level filter", () => applyLevels(["Warn"])],
    ["a time range", () => applyTimeRange({ start: 1, end: 2 })],
    ["a hidden source", () => toggleSourceVisibility("a")],
    ["a tab switch", () => activateTab(otherTabId)],
    ["the filters sent again for a new source", () => syncActiveTabFilters()],
  ])("starts again from the view's length after %s, then counts the rows that arrive", async (_, change) => {
    fake.on("set_view_filter", 152).on("set_time_filter", 152);
    await leaveTailAt(2154);
    await streamTotal(2160);
    expect(pill()).toBe("▼ 6 new lines");
    await act(async () => {
      await change();
      await settle();
    });
    expect([store().totalCount, pill()]).toEqual([152, null]);
    // Entries the filtered view does not show leave its length as it is.
    await streamTotal(152);
    expect(pill()).toBeNull();
    await streamTotal(155);
    expect(pill()).toBe("▼ 3 new lines");
  });

  it("counts no growth when a filter widens the view or a tab holds more rows", async () => {
    fake.on("set_view_filter", 152).on("set_time_filter", 8000);
    await leaveTailAt(152);
    fake.on("set_view_filter", 2154);
    await act(async () => {
      applyLevels(ALL_LEVELS);
      await settle();
    });
    expect([store().totalCount, pill()]).toEqual([2154, null]);
    await act(async () => {
      await activateTab(otherTabId);
      await settle();
    });
    expect([useTabsStore.getState().activeTabId, store().totalCount, pill()]).toEqual([otherTabId, 8000, null]);
  });

  it("counts nothing of the totals that come while the change is answered", async () => {
    const answer = deferred<number>();
    fake.on("set_view_filter", () => answer.promise);
    await leaveTailAt(2154);
    await act(async () => {
      applyLevels(["Warn"]);
      await settle();
    });
    // Asked before the back end took the filter: the previous view's length.
    await streamTotal(2170);
    expect(pill()).toBeNull();
    await act(async () => {
      answer.resolve(152);
      await settle();
    });
    await streamTotal(153);
    expect([store().totalCount, pill()]).toEqual([153, "▼ 1 new line"]);
  });

  it("counts again once a change that failed has ended", async () => {
    fake.on("set_view_filter", () => {
      throw "index busy";
    });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await leaveTailAt(100);
    await act(async () => {
      applyLevels(["Warn"]);
      await settle();
    });
    expect(errors).toHaveBeenCalledTimes(1);
    await streamTotal(104);
    expect(pill()).toBe("▼ 4 new lines");
  });
});
