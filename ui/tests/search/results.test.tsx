import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useRef } from "react";
import type { DisplayEntry } from "@/bridge/types";
import { scrollToActiveMatch } from "@/bridge/viewBridge";
import { SearchResultList } from "@/components/search/SearchResultList";
import rowStyles from "@/components/table/rows.module.css";
import { MAX_SPACER_HEIGHT } from "@/components/table/scaledScroll";
import { initialLogViewState, useLogViewStore, type SearchStatus } from "@/stores/logViewStore";
import { stubElementScrollTo } from "./elementScrollTo";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";

// The entry cache lives as long as the page; every test uses sequence numbers of its own.
let base = 10_000;

const entry = (seq: number, message = `line ${seq}`, sourceId = "src"): DisplayEntry => ({
  seq,
  timestampMs: 0,
  level: "Info",
  message,
  sourceId,
});

function Harness({ onSelect = () => {} }: { onSelect?: (seq: number, index: number) => void }) {
  const ref = useRef<HTMLDivElement | null>(null);
  return (
    <div ref={ref} data-testid="scroller" className="relative overflow-auto">
      <SearchResultList parentRef={ref} onSelect={onSelect} />
    </div>
  );
}

/** A shown search with `n` matches, of which the first `fetched` have their rows. */
function showSearch(n: number, { fetched = n, status = "done" as SearchStatus, query = "line" } = {}) {
  const seqs = Array.from({ length: n }, (_, i) => base + i);
  useLogViewStore.setState({
    searchQuery: query,
    searchStatus: status,
    searchResultSeqs: seqs,
    searchEntries: new Map(seqs.slice(0, fetched).map((s) => [s, entry(s)])),
    searchActiveIndex: n > 0 ? 0 : -1,
  });
  return seqs;
}

let fake: FakeShell;

beforeEach(() => {
  base += 5_000;
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(32);
  stubElementScrollTo();
  useLogViewStore.setState(initialLogViewState());
  fake = installFakeShell();
});

afterEach(() => {
  Reflect.deleteProperty(HTMLElement.prototype, "scrollTo");
});

describe("SearchResultList", () => {
  it.each<[SearchStatus, string | null]>([
    ["scanning", "Searching…"],
    ["done", "No results found"],
    ["cancelled", null],
  ])("without matches while %s shows %s", (status, text) => {
    showSearch(0, { status });
    render(<Harness />);
    const scroller = screen.getByTestId("scroller");
    expect(scroller.textContent).toBe(text ?? "");
  });

  it("without matches after a failed search marks the failure, its reason standing under the query alone", () => {
    showSearch(0, { status: "error" });
    useLogViewStore.setState({ searchError: "Invalid regex: invalid escape sequence: \\1" });
    render(<Harness />);
    expect(screen.getByRole("alert").textContent).toBe("Search failed");
  });

  it("renders only the rows near the viewport and fetches nothing while scrolling over rows it holds", async () => {
    showSearch(1000);
    render(<Harness />);
    const rows = await screen.findAllByTestId("log-row");
    expect(rows.length).toBeGreaterThan(10);
    expect(rows.length).toBeLessThan(60);
    expect(rows[0].textContent).toContain(`line ${base}`);
    const scroller = screen.getByTestId("scroller");
    await act(async () => {
      scroller.scrollTop = 16_000;
      fireEvent.scroll(scroller);
      await settle();
    });
    await waitFor(() => expect(screen.getAllByTestId("log-row")[0].textContent).not.toContain(`line ${base} `));
    expect(fake.calls).toEqual([]);
  });

  it("fetches the rows of far matches it scrolls to, one page for the rows around them, once", async () => {
    const seqs = showSearch(1000, { fetched: 200 });
    fake.on("get_entries_by_seqs", (args: Record<string, unknown>) => (args.seqs as number[]).map((s) => entry(s)));
    render(<Harness />);
    await screen.findAllByTestId("log-row");
    expect(fake.names()).toEqual([]);
    const scroller = screen.getByTestId("scroller");
    await act(async () => {
      scroller.scrollTop = 500 * 32;
      fireEvent.scroll(scroller);
      await settle();
    });
    await waitFor(() =>
      expect(screen.getAllByTestId("log-row").some((r) => r.textContent?.includes(`line ${seqs[500]}`))).toBe(true),
    );
    expect(fake.calls).toEqual([{ cmd: "get_entries_by_seqs", args: { seqs: seqs.slice(400, 600) } }]);
  });

  it("fetches a row again once the cache has let it go", async () => {
    const seqs = showSearch(3);
    fake.on("get_entries_by_seqs", (args: Record<string, unknown>) => (args.seqs as number[]).map((s) => entry(s)));
    render(<Harness />);
    act(() => {
      const entries = new Map(useLogViewStore.getState().searchEntries);
      entries.delete(seqs[1]);
      useLogViewStore.setState({ searchEntries: entries });
    });
    await waitFor(() => expect(screen.getAllByTestId("log-row")).toHaveLength(3));
    expect(fake.calls).toEqual([{ cmd: "get_entries_by_seqs", args: { seqs: [seqs[1]] } }]);
  });

  it("drops the rows answered for an older search", async () => {
    let answerOld: (rows: DisplayEntry[]) => void = () => {};
    fake.once("get_entries_by_seqs", () => new Promise<DisplayEntry[]>((r) => (answerOld = r)));
    fake.on("get_entries_by_seqs", () => new Promise(() => {}));
    const seqs = showSearch(3, { fetched: 0, status: "scanning" });
    render(<Harness />);
    await settle();
    act(() => {
      useLogViewStore.getState().clearSearch();
      showSearch(3, { fetched: 0, status: "scanning" });
    });
    await act(async () => {
      answerOld(seqs.map((s) => entry(s)));
      await settle();
    });
    expect(useLogViewStore.getState().searchEntries.size).toBe(0);
    expect(screen.getAllByTestId("result-placeholder")).toHaveLength(3);
    // The new search asked for its own rows.
    expect(fake.names()).toEqual(["get_entries_by_seqs", "get_entries_by_seqs"]);
  });

  it("shows a placeholder for a match whose row has not arrived", () => {
    showSearch(5, { fetched: 3, status: "scanning" });
    render(<Harness />);
    expect(screen.getAllByTestId("log-row")).toHaveLength(3);
    expect(screen.getAllByTestId("result-placeholder")).toHaveLength(2);
  });

  it("marks the query's terms, strongest in the active match", () => {
    showSearch(3, { query: "line" });
    useLogViewStore.setState({ searchActiveIndex: 1 });
    render(<Harness />);
    const classes = screen.getAllByTestId("log-row").map((r) => r.querySelector("mark")?.className);
    expect(classes).toEqual([rowStyles.highlight, rowStyles.highlightActive, rowStyles.highlight]);
  });

  it("a click selects the row with its position and leaves the active match alone", () => {
    const seqs = showSearch(5);
    const onSelect = vi.fn();
    render(<Harness onSelect={onSelect} />);
    fireEvent.click(screen.getAllByTestId("log-row")[3]);
    expect(onSelect).toHaveBeenCalledWith(seqs[3], 3);
    expect(useLogViewStore.getState().searchActiveIndex).toBe(0);
  });

  it("scrolls a far active match into view and leaves a visible one where it is", async () => {
    showSearch(1000);
    render(<Harness />);
    const scroller = screen.getByTestId("scroller");
    Object.defineProperty(scroller, "scrollHeight", { value: 1000 * 32, configurable: true });
    act(() => {
      useLogViewStore.getState().setSearchActiveIndex(3);
      scrollToActiveMatch();
    });
    await settle();
    expect(scroller.scrollTop).toBe(0);
    act(() => {
      useLogViewStore.getState().setSearchActiveIndex(500);
      scrollToActiveMatch();
    });
    // Far enough that the row's bottom edge meets the viewport's: 501 rows of 32 px less 600 px.
    await waitFor(() => expect(scroller.scrollTop).toBe(501 * 32 - 600));
    expect(screen.getAllByTestId("log-row").some((r) => r.textContent?.includes(`line ${base + 500}`))).toBe(true);
  });

  it("scrolls to an active match that the list receives only after being asked", async () => {
    showSearch(0, { status: "scanning" });
    render(<Harness />);
    const scroller = screen.getByTestId("scroller");
    Object.defineProperty(scroller, "scrollHeight", { value: 300 * 32, configurable: true });
    act(() => {
      // The controller's order: the index moves and the scroll is asked for before the list renders.
      useLogViewStore.setState({
        searchResultSeqs: Array.from({ length: 300 }, (_, i) => base + i),
        searchActiveIndex: 200,
      });
      scrollToActiveMatch();
    });
    await waitFor(() => expect(scroller.scrollTop).toBe(201 * 32 - 600));
  });
});

describe("a result list taller than a layout can be", () => {
  it("caps its block and scrolls the last of 1.2 M matches into view", async () => {
    const n = 1_200_000;
    const seqs = Array.from({ length: n }, (_, i) => base + i);
    fake.on("get_entries_by_seqs", (args: Record<string, unknown>) => (args.seqs as number[]).map((s) => entry(s)));
    useLogViewStore.setState({
      searchQuery: "line",
      searchStatus: "done",
      searchResultSeqs: seqs,
      searchEntries: new Map(),
      searchActiveIndex: 0,
    });
    render(<Harness />);
    expect(screen.getByTestId("search-results").style.height).toBe(`${MAX_SPACER_HEIGHT}px`);
    act(() => {
      useLogViewStore.getState().setSearchActiveIndex(n - 1);
      scrollToActiveMatch();
    });
    const scroller = screen.getByTestId("scroller");
    await waitFor(() => expect(scroller.scrollTop).toBe(MAX_SPACER_HEIGHT - 600));
    const last = await waitFor(() => {
      const row = document.querySelector(`[data-index="${n - 1}"]`) as HTMLElement | null;
      expect(row?.textContent).toContain(`line ${seqs[n - 1]}`);
      return row!;
    });
    // Its bottom edge is the block's.
    expect(last.style.transform).toBe(`translateY(${MAX_SPACER_HEIGHT - 32}px)`);
  }, 30_000);
});

describe("Show context", () => {
  const context = (seq: number, before: DisplayEntry[], after: DisplayEntry[]) => [{ matchSeq: seq, before, after }];

  function openContext(index = 0) {
    const row = screen.getAllByTestId("log-row")[index];
    fireEvent.click(within(row).getByRole("button", { name: "Show context" }));
  }

  it("opens the match among its neighbours with its details, without selecting the row", async () => {
    const [seq] = showSearch(1, { query: "line" });
    fake.on("get_context_for_seqs", context(seq, [entry(seq - 2, "two before"), entry(seq - 1, "one before")], [entry(seq + 1, "one after")]));
    fake.on("get_entry_detail", { message: "full message", fields: { user: "ann" }, raw: "raw text" });
    const onSelect = vi.fn();
    render(<Harness onSelect={onSelect} />);
    openContext();
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("Context")).toBeTruthy();
    await within(dialog).findByText("raw text");
    const rows = within(dialog).getAllByTestId("log-row").map((r) => r.textContent);
    expect(rows).toEqual([
      expect.stringContaining("two before"),
      expect.stringContaining("one before"),
      expect.stringContaining(`line ${seq}`),
      expect.stringContaining("one after"),
    ]);
    expect(within(within(dialog).getByTestId("context-match")).getByText("full message")).toBeTruthy();
    expect(onSelect).not.toHaveBeenCalled();
    // One after the other: the context first, then the detail.
    expect(fake.calls).toEqual([
      { cmd: "get_context_for_seqs", args: { seqs: [seq] } },
      { cmd: "get_entry_detail", args: { seq } },
    ]);
  });

  it("shows Loading… until the context arrives", async () => {
    const [seq] = showSearch(1);
    let answer: (v: unknown) => void = () => {};
    fake.on("get_context_for_seqs", () => new Promise((r) => (answer = r)));
    fake.on("get_entry_detail", { message: "m", fields: {}, raw: "r" });
    render(<Harness />);
    openContext();
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("Loading…")).toBeTruthy();
    await act(async () => {
      answer(context(seq, [], []));
      await settle();
    });
    expect(within(dialog).queryByText("Loading…")).toBeNull();
    // The first entry of a source: the dialog starts with the match's section.
    expect(within(dialog).getByTestId("context-body").firstElementChild?.firstElementChild?.getAttribute("data-testid")).toBe(
      "context-match",
    );
  });

  it.each([
    ["fails", () => {
      throw new Error("gone");
    }],
    ["is empty", []],
  ])("a context that %s leaves only the match's section", async (_, answer) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    showSearch(1);
    fake.on("get_context_for_seqs", answer);
    fake.on("get_entry_detail", { message: "m", fields: {}, raw: "r" });
    render(<Harness />);
    openContext();
    const dialog = await screen.findByRole("dialog");
    await waitFor(() => expect(within(dialog).queryByText("Loading…")).toBeNull());
    expect(within(dialog).getAllByTestId("log-row")).toHaveLength(1);
    expect(within(dialog).getByTestId("context-match")).toBeTruthy();
  });

  it("closes, and opening the same context again fetches nothing", async () => {
    const [seq] = showSearch(1);
    fake.on("get_context_for_seqs", context(seq, [entry(seq - 1, "before it")], []));
    fake.on("get_entry_detail", { message: "m", fields: {}, raw: "r" });
    render(<Harness />);
    openContext();
    let dialog = await screen.findByRole("dialog");
    await within(dialog).findByText("before it");
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const calls = fake.calls.length;
    openContext();
    dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("before it")).toBeTruthy();
    await settle();
    expect(fake.calls.length).toBe(calls);
  });
});
