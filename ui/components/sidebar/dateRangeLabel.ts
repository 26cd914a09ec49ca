import type { TimeRange } from "@/stores/logViewStore";
import { formatHourMinute } from "./timeText";


/** Whole days: from 00:00:00 to 23:59:59 local time, whatever the milliseconds. */
function coversWholeDays(start: Date, end: Date): boolean {
  return (
    start.getHours() === 0 &&
    start.getMinutes() === 0 &&
    start.getSeconds() === 0 &&
    end.getHours() === 23 &&
    end.getMinutes() === 59 &&
    end.getSeconds() === 59
  );
}

/** The trigger's text for a time range, in local time: "All time", one end, or both joined by " – ". */
export function dateRangeLabel(range: TimeRange, locale?: string): string {
  if (range.start === null) return "All time";
  const startMs = range.start;
  const endMs = range.end ?? range.start;
  const withTime = !coversWholeDays(new Date(startMs), new Date(endMs));
  const format = new Intl.DateTimeFormat(locale, { month: "short", day: "numeric" });
  const write = (ms: number) => (withTime ? `${format.format(ms)} ${formatHourMinute(ms)}` : format.format(ms));
  const from = write(startMs);
  const to = write(endMs);
  return from === to ? from : `${from} – ${to}`;
}
