// Between a time range (milliseconds) and what the date popover edits: local days and HH:MM:SS texts.
import type { DateRange } from "react-day-picker";
import type { HistogramBucket } from "@/bridge/types";
import { bucketWidthMs } from "@/components/histogram/histogramMath";
import type { TimeRange } from "@/stores/logViewStore";
import { formatTimeText, parseTimeText } from "./timeText";

export interface DateRangeDraft {
  selection: DateRange | undefined;
  fromText: string;
  toText: string;
}

const localDay = (ms: number) => {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
};

/** What the popover shows when it opens on `range`. */
export function draftFromRange(range: TimeRange): DateRangeDraft {
  if (range.start === null) return { selection: undefined, fromText: "00:00:00", toText: "23:59:59" };
  return {
    selection: { from: localDay(range.start), to: range.end === null ? undefined : localDay(range.end) },
    fromText: formatTimeText(range.start),
    toText: range.end === null ? "23:59:59" : formatTimeText(range.end),
  };
}

function atTime(day: Date, text: string, ms: number): number {
  const { hours, minutes, seconds } = parseTimeText(text);
  return new Date(day.getFullYear(), day.getMonth(), day.getDate(), hours, minutes, seconds, ms).getTime();
}

/**
 * The range that Apply sends: the start day at the From time, the end day (or the start day) at the
 * To time. The end's milliseconds are 999 so its last second is included whole; no day is the open range.
 */
export function rangeFromDraft(draft: DateRangeDraft): TimeRange {
  const from = draft.selection?.from;
  if (!from) return { start: null, end: null };
  const to = draft.selection?.to ?? from;
  return { start: atTime(from, draft.fromText, 0), end: atTime(to, draft.toText, 999) };
}

export interface CalendarBounds {
  /** First and last allowed local days; undefined without buckets (no limits). */
  firstDay?: Date;
  lastDay?: Date;
  /** The month the calendar opens on. */
  month: Date;
}

/**
 * The days the histogram covers, from its first bucket's start to its last one's end. The end, not
 * the start: wide buckets start days before the newest entries they hold.
 */
export function calendarBounds(buckets: readonly HistogramBucket[], now: number = Date.now()): CalendarBounds {
  if (buckets.length === 0) {
    const today = localDay(now);
    return { month: new Date(today.getFullYear(), today.getMonth(), 1) };
  }
  const firstDay = localDay(buckets[0].timestampMs);
  const lastDay = localDay(buckets[buckets.length - 1].timestampMs + bucketWidthMs(buckets) - 1);
  return { firstDay, lastDay, month: new Date(lastDay.getFullYear(), lastDay.getMonth(), 1) };
}
