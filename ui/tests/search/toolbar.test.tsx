import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { QueryEditorProps } from "@/components/query/QueryEditor";
import { SearchToolbar } from "@/components/toolbar/Toolbar";
import { matchCounter } from "@/components/toolbar/matchCounter";
import { cancelPendingSearch } from "@/components/search/searchController";
import { registerSearchScroller } from "@/bridge/viewBridge";
import { initialLogViewState, useLogViewStore, type SearchStatus } from "@/stores/logViewStore";
import { useTabsStore } from "@/stores/tabsStore";
import { deferred } from "../support/deferred";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";
import { setTabs } from "../shell/tabsFixture";

// The editor is its own piece; here it only has to pass text and keys through.
vi.mock("@/components/query/QueryEditor", () => ({
  QueryEditor: (props: QueryEditorProps) => (
    <div>
      <input
        aria-label="Query"
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") (e.shiftKey ? props.onGoPrev : props.onGoNext)();
        }}
      />
      {props.error && <div role="alert">{props.error}</div>}
    </div>
  ),
}));

const REGEX_REASON = "Invalid regex: invalid escape sequence: \\1";

describe("matchCounter", () => {
  it.each<[SearchStatus, number, number, number, string | null]>([
    // status, lines scanned, matches, active index, text
    ["idle", 0, 0, -1, null],
    ["scanning", 12345, 0, -1, `${(12345).toLocaleString()} scanned`],
    ["scanning", 12345, 500, 0, "1 / 500+"],
    ["scanning", 100, 3, -1, "1 / 3+"],
    ["done", 90000, 734, 0, "1 / 734"],
    ["done", 90000, 5, 4, "5 / 5"],
    ["done", 90000, 0, -1, "no matches"],
    ["cancelled", 100, 0, -1, null],
    ["cancelled", 100, 2, 1, "2 / 2"],
    ["error", 100, 0, -1, "search failed"],
    ["error", 100, 2, 1, "2 / 2, search failed"],
  ])("%s, %i scanned, %i matches, active %i: %j", (status, scanned, n, active, text) => {
    expect(matchCounter(status, scanned, n, active)?.text ?? null).toBe(text);
  });

});

describe("SearchToolbar", () => {
  beforeEach(() => {
    installFakeShell();
    setTabs(["Tab 1", "Tab 2"]);
    useLogViewStore.setState(initialLogViewState());
  });
  afterEach(() => {
    cancelPendingSearch();
    registerSearchScroller(null);
    vi.useRealTimers();
  });

  it("keeps every edit in the active tab and searches once the typing pauses", async () => {
    vi.useFakeTimers();
    const fake = installFakeShell();
    render(<SearchToolbar />);
    fireEvent.change(screen.getByLabelText("Query"), { target: { value: "level=error" } });
    const { tabs, activeTabId } = useTabsStore.getState();
    expect(tabs.find((t) => t.id === activeTabId)?.searchQuery).toBe("level=error");
    expect(tabs[1].searchQuery).toBe("");
    expect(fake.names()).toEqual([]);
    await act(async () => {
      vi.advanceTimersByTime(300);
      await settle();
    });
    // The back end's check of the query runs beside the search (below).
    expect(fake.names().filter((name) => name !== "validate_query")).toEqual(["cancel_search", "search_entries"]);
  });

  // The reason stands once, in the editor's box; the count's place only marks the failure.
  it.each<[string, string, number, string]>([
    // query of the failed search, text in the editor, matches, counter
    ["the query shown", "/(a)\\1/", 0, "search failed"],
    ["the query shown, with matches read before the failure", "/(a)\\1/", 2, "1 / 2, search failed"],
    ["a query edited since", "/(a)/", 0, "search failed"],
  ])("a search that could not run, for %s, says why under the editor only", (_, editorText, matches, counter) => {
    const { tabs } = useTabsStore.getState();
    useTabsStore.getState().saveTabState(tabs[0].id, { searchQuery: editorText });
    render(<SearchToolbar />);
    act(() => {
      const view = useLogViewStore.getState();
      view.setSearchQuery("/(a)\\1/");
      view.setSearchStatus("scanning");
      if (matches > 0) view.appendSearchBatch(Array.from({ length: matches }, (_, i) => i), 10);
      view.setSearchError(REGEX_REASON);
    });
    const shown = editorText === "/(a)\\1/" ? REGEX_REASON : null;
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(shown);
    const place = screen.getByTestId("search-counter");
    expect([place.textContent, place.getAttribute("title")]).toEqual([counter, null]);
  });

  it("shows the active tab's query and its parse error", () => {
    const { tabs } = useTabsStore.getState();
    useTabsStore.getState().saveTabState(tabs[0].id, { searchQuery: "level=" });
    useTabsStore.getState().saveTabState(tabs[1].id, { searchQuery: "b" });
    render(<SearchToolbar />);
    expect((screen.getByLabelText("Query") as HTMLInputElement).value).toBe("level=");
    expect(screen.getByRole("alert").textContent).not.toBe("");
    act(() => useTabsStore.getState().setActiveTab(tabs[1].id));
    expect((screen.getByLabelText("Query") as HTMLInputElement).value).toBe("b");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows no counter or stepping buttons while no search is shown", () => {
    render(<SearchToolbar />);
    expect(screen.queryByTestId("search-counter")).toBeNull();
    expect(screen.queryByRole("button", { name: "Next match" })).toBeNull();
  });

  it("steps through the matches with the buttons and with Enter / Shift+Enter", async () => {
    const scroller = vi.fn();
    registerSearchScroller(scroller);
    useLogViewStore.setState({ searchStatus: "done", searchResultSeqs: [1, 2, 3, 4, 5], searchActiveIndex: 4 });
    render(<SearchToolbar />);
    const counter = () => screen.getByTestId("search-counter").textContent;
    expect(counter()).toBe("5 / 5");

    await userEvent.click(screen.getByRole("button", { name: "Next match" }));
    expect(counter()).toBe("1 / 5");
    await userEvent.click(screen.getByRole("button", { name: "Previous match" }));
    expect(counter()).toBe("5 / 5");

    const input = screen.getByLabelText("Query");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(counter()).toBe("1 / 5");
    fireEvent.keyDown(input, { key: "Enter", shiftKey: true });
    expect(counter()).toBe("5 / 5");
    expect(scroller).toHaveBeenCalledTimes(4);
  });

  it("disables both buttons without matches, and Enter does nothing", () => {
    const scroller = vi.fn();
    registerSearchScroller(scroller);
    useLogViewStore.setState({ searchStatus: "done", searchLinesScanned: 800 });
    render(<SearchToolbar />);
    expect(screen.getByTestId("search-counter").textContent).toBe("no matches");
    for (const name of ["Previous match", "Next match"]) {
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true);
    }
    fireEvent.keyDown(screen.getByLabelText("Query"), { key: "Enter" });
    expect(useLogViewStore.getState().searchActiveIndex).toBe(-1);
    expect(scroller).not.toHaveBeenCalled();
  });

  it("follows a running search from the scanned count to the final counter", () => {
    render(<SearchToolbar />);
    const counter = () => screen.getByTestId("search-counter").textContent;
    act(() => {
      useLogViewStore.getState().setSearchStatus("scanning");
      useLogViewStore.getState().appendSearchBatch([], 2000);
    });
    expect(counter()).toBe(`${(2000).toLocaleString()} scanned`);
    act(() => useLogViewStore.getState().appendSearchBatch(Array.from({ length: 500 }, (_, i) => i), 4000));
    expect(counter()).toBe("1 / 500+");
    act(() => {
      useLogViewStore.getState().appendSearchBatch(Array.from({ length: 234 }, (_, i) => 500 + i), 9000);
      useLogViewStore.getState().setSearchStatus("done", 734, 9000);
    });
    expect(counter()).toBe("1 / 734");
  });

  describe("the back end's check of the query", () => {
    const typeQuery = (text: string) => fireEvent.change(screen.getByLabelText("Query"), { target: { value: text } });
    const pause = (ms: number) =>
      act(async () => {
        vi.advanceTimersByTime(ms);
        await settle();
      });
    const checks = (fake: FakeShell) => fake.calls.filter((c) => c.cmd === "validate_query").map((c) => c.args.query);
    const alertText = () => screen.queryByRole("alert")?.textContent ?? null;

    it("asks once the typing pauses and shows the reason as the editor's error", async () => {
      vi.useFakeTimers();
      const fake = installFakeShell().on("validate_query", ({ query }: Record<string, unknown>) =>
        String(query).includes("\\\\1") ? REGEX_REASON : null,
      );
      render(<SearchToolbar />);
      typeQuery("/(a)/");
      await pause(200);
      typeQuery("/(a)\\1/");
      await pause(299);
      expect(checks(fake)).toEqual([]);
      expect(alertText()).toBeNull();
      await pause(1);
      expect(checks(fake)).toEqual(['{"type":"regex","pattern":"(a)\\\\1","flags":""}']);
      expect(alertText()).toBe(REGEX_REASON);

      // An edit hides the reason at once; a query the back end can run shows none.
      typeQuery("/(a)b/");
      expect(alertText()).toBeNull();
      await pause(300);
      expect(checks(fake)).toHaveLength(2);
      expect(alertText()).toBeNull();
    });

    it("leaves a query the page cannot parse to its own error, and an empty one alone", async () => {
      vi.useFakeTimers();
      const fake = installFakeShell();
      render(<SearchToolbar />);
      typeQuery("level=");
      await pause(300);
      expect(alertText()).toBe('Expected value after "level="');
      typeQuery("");
      await pause(300);
      expect(checks(fake)).toEqual([]);
    });

    it("drops the answer for a text the user has changed since", async () => {
      vi.useFakeTimers();
      const late = deferred<string | null>();
      const fake = installFakeShell().once("validate_query", () => late.promise).on("validate_query", null);
      render(<SearchToolbar />);
      typeQuery("/(a)\\1/");
      await pause(300);
      typeQuery("/(a)b/");
      await pause(300);
      expect(checks(fake)).toHaveLength(2);
      await act(async () => {
        late.resolve(REGEX_REASON);
        await settle();
      });
      expect(alertText()).toBeNull();
    });
  });

  it("opens the query reference from its button", async () => {
    render(<SearchToolbar />);
    expect(screen.queryByRole("dialog")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Query language reference" }));
    expect(await screen.findByRole("dialog")).toBeTruthy();
  });
});
