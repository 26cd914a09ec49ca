import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { DateRangePanel } from "@/components/sidebar/DateRangePanel";
import { applyTimeRange } from "@/components/sidebar/applyTimeRange";
import { dateRangeLabel } from "@/components/sidebar/dateRangeLabel";
import { useLogViewStore } from "@/stores/logViewStore";
import { getActiveTab } from "@/stores/tabsStore";
import { resetStores } from "../bridge/resetStores";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";
import { series } from "../support/buckets";
import { local, watchReloads } from "./support";

process.env.TZ = "America/New_York";

// The histogram's 80 buckets cover Mar 2 10:00 to Mar 28 10:00, so the calendar opens on March 2026.
const MARCH = series(80, local(3, 2, 10), (local(3, 28, 10) - local(3, 2, 10)) / 80);

const timeFilterCalls = (fake: FakeShell) => fake.calls.filter((c) => c.cmd === "set_time_filter").map((c) => c.args);
const trigger = () => screen.getByTestId("date-range-trigger");
const popover = () => screen.getByTestId("date-range-popover");
// Queried by label rather than by role: role queries over a whole month are slow in jsdom.
const day = (name: RegExp) => within(popover()).getByLabelText(name);

async function openPopover() {
  fireEvent.click(trigger());
  await waitFor(() => expect(screen.getByTestId("date-range-popover")).toBeTruthy());
}

async function expectClosed() {
  await waitFor(() => expect(screen.queryByTestId("date-range-popover")).toBeNull());
}

let fake: FakeShell;
let watch: ReturnType<typeof watchReloads>;

beforeEach(() => {
  resetStores();
  useLogViewStore.getState().setHistogramBuckets(MARCH);
  fake = installFakeShell().on("set_time_filter", 5);
  watch = watchReloads(fake);
});

afterEach(() => watch.stop());

// A month of day buttons inside a popover is slow to render in jsdom, the first time above all.
describe("DateRangePanel", { timeout: 20_000 }, () => {
  it("applies one day with untouched times as that whole local day", async () => {
    render(<DateRangePanel />);
    expect(trigger().textContent).toBe("All time");
    await openPopover();
    fireEvent.click(day(/March 5th, 2026/));
    expect(within(popover()).getByLabelText("From")).toHaveProperty("value", "00:00:00");
    fireEvent.click(within(popover()).getByText("Apply"));
    await expectClosed();

    const range = { start: local(3, 5), end: local(3, 5, 23, 59, 59, 999) };
    expect(timeFilterCalls(fake)).toEqual([{ startMs: range.start, endMs: range.end }]);
    expect(getActiveTab()?.timeRange).toEqual(range);
    expect(trigger().textContent).toBe(dateRangeLabel(range));
    expect(screen.getByRole("button", { name: "Clear date range" })).toBeTruthy();
    await settle();
    expect(useLogViewStore.getState().totalCount).toBe(5);
  });

  it("applies two days with a From time", async () => {
    render(<DateRangePanel />);
    await openPopover();
    fireEvent.click(day(/March 5th, 2026/));
    fireEvent.click(day(/March 7th, 2026/));
    fireEvent.change(within(popover()).getByLabelText("From"), { target: { value: "08:30:00" } });
    fireEvent.click(within(popover()).getByText("Apply"));
    expect(timeFilterCalls(fake)).toEqual([{ startMs: local(3, 5, 8, 30), endMs: local(3, 7, 23, 59, 59, 999) }]);
  });

  it.each([
    ["the popover's Clear", async () => {
      await openPopover();
      fireEvent.click(within(popover()).getByText("Clear"));
    }],
    ["the header's clear button", async () => {
      fireEvent.click(screen.getByRole("button", { name: "Clear date range" }));
    }],
  ])("%s sends the open range", async (_, clear) => {
    applyTimeRange({ start: local(3, 5), end: local(3, 6) });
    fake.calls.length = 0;
    render(<DateRangePanel />);
    await clear();
    await expectClosed();
    expect(timeFilterCalls(fake)).toEqual([{ startMs: null, endMs: null }]);
    expect(trigger().textContent).toBe("All time");
    expect(screen.queryByRole("button", { name: "Clear date range" })).toBeNull();
  });

  it("opens on the current range, with its days selected and its times in the fields", async () => {
    useLogViewStore.getState().setTimeRange({ start: local(3, 10, 6, 15, 30), end: local(3, 12, 18, 0, 5) });
    render(<DateRangePanel />);
    await openPopover();
    expect(day(/March 10th, 2026/).closest("td")?.className).toMatch(/range_start/);
    expect(day(/March 11th, 2026/).closest("td")?.className).toMatch(/range_middle/);
    expect(day(/March 12th, 2026/).closest("td")?.className).toMatch(/range_end/);
    expect(within(popover()).getByLabelText("From")).toHaveProperty("value", "06:15:30");
    expect(within(popover()).getByLabelText("To")).toHaveProperty("value", "18:00:05");
  });

  it("forgets an unapplied selection: closing with Escape applies nothing, and reopening starts from the range", async () => {
    render(<DateRangePanel />);
    await openPopover();
    fireEvent.click(day(/March 5th, 2026/));
    fireEvent.keyDown(popover(), { key: "Escape" });
    await expectClosed();
    expect(fake.names()).toEqual([]);
    await openPopover();
    expect(within(popover()).queryByLabelText("From")).toBeNull();
  });

  it("allows only the days the histogram covers", async () => {
    render(<DateRangePanel />);
    await openPopover();
    expect(day(/March 1st, 2026/)).toHaveProperty("disabled", true);
    expect(day(/March 2nd, 2026/)).toHaveProperty("disabled", false);
    expect(day(/March 28th, 2026/)).toHaveProperty("disabled", false);
    expect(day(/March 29th, 2026/)).toHaveProperty("disabled", true);
    for (const label of [/previous month/i, /next month/i]) {
      const button = within(popover()).getByLabelText(label);
      expect(button.getAttribute("aria-disabled") === "true" || button.hasAttribute("disabled")).toBe(true);
    }
  });

  it("follows a range set elsewhere", async () => {
    render(<DateRangePanel />);
    const range = { start: local(3, 5, 9), end: local(3, 5, 10) };
    useLogViewStore.getState().setTimeRange(range);
    await waitFor(() => expect(trigger().textContent).toBe(dateRangeLabel(range)));
  });
});

describe("applyTimeRange", () => {
  it("updates the store and the tab, reloads the table, then sends the range", async () => {
    const range = { start: local(3, 5), end: null };
    applyTimeRange(range);
    expect(watch.reloads).toEqual([expect.objectContaining({ timeRange: range, tabTimeRange: range, callsBefore: [] })]);
    expect(timeFilterCalls(fake)).toEqual([{ startMs: range.start, endMs: null }]);
    await settle();
    expect(useLogViewStore.getState().totalCount).toBe(5);
  });

  it("keeps the total count and the new range when the back end fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.on("set_time_filter", () => {
      throw "no view";
    });
    useLogViewStore.setState({ totalCount: 9 });
    applyTimeRange({ start: 1, end: 2 });
    await settle();
    expect(useLogViewStore.getState().totalCount).toBe(9);
    expect(getActiveTab()?.timeRange).toEqual({ start: 1, end: 2 });
    expect(error).toHaveBeenCalledWith(expect.stringMatching(/^Failed to/), "no view");
  });
});
