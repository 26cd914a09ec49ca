import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import type { HistogramBucket, LogLevel } from "@/bridge/types";
import { LevelFilterPanel } from "@/components/sidebar/LevelFilterPanel";
import { Sidebar } from "@/components/sidebar/Sidebar";
import { ALL_LEVELS, useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore } from "@/stores/sourcesStore";
import { getActiveTab, useTabsStore } from "@/stores/tabsStore";
import { NIL_SOURCE_ID } from "@/bridge/tabFilters";
import { resetStores, sourceRecord } from "../bridge/resetStores";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";
import { bucket as makeBucket } from "../support/buckets";
import { watchReloads } from "./support";

vi.mock("@/components/sources/SourcesPanel", () => ({ SourcesPanel: () => null }));

const box = (testId: string) => screen.getByTestId(testId);
const isChecked = (testId: string) => box(testId).hasAttribute("data-checked");
const isIndeterminate = (testId: string) => box(testId).hasAttribute("data-indeterminate");
const viewFilterCalls = (fake: FakeShell) => fake.calls.filter((c) => c.cmd === "set_view_filter").map((c) => c.args);

const bucket = (counts: Partial<Omit<HistogramBucket, "timestampMs">>) => makeBucket(0, counts);

let fake: FakeShell;
let watch: ReturnType<typeof watchReloads>;

beforeEach(() => {
  resetStores();
  fake = installFakeShell().on("set_view_filter", 42);
  watch = watchReloads(fake);
});

afterEach(() => watch.stop());

describe("LevelFilterPanel", () => {
  it("walks the select-all box through its three states and sends each set", async () => {
    render(<LevelFilterPanel />);
    expect(isChecked("level-filter-select-all")).toBe(true);

    fireEvent.click(box("level-filter-Debug"));
    await settle();
    expect(isIndeterminate("level-filter-select-all")).toBe(true);
    expect(isChecked("level-filter-Debug")).toBe(false);

    fireEvent.click(box("level-filter-select-all"));
    await settle();
    expect(isChecked("level-filter-select-all")).toBe(true);
    expect(ALL_LEVELS.every((level) => isChecked(`level-filter-${level}`))).toBe(true);

    fireEvent.click(box("level-filter-select-all"));
    await settle();
    expect(isChecked("level-filter-select-all")).toBe(false);
    expect(isIndeterminate("level-filter-select-all")).toBe(false);

    expect(viewFilterCalls(fake).map((a) => a.levels)).toEqual([
      ALL_LEVELS.filter((l) => l !== "Debug"),
      [...ALL_LEVELS],
      [],
    ]);
  });

  it("updates the store and the tab, then reloads the table, then asks the back end, and takes its count", async () => {
    render(<LevelFilterPanel />);
    fireEvent.click(box("level-filter-Trace"));
    const six = ALL_LEVELS.filter((l) => l !== "Trace");
    expect(watch.reloads).toEqual([expect.objectContaining({ levels: six, tabLevels: six, callsBefore: [] })]);
    expect(fake.names()).toEqual(["set_view_filter"]);
    await settle();
    expect(useLogViewStore.getState().totalCount).toBe(42);
  });

  it("clicking anywhere on a level's row toggles it", async () => {
    render(<LevelFilterPanel />);
    fireEvent.click(screen.getByText("Warn"));
    await settle();
    expect(isChecked("level-filter-Warn")).toBe(false);
    expect(getActiveTab()?.levels).not.toContain("Warn");
  });

  it.each<[string, string[], string[], string[]]>([
    ["no source is hidden", ["a", "b"], [], []],
    ["one source is hidden", ["a", "b", "c"], ["b"], ["a", "c"]],
    ["every source is hidden", ["a", "b"], ["a", "b"], [NIL_SOURCE_ID]],
  ])("sends the visible sources when %s", async (_, open, hidden, expected) => {
    useSourcesStore.setState({ sources: new Map(open.map((id) => [id, sourceRecord(id)])) });
    const { activeTabId, saveTabState } = useTabsStore.getState();
    saveTabState(activeTabId, { hiddenSourceIds: hidden });
    render(<LevelFilterPanel />);
    fireEvent.click(box("level-filter-Info"));
    expect(viewFilterCalls(fake)[0]?.sourceIds).toEqual(expected);
  });

  it("keeps the total count and the new filter when the back end fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.on("set_view_filter", () => {
      throw "view gone";
    });
    useLogViewStore.setState({ totalCount: 7 });
    render(<LevelFilterPanel />);
    fireEvent.click(box("level-filter-Error"));
    await settle();
    expect(useLogViewStore.getState().totalCount).toBe(7);
    expect(getActiveTab()?.levels).not.toContain("Error");
    expect(error).toHaveBeenCalledWith(expect.stringMatching(/^Failed to/), "view gone");
  });

  it("shows each level's count from the buckets, and 0 without buckets", async () => {
    render(<LevelFilterPanel />);
    const count = (level: LogLevel) => screen.getByTestId(`level-count-${level}`).textContent;
    expect(ALL_LEVELS.map(count)).toEqual(ALL_LEVELS.map(() => "0"));
    useLogViewStore.getState().setHistogramBuckets([bucket({ info: 3, error: 1 }), bucket({ info: 4, fatal: 2 })]);
    await settle();
    expect(ALL_LEVELS.map(count)).toEqual(["0", "0", "7", "0", "1", "2", "0"]);
  });

  it("follows a level set written by a tab switch", async () => {
    render(<LevelFilterPanel />);
    useLogViewStore.getState().hydrateFromTab(["Error"], [], { start: null, end: null });
    await settle();
    expect(isIndeterminate("level-filter-select-all")).toBe(true);
    expect(ALL_LEVELS.filter((l) => isChecked(`level-filter-${l}`))).toEqual(["Error"]);
  });

  it("collapses and expands its list from the header", () => {
    render(<LevelFilterPanel />);
    fireEvent.click(screen.getByRole("button", { name: "Log level" }));
    expect(screen.queryByTestId("level-filter-Info")).toBeNull();
    expect(screen.getByTestId("level-filter-select-all")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Log level" }));
    expect(screen.getByTestId("level-filter-Info")).toBeTruthy();
  });

  it.each([
    [true, true],
    [false, false],
  ])("in the sidebar, with levels detected %s, shows the panel: %s", (hasLevel, shown) => {
    useLogViewStore.setState({ hasLevel });
    render(<Sidebar />);
    expect(screen.queryByText("Log level") !== null).toBe(shown);
    expect(screen.getByText("Date range")).toBeTruthy();
  });
});
