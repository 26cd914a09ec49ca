import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { DisplayEntry } from "@/bridge/types";
import { LogTable } from "@/components/table/LogTable";
import { useColumnsStore } from "@/stores/columnsStore";
import { initialLogViewState, useLogViewStore } from "@/stores/logViewStore";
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

  it("gives the place back to the table when the search is cleared", async () => {
    fake.on("get_display_window", () => Array.from({ length: 3 }, (_, i) => ({ ...entry(i), message: `row ${i}` })));
    useLogViewStore.setState({ totalCount: 3, searchStatus: "done", searchQuery: "zzz" });
    render(<LogTable />);
    expect(await screen.findByText("No results found")).toBeTruthy();
    act(() => useLogViewStore.getState().clearSearch());
    await waitFor(() => expect(screen.queryByText("No results found")).toBeNull());
    expect(screen.queryByTestId("search-body")).toBeNull();
  });
});
