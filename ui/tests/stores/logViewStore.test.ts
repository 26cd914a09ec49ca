import { beforeEach, describe, expect, it, vi } from "vitest";
import { initialLogViewState, SEARCH_ENTRY_LIMIT, useLogViewStore } from "@/stores/logViewStore";
import { registerTableController, type TableController } from "@/bridge/viewBridge";

function fakeController(): TableController {
  return {
    clearSelection: vi.fn(),
    resetVisibleRows: vi.fn(),
    loadVisiblePages: vi.fn(),
    handleTabSwitch: vi.fn(),
    handleTotalCountChange: vi.fn(),
    refreshPinnedColumnFields: vi.fn(),
    scrollToBottom: vi.fn(),
  };
}

const store = () => useLogViewStore.getState();

beforeEach(() => {
  useLogViewStore.setState(initialLogViewState());
});

describe("new-line counting", () => {
  it.each([
    { following: false, from: 100, to: 150, before: 0, after: 50 },
    { following: false, from: 150, to: 120, before: 50, after: 50 },
    { following: false, from: 100, to: 100, before: 7, after: 7 },
    { following: true, from: 100, to: 150, before: 0, after: 0 },
    { following: true, from: 150, to: 120, before: 0, after: 0 },
  ])("following=$following, $from → $to: $before becomes $after", ({ following, from, to, before, after }) => {
    useLogViewStore.setState({ followMode: following, totalCount: from, newLineCount: before });
    store().setTotalCount(to);
    expect(store().totalCount).toBe(to);
    expect(store().newLineCount).toBe(after);
  });

  it("is cleared by turning follow mode on, not by turning it off", () => {
    useLogViewStore.setState({ newLineCount: 9 });
    store().setFollowMode(false);
    expect(store().newLineCount).toBe(9);
    store().setFollowMode(true);
    expect(store().newLineCount).toBe(0);
  });
});

it("tells the table before the new total is stored, also when it is unchanged", () => {
  const controller = fakeController();
  const seenTotals: number[] = [];
  vi.mocked(controller.handleTotalCountChange).mockImplementation(() => seenTotals.push(store().totalCount));
  const unregister = registerTableController(controller);
  useLogViewStore.setState({ totalCount: 40 });
  store().setTotalCount(40);
  store().setTotalCount(45);
  expect(vi.mocked(controller.handleTotalCountChange).mock.calls).toEqual([
    [40, 40],
    [40, 45],
  ]);
  expect(seenTotals).toEqual([40, 40]);
  unregister();
});

describe("search state", () => {
  it("moves the active match to 0 with the first non-empty batch only", () => {
    store().appendSearchBatch([], 10);
    expect(store().searchActiveIndex).toBe(-1);
    store().appendSearchBatch([4, 8], 20);
    expect(store().searchActiveIndex).toBe(0);
    store().setSearchActiveIndex(1);
    store().appendSearchBatch([9], 30);
    expect(store().searchActiveIndex).toBe(1);
    expect([...store().searchResultSeqs]).toEqual([4, 8, 9]);
    expect(store().searchLinesScanned).toBe(30);
  });

  it("grows a list set from outside without changing that list", () => {
    const outside = [1, 2];
    useLogViewStore.setState({ searchResultSeqs: outside });
    store().appendSearchBatch([3], 10);
    store().appendSearchBatch([4, 5], 20);
    expect([...store().searchResultSeqs]).toEqual([1, 2, 3, 4, 5]);
    expect(outside).toEqual([1, 2]);
  });

  it("empties the list of a cleared or replaced search, whoever still holds it", () => {
    store().appendSearchBatch([1, 2, 3], 10);
    const cleared = store().searchResultSeqs;
    store().clearSearch();
    expect([cleared.length, [...cleared], store().searchResultSeqs.length]).toEqual([0, [], 0]);

    store().appendSearchBatch([4], 10);
    const replaced = store().searchResultSeqs;
    useLogViewStore.setState({ searchResultSeqs: [7] });
    store().appendSearchBatch([8], 20);
    expect([replaced.length, [...store().searchResultSeqs]]).toEqual([0, [7, 8]]);
  });

  it("keeps the rows fetched last, up to its bound", () => {
    const rows = (from: number, n: number) =>
      Array.from({ length: n }, (_, i) => ({ seq: from + i, timestampMs: 0, level: "Info" as const, message: "m", sourceId: "s" }));
    store().cacheSearchEntries(rows(0, SEARCH_ENTRY_LIMIT));
    // Fetched again: now among the newest.
    store().cacheSearchEntries(rows(0, 1));
    store().cacheSearchEntries(rows(SEARCH_ENTRY_LIMIT, 2));
    const entries = store().searchEntries;
    expect(entries.size).toBe(SEARCH_ENTRY_LIMIT);
    expect([entries.has(0), entries.has(1), entries.has(2), entries.has(3)]).toEqual([true, false, false, true]);
    expect(entries.has(SEARCH_ENTRY_LIMIT + 1)).toBe(true);
  });

  it("keeps both counters when only a status is given", () => {
    store().setSearchStatus("done", 12, 300);
    store().setSearchStatus("scanning");
    expect(store()).toMatchObject({ searchStatus: "scanning", searchTotalMatches: 12, searchLinesScanned: 300 });
  });

  it("clearSearch resets everything and raises the generation each time", () => {
    store().setSearchQuery("error");
    store().appendSearchBatch([1], 5);
    store().cacheSearchEntries([{ seq: 1, timestampMs: 0, level: "Info", message: "m", sourceId: "s" }]);
    store().clearSearch();
    store().clearSearch();
    expect(store()).toMatchObject({
      searchQuery: "",
      searchResultSeqs: [],
      searchStatus: "idle",
      searchLinesScanned: 0,
      searchTotalMatches: 0,
      searchActiveIndex: -1,
      searchGeneration: 2,
    });
    expect(store().searchEntries.size).toBe(0);
  });
});

it("replaces the filter sets by new ones", () => {
  const before = store().filters;
  store().setLevels(["Error"]);
  const afterLevels = store().filters;
  expect(afterLevels).not.toBe(before);
  expect([...afterLevels.levels]).toEqual(["Error"]);
  expect(afterLevels.sourceIds).toBe(before.sourceIds);
  store().hydrateFromTab(["Info", "Warn"], ["a"], { start: 1, end: null });
  expect([...store().filters.levels]).toEqual(["Info", "Warn"]);
  expect([...store().filters.sourceIds]).toEqual(["a"]);
  expect(store().timeRange).toEqual({ start: 1, end: null });
});
