import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import {
  BATCH_WINDOW_MS,
  EAGER_ROW_LIMIT,
  cancelPendingSearch,
  nextMatch,
  previousMatch,
  queryError,
  restoreActiveTabSearch,
  restoreTabSearch,
  scheduleSearch,
  startSearch,
} from "@/components/search/searchController";
import { registerSearchScroller, registerTableController, type TableController } from "@/bridge/viewBridge";
import type { DisplayEntry, SearchMessage } from "@/bridge/types";
import { parseQuery } from "@/query/parseQuery";
import { matchCounter } from "@/components/toolbar/matchCounter";
import { initialLogViewState, useLogViewStore } from "@/stores/logViewStore";
import { newTabRecord, useTabsStore } from "@/stores/tabsStore";
import { installFakeShell, settle, type FakeChannel, type FakeShell } from "../support/fakeShell";
import { deferred } from "../support/deferred";

const LEVEL_ERROR = '{"type":"fieldMatch","field":"level","op":"eq","value":"error"}';

function row(seq: number): DisplayEntry {
  return { seq, timestampMs: 0, level: "Info", message: `line ${seq}`, sourceId: "s1" };
}

/** Rows for whatever seqs are asked for. */
function answerRows(fake: FakeShell) {
  fake.on("get_entries_by_seqs", (args: Record<string, unknown>) => (args.seqs as number[]).map(row));
}

function searchChannel(fake: FakeShell): FakeChannel<SearchMessage> {
  const channel = fake.channelOf("search_entries", "onResult");
  if (!channel) throw new Error("no search started");
  return channel as FakeChannel<SearchMessage>;
}

function view() {
  return useLogViewStore.getState();
}

let fake: FakeShell;
let scroller: Mock<() => void>;
let clearSelection: Mock<() => void>;
let unregisterTable = () => {};

beforeEach(() => {
  fake = installFakeShell();
  useLogViewStore.setState(initialLogViewState());
  scroller = vi.fn<() => void>();
  registerSearchScroller(scroller);
  clearSelection = vi.fn<() => void>();
  unregisterTable = registerTableController({ clearSelection } as unknown as TableController);
});

afterEach(() => {
  cancelPendingSearch();
  registerSearchScroller(null);
  unregisterTable();
  vi.useRealTimers();
});

/** Runs a search for `text` at once and waits until it has been sent. */
async function runSearch(text: string) {
  await startSearch(text, parseQuery(text));
  await settle();
  return searchChannel(fake);
}

describe("scheduleSearch", () => {
  it("keys typed less than 300 ms apart start one search, 300 ms after the last", async () => {
    vi.useFakeTimers();
    for (const text of ["lev", "leve", "level=error"]) {
      scheduleSearch(text);
      vi.advanceTimersByTime(200);
    }
    await settle();
    expect(fake.names()).toEqual([]);
    vi.advanceTimersByTime(100);
    await settle();
    expect(fake.names()).toEqual(["cancel_search", "search_entries"]);
    expect(fake.calls[1].args.query).toBe(LEVEL_ERROR);
    expect([view().searchQuery, view().searchStatus]).toEqual(["level=error", "scanning"]);
  });

  it.each(["", "  \t"])("an emptied query %j clears the search at once and drops the pending one", async (text) => {
    vi.useFakeTimers();
    useLogViewStore.setState({ searchQuery: "a", searchStatus: "done", searchResultSeqs: [1, 2], searchActiveIndex: 1 });
    scheduleSearch("level=error");
    scheduleSearch(text);
    expect([view().searchStatus, view().searchResultSeqs, view().searchActiveIndex]).toEqual(["idle", [], -1]);
    expect(clearSelection).toHaveBeenCalled();
    vi.advanceTimersByTime(1000);
    await settle();
    expect(fake.names()).toEqual(["cancel_search"]);
  });

  it("an emptied query ignores a failed cancel", async () => {
    fake.on("cancel_search", () => {
      throw "no search";
    });
    scheduleSearch("");
    await settle();
    expect(view().searchStatus).toBe("idle");
  });

  it("a query made invalid keeps the shown search and drops the one about to start", async () => {
    vi.useFakeTimers();
    const shown = { searchQuery: "level=error", searchStatus: "done" as const, searchResultSeqs: [3], searchActiveIndex: 0 };
    useLogViewStore.setState(shown);
    scheduleSearch("level=warn");
    scheduleSearch("level=");
    vi.advanceTimersByTime(1000);
    await settle();
    expect(fake.names()).toEqual([]);
    expect(view()).toMatchObject(shown);
  });
});

describe("startSearch", () => {
  it("waits for cancel_search before it clears the old search and starts the new one", async () => {
    const cancelled = deferred<null>();
    fake.once("cancel_search", () => cancelled.promise);
    useLogViewStore.setState({ searchStatus: "done", searchResultSeqs: [9] });
    const running = startSearch("level=error", parseQuery("level=error"));
    await settle();
    expect(fake.names()).toEqual(["cancel_search"]);
    expect(view().searchResultSeqs).toEqual([9]);
    cancelled.resolve(null);
    await running;
    expect(fake.names()).toEqual(["cancel_search", "search_entries"]);
    expect(view().searchResultSeqs).toEqual([]);
    expect(clearSelection).toHaveBeenCalled();
  });

  it("uses a new channel for every search", async () => {
    const first = await runSearch("a");
    const second = await runSearch("b");
    expect(second).not.toBe(first);
    expect(fake.names()).toEqual(["cancel_search", "search_entries", "cancel_search", "search_entries"]);
  });

  it("a start still waiting for its cancel gives way to an emptied query", async () => {
    const cancelled = deferred<null>();
    fake.once("cancel_search", () => cancelled.promise);
    const running = startSearch("a", parseQuery("a"));
    scheduleSearch("");
    cancelled.resolve(null);
    await running;
    await settle();
    expect(fake.names()).toEqual(["cancel_search", "cancel_search"]);
    expect(view().searchStatus).toBe("idle");
  });

  it("does nothing for a failed parse", async () => {
    await startSearch("a b", parseQuery("a b"));
    expect(fake.names()).toEqual([]);
  });
});

describe("search channel messages", () => {
  it("appends each batch in arrival order and fetches its rows as it arrives", async () => {
    const firstRows = deferred<DisplayEntry[]>();
    fake.once("get_entries_by_seqs", () => firstRows.promise);
    answerRows(fake);
    const channel = await runSearch("a");

    channel.push({ type: "batch", seqs: [40, 7], linesScanned: 1000 });
    channel.push({ type: "batch", seqs: [3], linesScanned: 2500 });
    await settle();
    // The first batch is shown at once, the second with the next window.
    expect([...view().searchResultSeqs]).toEqual([40, 7]);
    await vi.waitFor(() => expect(view().searchResultSeqs).toHaveLength(3));
    // The second batch's rows were asked for while the first's were still on their way.
    expect(fake.calls.filter((c) => c.cmd === "get_entries_by_seqs").map((c) => c.args.seqs)).toEqual([[40, 7], [3]]);
    expect([...view().searchResultSeqs]).toEqual([40, 7, 3]);
    expect(view().searchLinesScanned).toBe(2500);
    expect(view().searchActiveIndex).toBe(0);
    expect([...view().searchEntries.keys()]).toEqual([3]);

    firstRows.resolve([row(40), row(7)]);
    await settle();
    expect([...view().searchEntries.keys()].sort((a, b) => a - b)).toEqual([3, 7, 40]);
    expect(scroller).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["an empty list", { type: "batch", seqs: [], linesScanned: 5000 }],
    ["no seqs at all", { type: "batch", linesScanned: 5000 }],
  ])("a batch with %s only updates the scanned count", async (_name, message) => {
    const channel = await runSearch("a");
    channel.push(message as SearchMessage);
    await settle();
    expect(fake.names()).not.toContain("get_entries_by_seqs");
    expect([view().searchLinesScanned, view().searchActiveIndex, view().searchResultSeqs]).toEqual([5000, -1, []]);
    expect(scroller).not.toHaveBeenCalled();
  });

  it("scrolls to the first match when it arrives after empty batches, and only then", async () => {
    answerRows(fake);
    const channel = await runSearch("a");
    channel.push({ type: "batch", seqs: [], linesScanned: 10 });
    channel.push({ type: "batch", seqs: [5], linesScanned: 20 });
    channel.push({ type: "batch", seqs: [6], linesScanned: 30 });
    await settle();
    expect(scroller).toHaveBeenCalledTimes(1);
  });

  it("a failed row fetch leaves the matches without rows", async () => {
    fake.on("get_entries_by_seqs", () => {
      throw "index busy";
    });
    const channel = await runSearch("a");
    channel.push({ type: "batch", seqs: [1, 2], linesScanned: 10 });
    await settle();
    expect([...view().searchResultSeqs]).toEqual([1, 2]);
    expect(view().searchEntries.size).toBe(0);
  });

  it.each([
    [{ type: "complete", totalMatches: 734, linesScanned: 90000 }, ["done", 734, 90000]],
    [{ type: "cancelled" }, ["cancelled", 0, 100]],
  ])("%j ends the search", async (message, expected) => {
    const channel = await runSearch("a");
    channel.push({ type: "batch", seqs: [], linesScanned: 100 });
    channel.push(message as SearchMessage);
    expect([view().searchStatus, view().searchTotalMatches, view().searchLinesScanned]).toEqual(expected);
  });

  it("an error ends the search with its text, keeping the matches found before it", async () => {
    answerRows(fake);
    const channel = await runSearch("a");
    channel.push({ type: "batch", seqs: [4], linesScanned: 100 });
    channel.push({ type: "error", message: "search could not read a file: Too many open files (os error 24)" });
    expect(view()).toMatchObject({
      searchStatus: "error",
      searchError: "search could not read a file: Too many open files (os error 24)",
      searchLinesScanned: 100,
    });
    expect([...view().searchResultSeqs]).toEqual([4]);
    await startSearch("b", parseQuery("b"));
    expect([view().searchStatus, view().searchError]).toEqual(["scanning", null]);
  });

  it("drops the messages and the late rows of an older search", async () => {
    const lateRows = deferred<DisplayEntry[]>();
    fake.once("get_entries_by_seqs", () => lateRows.promise);
    const older = await runSearch("a");
    older.push({ type: "batch", seqs: [1], linesScanned: 10 });
    await settle();

    await runSearch("b");
    older.push({ type: "batch", seqs: [2], linesScanned: 20 });
    older.push({ type: "complete", totalMatches: 2, linesScanned: 20 });
    older.push({ type: "cancelled" });
    lateRows.resolve([row(1)]);
    await settle();

    expect(view()).toMatchObject({ searchQuery: "b", searchStatus: "scanning", searchResultSeqs: [], searchLinesScanned: 0 });
    expect(view().searchEntries.size).toBe(0);
    expect(fake.names().filter((n) => n === "get_entries_by_seqs")).toHaveLength(1);
  });
});

describe("a frequent word's batches", () => {
  const seqsOf = (batch: number, size = 500) => Array.from({ length: size }, (_, i) => batch * size + i);

  it("shows the batches that arrive within one window in one append, in order", async () => {
    vi.useFakeTimers();
    answerRows(fake);
    const channel = await runSearch("a");
    const append = vi.spyOn(view(), "appendSearchBatch");
    channel.push({ type: "batch", seqs: seqsOf(0), linesScanned: 100 });
    expect(append).toHaveBeenCalledTimes(1);
    for (let b = 1; b <= 30; b++) channel.push({ type: "batch", seqs: seqsOf(b), linesScanned: 100 + b });
    expect(append).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(BATCH_WINDOW_MS);
    expect(append).toHaveBeenCalledTimes(2);
    expect(append.mock.calls[1]).toEqual([Array.from({ length: 30 * 500 }, (_, i) => 500 + i), 130]);
    expect([...view().searchResultSeqs]).toEqual(Array.from({ length: 31 * 500 }, (_, i) => i));
    expect(view().searchLinesScanned).toBe(130);
  });

  it("fetches only the first matches' rows as their batches arrive", async () => {
    answerRows(fake);
    const channel = await runSearch("a");
    const batches = Math.ceil(EAGER_ROW_LIMIT / 500) + 3;
    for (let b = 0; b < batches; b++) channel.push({ type: "batch", seqs: seqsOf(b), linesScanned: b });
    await settle();
    const fetched = fake.calls.filter((c) => c.cmd === "get_entries_by_seqs").flatMap((c) => c.args.seqs as number[]);
    expect(fetched).toEqual(Array.from({ length: EAGER_ROW_LIMIT }, (_, i) => i));
    await vi.waitFor(() => expect(view().searchResultSeqs).toHaveLength(batches * 500));
  });

  it.each([
    ["complete", { type: "complete", totalMatches: 1000, linesScanned: 900 }, "1 / 1000"],
    ["cancelled", { type: "cancelled" }, "1 / 1000"],
  ])("shows the queued batches before the search is %s", async (_name, end, counterText) => {
    vi.useFakeTimers();
    const channel = await runSearch("a");
    channel.push({ type: "batch", seqs: seqsOf(0), linesScanned: 100 });
    channel.push({ type: "batch", seqs: seqsOf(1), linesScanned: 800 });
    const s = view();
    expect(matchCounter(s.searchStatus, s.searchLinesScanned, s.searchResultSeqs.length, s.searchActiveIndex)?.text).toBe(
      "1 / 500+",
    );
    channel.push(end as SearchMessage);
    const e = view();
    expect(e.searchResultSeqs).toHaveLength(1000);
    expect(matchCounter(e.searchStatus, e.searchLinesScanned, e.searchResultSeqs.length, e.searchActiveIndex)?.text).toBe(
      counterText,
    );
  });

  it("drops the batches an older search had queued", async () => {
    vi.useFakeTimers();
    const older = await runSearch("a");
    older.push({ type: "batch", seqs: [1], linesScanned: 10 });
    older.push({ type: "batch", seqs: [2], linesScanned: 20 });
    await runSearch("b");
    vi.advanceTimersByTime(BATCH_WINDOW_MS);
    expect([view().searchQuery, view().searchResultSeqs]).toEqual(["b", []]);
  });
});

describe("nextMatch and previousMatch", () => {
  it.each([
    // matches, active, next, previous
    [5, 4, 0, 3],
    [5, 0, 1, 4],
    [5, 2, 3, 1],
    [5, -1, 0, 4],
    [3, 7, 0, 2],
    [1, 0, 0, 0],
  ])("with %i matches and %i active: next %i, previous %i", (n, active, next, previous) => {
    const seqs = Array.from({ length: n }, (_, i) => i * 10);
    useLogViewStore.setState({ searchResultSeqs: seqs, searchActiveIndex: active });
    nextMatch();
    expect(view().searchActiveIndex).toBe(next);
    useLogViewStore.setState({ searchActiveIndex: active });
    previousMatch();
    expect(view().searchActiveIndex).toBe(previous);
    expect(scroller).toHaveBeenCalledTimes(2);
  });

  it("do nothing without matches", () => {
    nextMatch();
    previousMatch();
    expect(view().searchActiveIndex).toBe(-1);
    expect(scroller).not.toHaveBeenCalled();
  });
});

describe("restoreTabSearch", () => {
  it("runs a valid stored query at once, waits for the search to end, then shows the active match", async () => {
    vi.useFakeTimers();
    const ended = deferred<null>();
    fake.on("search_entries", () => ended.promise);
    answerRows(fake);
    let done = false;
    const restoring = restoreTabSearch({ ...newTabRecord("Tab 2"), searchQuery: "level=error" }).then(() => (done = true));
    await settle();
    expect(fake.names()).toEqual(["cancel_search", "search_entries"]);
    expect(fake.calls[1].args.query).toBe(LEVEL_ERROR);

    searchChannel(fake).push({ type: "batch", seqs: [8], linesScanned: 10 });
    searchChannel(fake).push({ type: "complete", totalMatches: 1, linesScanned: 10 });
    await settle();
    expect(done).toBe(false);
    const scrollsBeforeEnd = scroller.mock.calls.length;

    ended.resolve(null);
    await restoring;
    expect(scroller.mock.calls.length).toBe(scrollsBeforeEnd + 1);
    expect(view()).toMatchObject({ searchQuery: "level=error", searchStatus: "done" });
    expect([...view().searchResultSeqs]).toEqual([8]);
  });

  it("a stored query that does not parse clears the previous tab's search and keeps its text", async () => {
    useLogViewStore.setState({ searchQuery: "other", searchStatus: "done", searchResultSeqs: [4], searchActiveIndex: 0 });
    const message = await restoreTabSearch({ ...newTabRecord("Tab 2"), searchQuery: "level=" });
    expect(message).toBe(queryError("level="));
    expect(fake.names()).toEqual(["cancel_search"]);
    expect(view()).toMatchObject({ searchQuery: "level=", searchStatus: "idle", searchResultSeqs: [], searchActiveIndex: -1 });
  });

  it.each(["", "   "])("an empty stored query %j cancels and clears the search", async (query) => {
    useLogViewStore.setState({ searchQuery: "old", searchStatus: "done", searchResultSeqs: [4] });
    await restoreTabSearch({ ...newTabRecord("Tab 1"), searchQuery: query });
    expect(clearSelection).toHaveBeenCalled();
    expect(fake.names()).toEqual(["cancel_search"]);
    expect([view().searchStatus, view().searchQuery, view().searchResultSeqs]).toEqual(["idle", "", []]);
  });

  it.each(["", "level="])("a late cancel of a restore of %j leaves a newer search alone", async (query) => {
    const firstCancel = deferred<null>();
    fake.once("cancel_search", () => firstCancel.promise);
    const restoring = restoreTabSearch({ ...newTabRecord("Tab 2"), searchQuery: query });
    await runSearch("level=error");
    expect(view().searchStatus).toBe("scanning");

    firstCancel.resolve(null);
    await restoring;
    expect(view()).toMatchObject({ searchQuery: "level=error", searchStatus: "scanning" });
  });

  it("drops a search the previous tab was about to start", async () => {
    vi.useFakeTimers();
    scheduleSearch("a");
    await restoreTabSearch(newTabRecord("Tab 2"));
    vi.advanceTimersByTime(1000);
    await settle();
    expect(fake.names()).toEqual(["cancel_search"]);
  });

  it("logs a failed search and goes on", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.on("search_entries", () => {
      throw "channel closed";
    });
    await restoreTabSearch({ ...newTabRecord("Tab 2"), searchQuery: "a" });
    expect(error.mock.calls[0][0]).toMatch(/^Failed to/);
  });

  it("restoreActiveTabSearch restores the active tab's own query", async () => {
    const tabs = [newTabRecord("Tab 1"), { ...newTabRecord("Tab 2"), searchQuery: "level=error" }];
    useTabsStore.setState({ tabs, activeTabId: tabs[1].id });
    await restoreActiveTabSearch();
    expect(fake.calls.find((c) => c.cmd === "search_entries")?.args.query).toBe(LEVEL_ERROR);
  });
});

describe("queryError", () => {
  it.each([
    ["", null],
    ["   ", null],
    ["level=error", null],
  ])("%j has no error", (text, expected) => {
    expect(queryError(text)).toBe(expected);
  });

  it.each(["level=", "a b", "(a"])("%j gives the parser's message", (text) => {
    const parsed = parseQuery(text);
    expect(parsed.ok).toBe(false);
    expect(queryError(text)).toBe(parsed.ok ? null : parsed.error);
  });
});
