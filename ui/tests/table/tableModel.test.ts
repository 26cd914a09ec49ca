import { beforeEach, describe, expect, it, vi } from "vitest";
import type { DisplayEntry, EntryFieldValues } from "@/bridge/types";
import { PAGE_CAPACITY, TableModel } from "@/components/table/tableModel";
import { settle } from "../support/fakeShell";

interface Pending<T> {
  args: unknown[];
  resolve(value: T): void;
  reject(error: unknown): void;
}

const row = (seq: number, message = `m${seq}`): DisplayEntry => ({
  seq,
  timestampMs: seq,
  level: "Info",
  message,
  sourceId: "s",
});
const rows = (from: number, n: number, tag = "") => Array.from({ length: n }, (_, i) => row(from + i, `${tag}${from + i}`));

let rowCalls: Pending<DisplayEntry[]>[];
let fieldCalls: Pending<EntryFieldValues[]>[];
let changes: number;
let model: TableModel;

function pending<T>(list: Pending<T>[]) {
  return (...args: unknown[]) =>
    new Promise<T>((resolve, reject) => {
      list.push({ args, resolve, reject });
    });
}

/** Answers the oldest open request for `fromIndex`. */
function answerRows(fromIndex: number, value: DisplayEntry[] | Error) {
  const i = rowCalls.findIndex((c) => c.args[0] === fromIndex);
  if (i < 0) throw new Error(`no request for ${fromIndex}`);
  const [call] = rowCalls.splice(i, 1);
  if (value instanceof Error) call.reject(value);
  else call.resolve(value);
  return settle();
}

const requested = () => rowCalls.map((c) => c.args[0]);

beforeEach(() => {
  rowCalls = [];
  fieldCalls = [];
  changes = 0;
  model = new TableModel(
    { fetchRows: pending(rowCalls), fetchFields: pending(fieldCalls), onChange: () => changes++ },
    "tab-a",
  );
});

async function loadPages(...pages: number[]) {
  model.loadVisiblePages(pages.map((p) => p * 100), []);
  for (const p of pages) await answerRows(p * 100, rows(p * 100, 100));
}

describe("TableModel pages", () => {
  it("fetches each visible page once, 100 rows at a time", async () => {
    model.loadVisiblePages([0, 50, 99, 100, 150], []);
    expect(rowCalls.map((c) => c.args)).toEqual([
      [0, 100],
      [100, 100],
    ]);
    model.loadVisiblePages([10, 120], []);
    expect(rowCalls).toHaveLength(2); // still in flight
    await answerRows(100, rows(100, 100));
    await answerRows(0, rows(0, 100));
    expect(model.entryAt(150)?.seq).toBe(150);
    expect(model.entryAt(7)?.seq).toBe(7);
    model.loadVisiblePages([10, 120], []);
    expect(rowCalls).toHaveLength(0);
  });

  it("growth 250 → 430 keeps every known row and fetches only what it may have changed", async () => {
    await loadPages(0, 1);
    model.loadVisiblePages([200], []);
    await answerRows(200, rows(200, 50));
    const known = model.entryAt(249);
    model.handleTotalCountChange(250, 430);
    expect(model.cachedPages()).toEqual([0, 1, 2]);
    expect(model.entryAt(249)).toBe(known); // no placeholder for a known row
    const before = changes;
    model.loadVisiblePages([190, 250, 350, 429], []);
    // Full page 1 by its last row alone; page 2, which held the old last row, and the new pages whole.
    expect(rowCalls.map((c) => c.args)).toEqual([
      [199, 1],
      [200, 100],
      [300, 100],
      [400, 100],
    ]);
    await answerRows(199, [row(199, "199")]);
    expect(rowCalls).toHaveLength(3); // page 1 still holds: not fetched again
    expect(changes).toBe(before);
    await answerRows(200, rows(200, 100));
    expect(model.entryAt(249)).toBe(known); // a row fetched again unchanged keeps its object
    expect(model.entryAt(299)?.seq).toBe(299);
    expect(model.isStale(1)).toBe(false);
    expect(model.isStale(2)).toBe(false);
  });

  it.each([
    ["growth from 0", 0, 50],
    ["a shrink", 300, 299],
    ["a drop to 0", 300, 0],
  ])("%s drops every page, the in-flight set and the field values", async (_n, oldTotal, newTotal) => {
    await loadPages(0, 1);
    model.loadVisiblePages([250], []);
    expect(model.isInFlight(2)).toBe(true);
    model.handleTotalCountChange(oldTotal, newTotal);
    expect(model.cachedPages()).toEqual([]);
    expect(model.isInFlight(2)).toBe(false);
    // The late answer of the cleared cache is dropped.
    await answerRows(200, rows(200, 100));
    expect(model.cachedPages()).toEqual([]);
  });

  it("equal totals change nothing", async () => {
    await loadPages(0);
    const before = changes;
    model.handleTotalCountChange(100, 100);
    expect(changes).toBe(before);
    expect(model.cachedPages()).toEqual([0]);
  });

  it("drops a late answer from before a reset, and fetches again after it", async () => {
    model.loadVisiblePages([0], []);
    model.resetVisibleRows();
    model.loadVisiblePages([0], []);
    expect(requested()).toEqual([0, 0]);
    // The new epoch's answer lands first, then the old one arrives late.
    rowCalls.reverse();
    await answerRows(0, rows(0, 100, "new"));
    await answerRows(0, rows(0, 100, "old"));
    expect(model.entryAt(0)?.message).toBe("new0");
  });

  it.each([
    ["nothing landed before it: checked by its last row, not fetched again", "199", false],
    ["a second source's rows landed before it: fetched again, its old rows shown meanwhile", "x", true],
  ])("a full page on screen when the view grows, %s", async (_n, lastRow, moved) => {
    await loadPages(0, 1, 2);
    model.loadVisiblePages([100, 150], []); // page 1 on screen, cached: nothing to fetch
    expect(rowCalls).toHaveLength(0);
    model.handleTotalCountChange(300, 320);
    model.loadVisiblePages([100, 150], []);
    expect(rowCalls.map((c) => c.args)).toEqual([[199, 1]]);
    const before = changes;
    await answerRows(199, [lastRow === "x" ? row(305) : row(199)]);
    expect(requested()).toEqual(moved ? [100] : []);
    expect(model.entryAt(100)?.message).toBe("100");
    if (moved) {
      await answerRows(100, rows(100, 100, "fresh"));
      expect(model.entryAt(100)?.message).toBe("fresh100");
    }
    expect(changes).toBe(moved ? before + 1 : before);
    expect(model.isStale(1)).toBe(false);
    // Page 0 was not on screen: it is checked once it comes into view.
    expect(model.isStale(0)).toBe(true);
    model.loadVisiblePages([0], []);
    expect(rowCalls.map((c) => c.args)).toEqual([[99, 1]]);
  });

  it("keeps an answer sent before a growth, and checks it again", async () => {
    model.handleTotalCountChange(0, 200);
    model.loadVisiblePages([120], []);
    model.handleTotalCountChange(200, 220); // interleaved rows arrive while page 1 is in flight
    model.loadVisiblePages([120], []);
    expect(requested()).toEqual([100]); // not twice while in flight
    await answerRows(100, rows(100, 100, "before"));
    expect(model.entryAt(120)?.message).toBe("before120"); // shown, not blank
    expect(requested()).toEqual([199]); // and checked
    await answerRows(199, [row(198)]);
    expect(requested()).toEqual([100]);
    await answerRows(100, rows(100, 100, "after"));
    expect(model.entryAt(120)?.message).toBe("after120");
    expect(rowCalls).toHaveLength(0);
  });

  it("takes up the last pages fetched for the total to come, when the view grows to it", async () => {
    await loadPages(0);
    model.handleTotalCountChange(0, 100);
    const staged = model.stageTail(230, 70);
    expect(rowCalls.map((c) => c.args)).toEqual([
      [100, 100],
      [200, 100],
    ]);
    await answerRows(100, rows(100, 100));
    await answerRows(200, rows(200, 30));
    await staged;
    expect(model.hasPage(1)).toBe(false); // not before the total is set
    model.handleTotalCountChange(100, 230);
    expect(model.entryAt(229)?.seq).toBe(229);
    expect(model.isStale(1) || model.isStale(2)).toBe(false);
    model.loadVisiblePages([160, 229], []);
    expect(rowCalls).toHaveLength(0);
    // Pages staged for another total are not taken up.
    const other = model.stageTail(400, 70);
    await answerRows(300, rows(300, 100));
    await other;
    model.handleTotalCountChange(230, 350);
    expect(model.hasPage(3)).toBe(false);
  });

  it("retries a rejected page at the next load", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    model.loadVisiblePages([0], []);
    await answerRows(0, new Error("boom"));
    expect(error.mock.calls[0][0]).toMatch(/^Failed to/);
    expect(model.isInFlight(0)).toBe(false);
    expect(model.entryAt(0)).toBeUndefined();
    model.loadVisiblePages([0], []);
    expect(requested()).toEqual([0]);
  });

  it("keeps about 10,000 rows, forgetting the least recently shown pages", async () => {
    const all = Array.from({ length: PAGE_CAPACITY + 1 }, (_, p) => p);
    for (const p of all) await loadPages(p);
    expect(model.cachedPages()).toHaveLength(PAGE_CAPACITY);
    expect(model.hasPage(0)).toBe(false);
    expect(model.hasPage(PAGE_CAPACITY)).toBe(true);
  });
});

describe("TableModel field values", () => {
  it("fetches pinned fields with each page, only for rows without values", async () => {
    model.loadVisiblePages([0], ["user"]);
    await answerRows(0, rows(0, 3));
    expect(fieldCalls.map((c) => c.args)).toEqual([[[0, 1, 2], ["user"]]]);
    fieldCalls[0].resolve([{ seq: 1, values: { user: "ann" } }]);
    await settle();
    expect(model.fieldsFor(1)).toEqual({ user: "ann" });
    expect(model.fieldsFor(0)).toBeUndefined();
  });

  it("refresh fetches every cached row for the new columns and drops answers for the old ones", async () => {
    model.loadVisiblePages([0], ["a"]);
    await answerRows(0, rows(0, 2));
    model.refreshPinnedColumnFields(["a", "b"]);
    expect(fieldCalls.map((c) => c.args)).toEqual([
      [[0, 1], ["a"]],
      [[0, 1], ["a", "b"]],
    ]);
    fieldCalls[1].resolve([{ seq: 0, values: { a: 1, b: 2 } }]);
    fieldCalls[0].resolve([{ seq: 0, values: { a: 1 } }]);
    await settle();
    expect(model.fieldsFor(0)).toEqual({ a: 1, b: 2 });
  });

  it("refresh with no columns sends nothing", async () => {
    await loadPages(0);
    model.refreshPinnedColumnFields([]);
    expect(fieldCalls).toHaveLength(0);
  });
});

describe("TableModel tabs", () => {
  it("reuses a tab's pages when its total is unchanged, drops them otherwise", async () => {
    model.handleTotalCountChange(0, 100);
    await loadPages(0);
    model.switchTab("tab-b", 40);
    expect(model.cachedPages()).toEqual([]);
    model.switchTab("tab-a", 100);
    expect(model.cachedPages()).toEqual([0]);
    model.switchTab("tab-b", 40);
    model.switchTab("tab-a", 120);
    expect(model.cachedPages()).toEqual([]);
  });

  it("drops answers meant for the tab that was left", async () => {
    model.loadVisiblePages([0], []);
    model.switchTab("tab-b", 10);
    await answerRows(0, rows(0, 100));
    expect(model.cachedPages()).toEqual([]);
    model.loadVisiblePages([0], []);
    expect(requested()).toEqual([0]);
  });

  it("forgets the caches of closed tabs", async () => {
    await loadPages(0);
    model.switchTab("tab-b", 0);
    expect(model.hasFiledTab("tab-a")).toBe(true);
    model.retainTabs(["tab-b"]);
    expect(model.hasFiledTab("tab-a")).toBe(false);
    expect(model.knownTotal("tab-a")).toBeUndefined();
  });

  it("switching to the active tab does nothing", () => {
    expect(model.switchTab("tab-a", 5)).toBe(false);
  });
});
