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

/** Answers each histogram request after `ms`, recording when each was sent and how many were open at once. */
function answerAfter(ms: number, buckets = series(80, T, 1000)) {
  const sentAt: number[] = [];
  let open = 0;
  let mostOpen = 0;
  const start = Date.now();
  fake.on("get_log_histogram", () => {
    sentAt.push(Date.now() - start);
    mostOpen = Math.max(mostOpen, ++open);
    return new Promise((resolve) =>
      setTimeout(() => {
        open--;
        resolve(buckets);
      }, ms),
    );
  });
  return { sentAt, mostOpen: () => mostOpen };
}

describe("the histogram fetch", () => {
  it("asks for 80 buckets 500 ms after the total changes, and stores them", async () => {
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

  it("follows totals that change every 100 ms with one request at a time, 500 ms after each answer", async () => {
    const requests = answerAfter(200);
    renderHook(() => useHistogramFetch());
    for (let n = 1; n <= 30; n++) {
      await change(() => store().setTotalCount(n * 10));
      await advance(100);
    }
    // 500 ms after the first total; then each answer (200 ms) is followed by 500 ms.
    expect(requests.sentAt).toEqual([500, 1200, 1900, 2600]);
    expect(requests.mostOpen()).toBe(1);
    expect(store().histogramBuckets).toHaveLength(80);
  });

  it("never lets a newer total cancel the request in flight: its answer is shown", async () => {
    const late = deferred<unknown>();
    fake.once("get_log_histogram", () => late.promise);
    fake.once("get_log_histogram", series(3, T + 7000, 5));
    const { result } = renderHook(() => useHistogramFetch());
    await change(() => store().setTotalCount(80));
    await advance(500);
    await change(() => store().setTotalCount(90));
    await advance(100);
    await change(() => store().setTotalCount(95));
    await advance(100);
    expect(fetches(fake)).toHaveLength(1);
    await change(() => late.resolve(series(80, T, 1000)));
    expect(store().histogramBuckets).toHaveLength(80);
    expect(result.current).toBe(false);
    await advance(499);
    expect(fetches(fake)).toHaveLength(1);
    await advance(1);
    expect(store().histogramBuckets.map((b) => b.timestampMs)).toEqual([T + 7000, T + 7005, T + 7010]);
  });

  it("spaces the requests of a slow histogram by as long as one took", async () => {
    const requests = answerAfter(2000);
    renderHook(() => useHistogramFetch());
    for (let n = 1; n <= 80; n++) {
      await change(() => store().setTotalCount(n * 10));
      await advance(100);
    }
    expect(requests.sentAt).toEqual([500, 4500]);
  });

  it("shows the pending mark only until the first answer, not while the view grows", async () => {
    const requests = answerAfter(200);
    const { result } = renderHook(() => useHistogramFetch());
    const seen: boolean[] = [];
    for (let n = 1; n <= 20; n++) {
      await change(() => store().setTotalCount(n * 10));
      await advance(100);
      seen.push(result.current);
    }
    expect(requests.sentAt.length).toBeGreaterThan(1);
    // Answered at 700 ms.
    expect(seen.slice(0, 6).every(Boolean)).toBe(true);
    expect(seen.slice(7).some(Boolean)).toBe(false);
  });

  it.each<[string, () => void]>([
    ["the level filter", () => store().setLevels(["Error"])],
    ["the source filter", () => store().setSourceIds(["a"])],
    ["the tab", () => store().endViewChange(store().beginViewChange(), 60)],
  ])("after a change of %s, shows no answer asked for before it and is pending until the next", async (_, update) => {
    const late = deferred<unknown>();
    fake.once("get_log_histogram", series(80, T, 1000));
    fake.once("get_log_histogram", () => late.promise);
    fake.once("get_log_histogram", series(3, T + 7000, 5));
    const { result } = renderHook(() => useHistogramFetch());
    await change(() => store().setTotalCount(80));
    await advance(500);
    await change(() => store().setTotalCount(90));
    await advance(500);
    expect([fetches(fake).length, result.current]).toEqual([2, false]);
    await change(update);
    expect(result.current).toBe(true);
    await change(() => late.resolve(series(2, T + 50, 1)));
    expect([store().histogramBuckets.length, result.current]).toEqual([80, true]);
    await advance(500);
    expect(store().histogramBuckets.map((b) => b.timestampMs)).toEqual([T + 7000, T + 7005, T + 7010]);
    expect(result.current).toBe(false);
  });

  it("asks nothing while a change of the view is under way, and asks 500 ms after it ends", async () => {
    renderHook(() => useHistogramFetch());
    await change(() => store().setTotalCount(80));
    let token = 0;
    await change(() => {
      token = store().beginViewChange();
    });
    await change(() => store().setTotalCount(85));
    await advance(2000);
    expect(fetches(fake)).toHaveLength(0);
    await change(() => store().endViewChange(token, 40));
    await advance(499);
    expect(fetches(fake)).toHaveLength(0);
    await advance(1);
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

  it("empties the buckets at once when the total goes to 0, and asks no more", async () => {
    const { result } = renderHook(() => useHistogramFetch());
    await change(() => store().setTotalCount(80));
    await advance(500);
    await change(() => store().setTotalCount(5));
    await change(() => store().setTotalCount(0));
    expect(store().histogramBuckets).toEqual([]);
    expect(result.current).toBe(false);
    await advance(1000);
    expect(fetches(fake)).toHaveLength(1);
  });

  it("keeps the buckets and clears the pending mark when the request fails", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = renderHook(() => useHistogramFetch());
    await change(() => store().setTotalCount(80));
    await advance(500);
    fake.on("get_log_histogram", () => {
      throw "index busy";
    });
    await change(() => store().setLevels(["Error"]));
    expect(result.current).toBe(true);
    await advance(500);
    expect(store().histogramBuckets).toHaveLength(80);
    expect(result.current).toBe(false);
    expect(String(errors.mock.calls[0]?.[0])).toMatch(/^Failed to/);
  });
});
