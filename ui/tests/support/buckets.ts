// Histogram buckets for tests: every level 0 unless given.
import type { HistogramBucket } from "@/bridge/types";

export function bucket(timestampMs: number, counts: Partial<Omit<HistogramBucket, "timestampMs">> = {}): HistogramBucket {
  return { timestampMs, trace: 0, debug: 0, info: 0, warn: 0, error: 0, fatal: 0, unknown: 0, ...counts };
}

/** `n` buckets of `widthMs` from `startMs`, each with `info` entries. */
export function series(n: number, startMs: number, widthMs: number, info = 1): HistogramBucket[] {
  return Array.from({ length: n }, (_, i) => bucket(startMs + i * widthMs, { info }));
}
