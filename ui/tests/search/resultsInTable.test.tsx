import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import type { DisplayEntry } from "@/bridge/types";
import { LogTable } from "@/components/table/LogTable";
import { switchTableTab } from "@/bridge/viewBridge";
import { useColumnsStore } from "@/stores/columnsStore";
import { newTabRecord, useTabsStore } from "@/stores/tabsStore";
import { initialLogViewState, useLogViewStore } from "@/stores/logViewStore";
import { stubElementScrollTo } from "./elementScrollTo";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";

const entry = (seq: number): DisplayEntry => ({ seq, timestampMs: 0, level: "Error", message: `hit ${seq}`, sourceId: "s" });

let fake: FakeShell;

beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(32);
  useLogViewStore.setState(initialLogViewState());
  useColumnsStore.setState({ pinnedColumns: ["user"], availableFields: [] });
  fake = installFakeShell();
  fake.on("get_entry_detail", (args: Record<string, unknown>) => ({ message: `detail ${args.seq}`, fields: {}, raw: "r" }));
});

describe("the log table during a search", () => {
  it("lists the matches in its scroll area, without pinned cells, and a click opens the details", async () => {
    useLogViewStore.setState({
      totalCount: 500,
      searchStatus: "done",
      searchQuery: "hit",
      searchResultSeqs: [70_001, 70_002],
      searchEntries: new Map([70_001, 70_002].map((s) => [s, entry(s)])),
      searchActiveIndex: 0,
    });
    render(<LogTable />);
    const rows = await screen.findAllByTestId("log-row");
    expect(rows.map((r) => r.textContent)).toEqual(["70-01-01 00:00:00.000ERRhit 70001", "70-01-01 00:00:00.000ERRhit 70002"]);
    expect(screen.getByTestId("search-body").contains(rows[0])).toBe(true);
    expect(screen.queryByTestId("column-header")).toBeNull();
    fireEvent.click(rows[1]);
    expect(await screen.findByText("detail 70002")).toBeTruthy();
    await settle();
    expect(fake.names()).not.toContain("get_display_window");
  });

  it("gives the place back to the table when the search is cleared, and loads its rows", async () => {
    fake.on("get_display_window", () => Array.from({ length: 3 }, (_, i) => ({ ...entry(i), message: `row ${i}` })));
    fake.on("get_entries_fields", []);
    useLogViewStore.setState({ totalCount: 3, searchStatus: "done", searchQuery: "zzz" });
    render(<LogTable />);
    expect(await screen.findByText("No results found")).toBeTruthy();
    act(() => useLogViewStore.getState().clearSearch());
    expect(await screen.findByText("row 2")).toBeTruthy();
    expect(screen.queryByTestId("search-body")).toBeNull();
  });
});

describe("the table's scroll offset around a search", () => {
  const nextFrame = () => act(() => new Promise((r) => requestAnimationFrame(() => r(null))));

  beforeEach(() => {
    stubElementScrollTo();
    useColumnsStore.setState({ pinnedColumns: [] });
    fake.on("get_display_window", (args: Record<string, unknown>) =>
      Array.from({ length: 100 }, (_, i) => entry((args.fromIndex as number) + i)),
    );
  });

  const scroll = (el: HTMLElement, top: number) => {
    Object.defineProperty(el, "scrollHeight", { value: 40_000, configurable: true });
    el.scrollTop = top;
    fireEvent.scroll(el);
  };

  const showSearch = () =>
    act(() =>
      useLogViewStore.setState({
        searchStatus: "done",
        searchQuery: "hit",
        searchResultSeqs: Array.from({ length: 1000 }, (_, i) => i),
        searchEntries: new Map(Array.from({ length: 1000 }, (_, i) => [i, entry(i)])),
      }),
    );

  it("comes back to where the table was, not to where the result list was scrolled", async () => {
    useLogViewStore.setState({ totalCount: 1000 });
    render(<LogTable />);
    await settle();
    scroll(screen.getByTestId("table-body"), 640);
    await nextFrame();
    showSearch();
    scroll(screen.getByTestId("search-body"), 9_000);
    await nextFrame();
    act(() => useLogViewStore.getState().clearSearch());
    await nextFrame();
    expect(screen.getByTestId("table-body").scrollTop).toBe(640);
  });

  it("a tab switch while the search is shown files the table's offset, and the table takes the new tab's", async () => {
    const a = newTabRecord("Tab 1");
    const b = newTabRecord("Tab 2");
    useTabsStore.setState({ tabs: [a, b], activeTabId: a.id });
    useLogViewStore.setState({ totalCount: 1000 });
    render(<LogTable />);
    await settle();
    scroll(screen.getByTestId("table-body"), 640);
    showSearch();
    scroll(screen.getByTestId("search-body"), 9_000);
    act(() => switchTableTab(b.id, 1000, 96));
    await nextFrame();
    expect(useTabsStore.getState().tabs.find((t) => t.id === a.id)?.scrollPosition).toBe(640);
    expect(screen.getByTestId("search-body").scrollTop).toBe(9_000);
    act(() => useLogViewStore.getState().clearSearch());
    await nextFrame();
    expect(screen.getByTestId("table-body").scrollTop).toBe(96);
  });
});
