import type { HistogramBucket, LogLevel } from "@/bridge/types";
import { ALL_LEVELS } from "@/stores/logViewStore";

const BUCKET_KEYS: Record<LogLevel, keyof Omit<HistogramBucket, "timestampMs">> = {
  Trace: "trace",
  Debug: "debug",
  Info: "info",
  Warn: "warn",
  Error: "error",
  Fatal: "fatal",
  Unknown: "unknown",
};

/** Each level's entry count summed over the buckets; 0 for every level without buckets. */
export function levelCounts(buckets: readonly HistogramBucket[]): Record<LogLevel, number> {
  const counts = Object.fromEntries(ALL_LEVELS.map((level) => [level, 0])) as Record<LogLevel, number>;
  for (const bucket of buckets) {
    for (const level of ALL_LEVELS) counts[level] += bucket[BUCKET_KEYS[level]];
  }
  return counts;
}
