import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { useHistogramFetch } from "@/components/histogram/useHistogramFetch";
import { useLogViewStore } from "@/stores/logViewStore";
import { installFakeShell, settle, type FakeShell } from "../support/fakeShell";
import { resetStores } from "../bridge/resetStores";
import { series } from "../support/buckets";
import { deferred } from "../support/deferred";

const T = Date.UTC(2024, 0, 15, 14);
const store = () => useLogViewStore.getState();
const fetches = (fake: FakeShell) => fake.calls.filter((c) => c.cmd === "get_log_histogram");

async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
    await settle();
  });
}

async function change(update: () => void) {
  await act(async () => {
    update();
    await settle();
  });
}

let fake: FakeShell;

beforeEach(() => {
  vi.useFakeTimers();
  resetStores();
  fake = installFakeShell();
  fake.on("get_log_histogram", series(80, T, 1000));
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the histogram fetch", () => {
  it("asks for 80 buckets once the total has been quiet for 500 ms, and stores them", async () => {
    const { result } = renderHook(() => useHistogramFetch());
    await change(() => store().setTotalCount(80));
    expect(result.current).toBe(true);
    await advance(499);
    expect(fetches(fake)).toHaveLength(0);
    await advance(1);
    expect(fetches(fake).map((c) => c.args)).toEqual([{ bucketCount: 80 }]);
    expect(store().histogramBuckets).toHaveLength(80);
    expect(result.current).toBe(false);
  });

  it("waits for appends every 50 ms to stop before fetching once", async () => {
    renderHook(() => useHistogramFetch());
    for (let n = 1; n <= 20; n++) {
      await change(() => store().setTotalCount(n * 10));
      await advance(50);
    }
    expect(fetches(fake)).toHaveLength(0);
    await advance(450);
    expect(fetches(fake)).toHaveLength(1);
  });

  it.each([
    ["the level filter", () => store().setLevels(["Error"])],
    ["the source filter", () => store().setSourceIds(["a"])],
  ])("starts the wait over on a change of %s", async (_, update) => {
    renderHook(() => useHistogramFetch());
    await change(() => store().setTotalCount(80));
    await advance(400);
    await change(update);
    await advance(400);
    expect(fetches(fake)).toHaveLength(0);
    await advance(100);
    expect(fetches(fake)).toHaveLength(1);
  });

  it("fetches nothing for a change of the time range alone", async () => {
    renderHook(() => useHistogramFetch());
    await change(() => store().setTotalCount(80));
    await advance(500);
    await change(() => store().setTimeRange({ start: T, end: T + 5000 }));
    await advance(1000);
    expect(fetches(fake)).toHaveLength(1);
  });

  it("empties the buckets at once when the total goes to 0", async () => {
    const { result } = renderHook(() => useHistogramFetch());
    await change(() => store().setTotalCount(80));
    await advance(500);
    await change(() => store().setTotalCount(5));
    expect(result.current).toBe(true);
    await change(() => store().setTotalCount(0));
    expect(store().histogramBuckets).toEqual([]);
    expect(result.current).toBe(false);
    await advance(1000);
    expect(fetches(fake)).toHaveLength(1);
  });

  it("drops an answer that arrives after a further change", async () => {
    const late = deferred<unknown>();
    fake.once("get_log_histogram", () => late.promise);
    fake.once("get_log_histogram", series(3, T + 7000, 5));
    const { result } = renderHook(() => useHistogramFetch());
    await change(() => store().setTotalCount(80));
    await advance(500);
    await change(() => store().setTotalCount(90));
    await advance(500);
    await change(() => late.resolve(series(80, T, 1000)));
    expect(store().histogramBuckets.map((b) => b.timestampMs)).toEqual([T + 7000, T + 7005, T + 7010]);
    expect(result.current).toBe(false);
  });

  it("keeps the buckets and clears the pending mark when the request fails", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = renderHook(() => useHistogramFetch());
    await change(() => store().setTotalCount(80));
    await advance(500);
    fake.on("get_log_histogram", () => {
      throw "index busy";
    });
    await change(() => store().setTotalCount(81));
    await advance(500);
    expect(store().histogramBuckets).toHaveLength(80);
    expect(result.current).toBe(false);
    expect(String(errors.mock.calls[0]?.[0])).toMatch(/^Failed to/);
  });
});
