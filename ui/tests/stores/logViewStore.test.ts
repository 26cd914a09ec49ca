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

// One step on the store: a total from the stream, leaving or taking the tail, or a change of the
// view (filter, tab) answered with the view's new length, with stream totals that came meanwhile.
type Step =
  | { total: number }
  | { follow: boolean }
  | { change: number; meanwhile?: number[] };

function run(steps: Step[]) {
  for (const step of steps) {
    if ("total" in step) store().setTotalCount(step.total);
    else if ("follow" in step) store().setFollowMode(step.follow);
    else {
      const token = store().beginViewChange();
      for (const n of step.meanwhile ?? []) store().setTotalCount(n);
      store().endViewChange(token, step.change);
      store().endViewChange(token);
    }
  }
}

// Each starts with 100 rows in the view and the tail just left.
describe("new-line counting", () => {
  it.each<{ name: string; steps: Step[]; total: number; pill: number }>([
    { name: "growth of the view counts", steps: [{ total: 150 }], total: 150, pill: 50 },
    { name: "an unchanged total counts nothing", steps: [{ total: 107 }, { total: 107 }], total: 107, pill: 7 },
    { name: "a shrink lowers the count", steps: [{ total: 150 }, { total: 120 }], total: 120, pill: 20 },
    { name: "a shrink below the base lowers it", steps: [{ total: 150 }, { total: 90 }, { total: 95 }], total: 95, pill: 5 },
    { name: "a filter change starts again from the view's length", steps: [{ total: 2154 }, { change: 152 }], total: 152, pill: 0 },
    { name: "and a wider filter counts no growth", steps: [{ change: 152 }, { change: 2154 }], total: 2154, pill: 0 },
    { name: "rows that arrive after the change count", steps: [{ change: 152 }, { total: 155 }], total: 155, pill: 3 },
    {
      name: "totals that come during a change count nothing",
      steps: [{ change: 152, meanwhile: [13588, 160] }, { total: 153 }],
      total: 153,
      pill: 1,
    },
    { name: "following counts nothing", steps: [{ follow: true }, { total: 150 }, { total: 120 }], total: 120, pill: 0 },
    {
      name: "leaving the tail again starts from the view's length",
      steps: [{ follow: true }, { total: 150 }, { follow: false }, { total: 160 }],
      total: 160,
      pill: 10,
    },
  ])("$name", ({ steps, total, pill }) => {
    run([{ total: 100 }, { follow: true }, { follow: false }, ...steps]);
    expect([store().totalCount, store().newLineCount]).toEqual([total, pill]);
  });

  it("is cleared by turning follow mode on, not by turning it off", () => {
    run([{ total: 9 }]);
    store().setFollowMode(false);
    expect(store().newLineCount).toBe(9);
    store().setFollowMode(true);
    expect(store().newLineCount).toBe(0);
  });

  it("takes no total from a change once a newer one has ended", () => {
    const older = store().beginViewChange();
    const newer = store().beginViewChange();
    store().endViewChange(newer, 40);
    store().endViewChange(older, 500);
    expect([store().totalCount, store().openViewChange]).toEqual([40, null]);
  });

  it("keeps a change open until its newest one ends", () => {
    const older = store().beginViewChange();
    const newer = store().beginViewChange();
    store().endViewChange(older, 30);
    expect([store().totalCount, store().openViewChange]).toEqual([30, newer]);
    store().endViewChange(newer);
    expect(store().openViewChange).toBeNull();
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
