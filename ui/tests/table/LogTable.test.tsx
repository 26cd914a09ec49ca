import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { DisplayEntry } from "@/bridge/types";
import { LogTable } from "@/components/table/LogTable";
import { NewLinesPill, newLinesLabel } from "@/components/table/NewLinesPill";
import { scrollTableToBottom, switchTableTab } from "@/bridge/viewBridge";
import { useColumnsStore } from "@/stores/columnsStore";
import { newTabRecord, useTabsStore } from "@/stores/tabsStore";
import { initialLogViewState, useLogViewStore } from "@/stores/logViewStore";
import { MAX_SPACER_HEIGHT } from "@/components/table/scaledScroll";
import { stubElementScrollTo } from "../search/elementScrollTo";
import { installFakeShell, rejectionOfKind, settle, type FakeShell } from "../support/fakeShell";

const entry = (seq: number, message = `line ${seq}`): DisplayEntry => ({
  seq,
  timestampMs: 0,
  level: "Warn",
  message,
  sourceId: "src",
});

let fake: FakeShell;

beforeEach(() => {
  // jsdom lays nothing out; give the scroll area a height so the virtualiser has a range.
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(32);
  useLogViewStore.setState(initialLogViewState());
  useColumnsStore.setState({ pinnedColumns: [], availableFields: [] });
  fake = installFakeShell();
  fake.on("get_display_window", (args: Record<string, unknown>) => {
    const from = args.fromIndex as number;
    return Array.from({ length: 100 }, (_, i) => entry(from + i, from + i === 1 ? "see https://example.com/x" : undefined));
  });
  fake.on("get_entry_detail", (args: Record<string, unknown>) => ({ message: `detail ${args.seq}`, fields: {}, raw: "raw" }));
});

async function setTotal(n: number) {
  await act(async () => {
    useLogViewStore.getState().setTotalCount(n);
    await new Promise((r) => requestAnimationFrame(() => r(null)));
    await settle();
  });
}

describe("LogTable", () => {
  it("shows the empty state and no column header for an empty view", () => {
    render(<LogTable />);
    expect(screen.getByText("It's empty in here")).toBeTruthy();
    expect(screen.queryByTestId("column-header")).toBeNull();
  });

  it("loads the pages near the viewport and shows the rows with the UTC time and level", async () => {
    render(<LogTable />);
    await setTotal(250);
    // About 19 rows fit and 20 more are rendered beyond the edge: only page 0 is asked for.
    expect(fake.calls.filter((c) => c.cmd === "get_display_window").map((c) => c.args)).toEqual([
      { fromIndex: 0, limit: 100 },
    ]);
    const rows = await screen.findAllByTestId("log-row");
    expect(rows[0].textContent).toBe("70-01-01 00:00:00.000WRNline 0");
    expect(screen.getByTestId("column-header").textContent).toBe("TimeLevelMessage");
  });

  it("marks a message the back end cut, after its text", async () => {
    fake.on("get_display_window", () => [{ ...entry(0, "cut here"), messageOmittedBytes: 16711680 }, entry(1)]);
    render(<LogTable />);
    await setTotal(2);
    const rows = await screen.findAllByTestId("log-row");
    expect(rows[0].textContent).toBe("70-01-01 00:00:00.000WRNcut here… 16,711,680 more bytes");
    expect(within(rows[1]).queryByTestId("omitted-mark")).toBeNull();
  });

  it("shows a row whose text is gone from its file as such, muted, in the message's place", async () => {
    fake.on("get_display_window", () => [{ ...entry(0, ""), textGone: true }, entry(1, "")]);
    fake.on("get_entry_detail", () => {
      throw rejectionOfKind("text no longer in the file", "textGone");
    });
    render(<LogTable />);
    await setTotal(2);
    const rows = await screen.findAllByTestId("log-row");
    expect(rows[0].textContent).toBe("70-01-01 00:00:00.000WRNtext no longer in the file");
    expect(within(rows[0]).getByTestId("text-gone").className).toContain("italic");
    // An entry whose message is empty for its own reasons shows nothing.
    expect(rows[1].textContent).toBe("70-01-01 00:00:00.000WRN");
    expect(within(rows[1]).queryByTestId("text-gone")).toBeNull();
    fireEvent.click(rows[0]);
    const panel = await screen.findByRole("complementary", { name: "Log Details" });
    expect((await within(panel).findByTestId("text-gone")).textContent).toBe("text no longer in the file");
  });

  it("selects a row, switches to another, and closes on a second click", async () => {
    render(<LogTable />);
    await setTotal(10);
    const rows = await screen.findAllByTestId("log-row");
    fireEvent.click(rows[0]);
    expect(await screen.findByText("detail 0")).toBeTruthy();
    fireEvent.click(rows[2]);
    expect(await screen.findByText("detail 2")).toBeTruthy();
    fireEvent.click(rows[2]);
    await waitFor(() => expect(screen.queryByRole("complementary", { name: "Log Details" })).toBeNull());
  });

  it("a click on a link opens it without selecting the row", async () => {
    render(<LogTable />);
    await setTotal(10);
    fireEvent.click(await screen.findByRole("link", { name: "https://example.com/x" }));
    await settle();
    expect(fake.names()).toContain("plugin:opener|open_url");
    expect(fake.names()).not.toContain("get_entry_detail");
  });

  it("shows pinned columns and clears them when the view empties", async () => {
    fake.on("get_entries_fields", (args: Record<string, unknown>) => (args.seqs as number[]).map((seq) => ({ seq, values: { user: seq === 0 ? null : { id: seq } } })));
    render(<LogTable />);
    await setTotal(3);
    await act(async () => {
      useColumnsStore.getState().addColumn("user");
      await settle();
    });
    expect(screen.getByTestId("column-header").textContent).toBe("TimeLevelMessageuser");
    const rows = await screen.findAllByTestId("log-row");
    await waitFor(() => expect(within(rows[1]).getByTitle('{"id":1}')).toBeTruthy());
    expect(within(rows[0]).getByTitle("null")).toBeTruthy();
    await setTotal(0);
    expect(useColumnsStore.getState().pinnedColumns).toEqual([]);
    expect(screen.getByText("It's empty in here")).toBeTruthy();
  });

  it("a tab switch saves the old tab's scroll offset and restores the new tab's", async () => {
    const a = newTabRecord("Tab 1");
    const b = newTabRecord("Tab 2");
    useTabsStore.setState({ tabs: [a, b], activeTabId: a.id });
    render(<LogTable />);
    await setTotal(250);
    const body = screen.getByTestId("table-body");
    body.scrollTop = 640;
    await act(async () => {
      switchTableTab(b.id, 250, 96);
      await new Promise((r) => requestAnimationFrame(() => r(null)));
    });
    expect(useTabsStore.getState().tabs.find((t) => t.id === a.id)?.scrollPosition).toBe(640);
    expect(screen.getByTestId("table-body").scrollTop).toBe(96);
  });

  it("fetches no page while a search is shown", async () => {
    render(<LogTable />);
    act(() => useLogViewStore.setState({ searchStatus: "scanning" }));
    await setTotal(500);
    expect(fake.names()).not.toContain("get_display_window");
  });

  // Scrolls with follow mode on; only the user moving up away from the bottom turns it off.
  type Step = number | { restoreTab: number };
  it.each<[string, number, [Step, boolean][]]>([
    ["a move down near the bottom, then up 5 px from it", 0, [[598, true], [595, false]]],
    ["a move up that stays within 5 px of the bottom", 600, [[597, true]]],
    ["a move down far from the bottom (rows measured taller), then a move up", 300, [[320, true], [310, false]]],
    ["the table restoring a tab's offset far up", 600, [[{ restoreTab: 96 }, true]]],
  ])("follow mode after %s", async (_, start, steps) => {
    const a = newTabRecord("Tab 1");
    const b = newTabRecord("Tab 2");
    useTabsStore.setState({ tabs: [a, b], activeTabId: a.id });
    render(<LogTable />);
    await setTotal(250);
    const body = screen.getByTestId("table-body");
    Object.defineProperty(body, "scrollHeight", { value: 1000, configurable: true });
    Object.defineProperty(body, "clientHeight", { value: 400, configurable: true });
    body.scrollTop = start;
    fireEvent.scroll(body);
    act(() => useLogViewStore.getState().setFollowMode(true));
    for (const [step, following] of steps) {
      if (typeof step === "number") {
        body.scrollTop = step;
        fireEvent.scroll(body);
      } else {
        await act(async () => {
          switchTableTab(b.id, 250, step.restoreTab);
          await new Promise((r) => requestAnimationFrame(() => r(null)));
          fireEvent.scroll(body);
        });
        expect(body.scrollTop).toBe(step.restoreTab);
      }
      expect(useLogViewStore.getState().followMode).toBe(following);
    }
  });

  // Not following, as a page loaded again starts: reaching the last row counts every row as seen.
  it.each<[string, number[], number]>([
    // scroll offsets in turn (the bottom is at 600), then lines that arrive; the pill's count
    ["scrolled to the bottom and up again", [598, 300], 7],
    ["scrolled down short of the bottom", [590], 20 + 7],
    ["never scrolled", [], 20 + 7],
  ])("without following, %s: the pill counts the lines since the table last showed its end", async (_, offsets, count) => {
    render(<LogTable />);
    await setTotal(250);
    // The rows the view held when the page took it.
    act(() => useLogViewStore.getState().resetNewLineCount());
    await setTotal(270);
    const body = screen.getByTestId("table-body");
    Object.defineProperty(body, "scrollHeight", { value: 1000, configurable: true });
    Object.defineProperty(body, "clientHeight", { value: 400, configurable: true });
    for (const offset of offsets) {
      body.scrollTop = offset;
      fireEvent.scroll(body);
    }
    await setTotal(277);
    expect([useLogViewStore.getState().followMode, useLogViewStore.getState().newLineCount]).toEqual([false, count]);
  });

  it("follows to the last row only while the table itself is shown", async () => {
    const scrollTo = vi.fn();
    Object.defineProperty(HTMLElement.prototype, "scrollTo", { value: scrollTo, configurable: true, writable: true });
    render(<LogTable />);
    await setTotal(250);
    act(() => useLogViewStore.getState().setFollowMode(true));
    act(() => scrollTableToBottom());
    expect(scrollTo).toHaveBeenCalled();
    act(() => useLogViewStore.setState({ searchStatus: "scanning" }));
    scrollTo.mockClear();
    act(() => scrollTableToBottom());
    expect(scrollTo).not.toHaveBeenCalled();
    Reflect.deleteProperty(HTMLElement.prototype, "scrollTo");
  });

  it("puts the column header inside the scroll container, so its cells line up with the rows'", async () => {
    render(<LogTable />);
    await setTotal(10);
    expect(screen.getByTestId("table-body").contains(screen.getByTestId("column-header"))).toBe(true);
  });

  it("a view that starts again from empty shows its first rows at the top", async () => {
    render(<LogTable />);
    await setTotal(250);
    const body = screen.getByTestId("table-body");
    body.scrollTop = 1300;
    fireEvent.scroll(body);
    await setTotal(0);
    await setTotal(100);
    expect(screen.getByTestId("table-body").scrollTop).toBe(0);
    const rows = await screen.findAllByTestId("log-row");
    expect(rows[0].textContent).toContain("line 0");
  });

  it("a dialog opened from the empty state stays open when the first line arrives", async () => {
    fake.on("check_cli_installed", false);
    render(<LogTable />);
    fireEvent.click(screen.getByRole("button", { name: "Pipe from terminal" }));
    const dialog = await screen.findByRole("dialog");
    await setTotal(1);
    expect(screen.queryByTestId("empty-state")).toBeNull();
    expect(screen.getByRole("dialog")).toBe(dialog);
  });

  it("keeps the pipe dialog closed when the txpipe check fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.on("check_cli_installed", () => {
      throw "no";
    });
    render(<LogTable />);
    fireEvent.click(screen.getByRole("button", { name: "Pipe from terminal" }));
    await act(() => settle());
    expect(fake.names()).toEqual(["check_cli_installed"]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("NewLinesPill", () => {
  it.each([
    [1, "▼ 1 new line"],
    [3, "▼ 3 new lines"],
    [1204, `▼ ${(1204).toLocaleString()} new lines`],
  ])("reads %i as %s", (n, text) => {
    expect(newLinesLabel(n)).toBe(text);
  });

  it("appears for lines that arrive while not following; a click follows again and hides it", () => {
    installFakeShell();
    render(<NewLinesPill />);
    expect(screen.queryByRole("button")).toBeNull();
    act(() => {
      useLogViewStore.getState().setTotalCount(10);
      useLogViewStore.getState().setTotalCount(13);
    });
    fireEvent.click(screen.getByRole("button", { name: "▼ 13 new lines" }));
    expect(useLogViewStore.getState().followMode).toBe(true);
    expect(useLogViewStore.getState().newLineCount).toBe(0);
    expect(screen.queryByRole("button")).toBeNull();
  });
});

describe("a view taller than a layout can be", () => {
  const ROWS = 6_500_000;
  const spacer = () => screen.getByTestId("table-body").children[1] as HTMLElement;
  const lastRow = () => document.querySelector(`[data-index="${ROWS - 1}"]`) as HTMLElement | null;

  // Laying out millions of rows' sizes takes a while in a test environment.
  const SLOW = 30_000;

  it("caps the block that holds the rows, and the bottom of the scroll range shows the last row whole", async () => {
    render(<LogTable />);
    await setTotal(ROWS);
    expect(spacer().style.height).toBe(`${MAX_SPACER_HEIGHT}px`);
    const body = screen.getByTestId("table-body");
    await act(async () => {
      // The furthest the element scrolls: the header and the block, less the viewport.
      body.scrollTop = 24 + MAX_SPACER_HEIGHT - 600;
      fireEvent.scroll(body);
      await settle();
    });
    await waitFor(() => expect(lastRow()?.textContent).toContain(`line ${ROWS - 1}`));
    expect(lastRow()?.style.transform).toBe(`translateY(${MAX_SPACER_HEIGHT - 32}px)`);
    expect(fake.calls.at(-1)?.args).toEqual({ fromIndex: ROWS - 100, limit: 100 });
  }, SLOW);

  it("follows to the last row", async () => {
    stubElementScrollTo();
    render(<LogTable />);
    act(() => useLogViewStore.getState().setFollowMode(true));
    await setTotal(ROWS);
    await waitFor(() => expect(lastRow()?.textContent).toContain(`line ${ROWS - 1}`));
    const body = screen.getByTestId("table-body");
    expect(body.scrollTop).toBe(24 + MAX_SPACER_HEIGHT - 600);
    expect(useLogViewStore.getState().followMode).toBe(true);
    Reflect.deleteProperty(HTMLElement.prototype, "scrollTo");
  }, SLOW);

  it("moves by the wheel's own distance in rows, not by the scaled pixels", async () => {
    render(<LogTable />);
    await setTotal(ROWS);
    const body = screen.getByTestId("table-body");
    const row = (index: number) => document.querySelector(`[data-index="${index}"]`) as HTMLElement | null;
    const shownAt = (index: number) =>
      Number(row(index)?.style.transform.match(/translateY\((-?[\d.]+)px\)/)?.[1]) - body.scrollTop;
    await waitFor(() => expect(row(0)?.textContent).toContain("line 0"));
    const firstRowAt = shownAt(0);
    await act(async () => {
      // Three rows' worth; scaled, the element's own pixels would be about 2,500 rows' worth.
      fireEvent.wheel(body, { deltaY: 96, deltaMode: 0 });
      // The engine reports a moved element with a scroll event; jsdom does not.
      fireEvent.scroll(body);
      await settle();
    });
    // Drawing millions of rows' offsets again is slow on a busy machine.
    await waitFor(() => expect(shownAt(3)).toBeCloseTo(firstRowAt, 0), { timeout: 10_000 });
    expect(row(3)?.textContent).toContain("line 3");
  }, SLOW);
});
