// The tooltip and the chip must show UTC even where local time is not UTC.
const previousTz = process.env.TZ;
process.env.TZ = "America/New_York";

import { Profiler } from "react";
import { afterAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { HistogramStrip } from "@/components/histogram/HistogramStrip";
import { useLogViewStore } from "@/stores/logViewStore";
import { useTabsStore } from "@/stores/tabsStore";
import type { HistogramBucket } from "@/bridge/types";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";
import { resetStores } from "../bridge/resetStores";
import { bucket, series } from "../support/buckets";

afterAll(() => {
  process.env.TZ = previousTz;
});

const T = Date.UTC(2024, 0, 15, 14);
// jsdom measures nothing: the strip keeps its initial 800 px, so slots are (800 − 30) / 80 px wide
// and the drawing's left edge is at window x 0.
const slotMid = (i: number) => 30 + (i + 0.5) * (770 / 80);

const svg = () => screen.getByTestId("histogram-svg");
const tooltip = () => screen.queryByTestId("histogram-tooltip");
const timeFilterCalls = (fake: FakeShell) => fake.calls.filter((c) => c.cmd === "set_time_filter").map((c) => c.args);
const activeTab = () => useTabsStore.getState().tabs[0];

let fake: FakeShell;

function show(buckets: HistogramBucket[], totalCount = 80) {
  useLogViewStore.setState({ totalCount, histogramBuckets: buckets });
  fake.on("get_log_histogram", buckets);
  render(<HistogramStrip />);
}

const pressShift = () => fireEvent.keyDown(window, { key: "Shift" });
const releaseShift = () => fireEvent.keyUp(window, { key: "Shift" });

function drag(fromX: number, toX: number) {
  fireEvent.mouseDown(svg(), { button: 0, clientX: fromX, clientY: 30 });
  fireEvent.mouseMove(svg(), { clientX: toX, clientY: 30 });
  fireEvent.mouseUp(document, { clientX: toX, clientY: 30 });
}

beforeEach(() => {
  resetStores();
  fake = installFakeShell();
  fake.on("set_time_filter", 12);
});

describe("the strip", () => {
  it.each([
    ["is absent with no entries", 0, [], { strip: false, loading: false, drawing: false }],
    ["shows the loading frame before the first buckets", 80, [], { strip: true, loading: true, drawing: false }],
    ["draws the buckets", 80, series(80, T, 1000), { strip: true, loading: true, drawing: true }],
  ])("%s", (_, total, buckets, expected) => {
    show(buckets, total);
    expect(screen.queryByTestId("histogram-strip") !== null).toBe(expected.strip);
    expect(screen.queryByRole("status") !== null).toBe(expected.loading);
    expect(screen.queryByTestId("histogram-svg") !== null).toBe(expected.drawing);
  });

  it("keeps the drawing while a fetch is pending and drops the pill when the answer is in", async () => {
    vi.useFakeTimers();
    try {
      show(series(80, T, 1000));
      expect(screen.getByRole("status").textContent).toBe("Loading histogram");
      await act(async () => {
        vi.advanceTimersByTime(500);
        await settle();
      });
      expect(screen.queryByRole("status")).toBeNull();
      expect(svg()).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  it("draws nothing again while only the total changes", async () => {
    vi.useFakeTimers();
    try {
      let renders = 0;
      useLogViewStore.setState({ totalCount: 80, histogramBuckets: series(80, T, 1000) });
      fake.on("get_log_histogram", series(80, T, 1000));
      render(
        <Profiler id="strip" onRender={() => renders++}>
          <HistogramStrip />
        </Profiler>,
      );
      await act(async () => {
        vi.advanceTimersByTime(500);
        await settle();
      });
      const before = renders;
      await act(async () => {
        for (let n = 81; n <= 90; n++) useLogViewStore.getState().setTotalCount(n);
        await settle();
      });
      expect(renders).toBe(before);
    } finally {
      vi.useRealTimers();
    }
  });

  it("disappears when the total goes to 0", async () => {
    show(series(80, T, 1000));
    await act(async () => {
      useLogViewStore.getState().setTotalCount(0);
      await settle();
    });
    expect(screen.queryByTestId("histogram-strip")).toBeNull();
  });

  it("labels the loading frame for assistive technology and keeps the hint", () => {
    show([]);
    const pill = screen.getByRole("status");
    expect(pill.textContent).toBe("Loading histogram");
    expect(pill.getAttribute("aria-busy")).toBe("true");
    expect(screen.getByTestId("histogram-strip").textContent).toContain("Hold Shift and drag to select a time range");
  });

  it("draws bars with the measured width", () => {
    let report: ResizeObserverCallback = () => {};
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: ResizeObserverCallback) {
          report = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    try {
      show(series(80, T, 1000));
      act(() => report([{ contentRect: { width: 1630 } } as ResizeObserverEntry], {} as ResizeObserver));
      expect(svg().getAttribute("width")).toBe("1630");
      // 20 px slots: the last bar starts 20 % into slot 79.
      const xs = [...svg().querySelectorAll("g > rect")].map((r) => Number(r.getAttribute("x")));
      expect(xs.at(-1)).toBeCloseTo(30 + 79 * 20 + 4);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("selecting a range", () => {
  it("applies the dragged buckets' time to the view, the tab and the back end, and shows the chip", async () => {
    show(series(80, T, 1000));
    pressShift();
    drag(slotMid(10), slotMid(12));
    await settle();
    expect(timeFilterCalls(fake)).toEqual([{ startMs: T + 10000, endMs: T + 12999 }]);
    expect(useLogViewStore.getState().timeRange).toEqual({ start: T + 10000, end: T + 12999 });
    expect(activeTab().timeRange).toEqual({ start: T + 10000, end: T + 12999 });
    expect(useLogViewStore.getState().totalCount).toBe(12);
    expect(screen.getByTestId("histogram-range-chip").textContent).toBe(
      "2024-01-15 14:00:10.000 – 2024-01-15 14:00:12.999✕",
    );
  });

  it("ends a drag on a release outside the drawing, clamped to its right edge", () => {
    show(series(80, T, 1000));
    pressShift();
    fireEvent.mouseDown(svg(), { button: 0, clientX: slotMid(78), clientY: 30 });
    fireEvent.mouseUp(document, { clientX: 5000, clientY: 30 });
    expect(timeFilterCalls(fake)).toEqual([{ startMs: T + 78000, endMs: T + 79999 }]);
  });

  it.each([
    ["a Shift-click without movement", () => pressShift(), 0],
    ["a plain drag", () => {}, 40],
    ["a drag after Shift was released", () => (pressShift(), releaseShift()), 40],
    ["a drag after the window lost focus with Shift down", () => (pressShift(), fireEvent.blur(window)), 40],
  ])("selects nothing for %s", (_, before, dx) => {
    show(series(80, T, 1000));
    before();
    drag(slotMid(10), slotMid(10) + dx);
    expect(timeFilterCalls(fake)).toEqual([]);
    expect(screen.queryByTestId("histogram-selection")).toBeNull();
  });

  it("outlines the dragged pixels while dragging", () => {
    show(series(80, T, 1000));
    pressShift();
    fireEvent.mouseDown(svg(), { button: 0, clientX: 300, clientY: 30 });
    fireEvent.mouseMove(svg(), { clientX: 200, clientY: 30 });
    const rect = screen.getByTestId("histogram-selection");
    expect([rect.getAttribute("x"), rect.getAttribute("width")]).toEqual(["200", "100"]);
    expect(svg().style.cursor).toBe("col-resize");
    expect(tooltip()).toBeNull();
  });

  it("ends without a selection when the drawing is gone at the release", () => {
    show(series(80, T, 1000));
    pressShift();
    fireEvent.mouseDown(svg(), { button: 0, clientX: slotMid(10), clientY: 30 });
    fireEvent.mouseMove(svg(), { clientX: slotMid(20), clientY: 30 });
    act(() => useLogViewStore.setState({ histogramBuckets: [] }));
    fireEvent.mouseUp(document, { clientX: slotMid(20), clientY: 30 });
    expect(timeFilterCalls(fake)).toEqual([]);
  });

  it("clears the range with the chip as the date panel's Clear does", async () => {
    const range = { start: T + 2000, end: T + 4999 };
    useLogViewStore.setState({ timeRange: range });
    useTabsStore.getState().saveTabState(activeTab().id, { timeRange: range });
    show(series(80, T, 1000));
    expect(screen.getByTestId("histogram-selection")).toBeTruthy();
    fireEvent.click(screen.getByTestId("histogram-range-chip"));
    await settle();
    expect(timeFilterCalls(fake)).toEqual([{ startMs: null, endMs: null }]);
    expect(activeTab().timeRange).toEqual({ start: null, end: null });
    expect(screen.queryByTestId("histogram-range-chip")).toBeNull();
    expect(screen.queryByTestId("histogram-selection")).toBeNull();
  });
});

describe("hovering", () => {
  const counts = { fatal: 1, error: 2, info: 5, unknown: 1 };

  it("shows the bucket's UTC start and its non-zero levels, most severe first", () => {
    show(series(80, T, 1000).map((b, i) => (i === 5 ? bucket(b.timestampMs, counts) : b)));
    fireEvent.mouseMove(svg(), { clientX: slotMid(5), clientY: 200 });
    const rows = [...tooltip()!.children].map((row) => row.textContent);
    expect(rows).toEqual(["2024-01-15 14:00:05.000", "fatal1", "error2", "info5", "unknown1"]);
    expect(svg().style.cursor).toBe("crosshair");
    fireEvent.mouseLeave(svg());
    expect(tooltip()).toBeNull();
  });

  it("shows no tooltip and the resize cursor while Shift is held", () => {
    show(series(80, T, 1000));
    pressShift();
    fireEvent.mouseMove(svg(), { clientX: slotMid(5), clientY: 200 });
    expect(tooltip()).toBeNull();
    expect(svg().style.cursor).toBe("col-resize");
  });

  it("without levels draws single bars in the unknown colour and shows the total", () => {
    useLogViewStore.setState({ hasLevel: false });
    show(series(80, T, 1000).map((b, i) => (i === 5 ? bucket(b.timestampMs, counts) : b)));
    const fills = new Set([...svg().querySelectorAll("g > rect")].map((r) => r.getAttribute("fill")));
    expect([...fills]).toEqual(["var(--level-unknown-chart)"]);
    expect(svg().querySelectorAll("g > rect")).toHaveLength(80);
    fireEvent.mouseMove(svg(), { clientX: slotMid(5), clientY: 200 });
    expect([...tooltip()!.children].map((row) => row.textContent)).toEqual(["2024-01-15 14:00:05.000", "entries9"]);
  });
});
