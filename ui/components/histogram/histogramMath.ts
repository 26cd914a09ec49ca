// Geometry, labels and selection maths of the histogram strip, kept free of React so it can be
// checked on its own. x positions are in drawing coordinates (0 at the drawing's left edge).
import type { HistogramBucket } from "@/bridge/types";

export const BUCKET_COUNT = 80;
export const FETCH_DELAY_MS = 500;
export const SVG_HEIGHT = 74;
export const BAR_AREA_HEIGHT = 52;
export const TIME_LABEL_Y = 66;
export const LEFT_MARGIN = 30;
export const INITIAL_WIDTH = 800;
export const MIN_DRAG_PX = 4;
export const TIME_LABEL_COUNT = 5;

export type BucketLevel = "trace" | "debug" | "info" | "warn" | "error" | "fatal" | "unknown";

/** Bottom to top. */
export const STACK_ORDER: readonly BucketLevel[] = ["unknown", "trace", "debug", "info", "warn", "error", "fatal"];
/** The tooltip lists the most severe first. */
export const TOOLTIP_ORDER: readonly BucketLevel[] = ["fatal", "error", "warn", "info", "debug", "trace", "unknown"];

export const chartFill = (level: BucketLevel) => `var(--level-${level}-chart)`;

export interface TimeRangeMs {
  start: number;
  end: number;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface BarRect extends Rect {
  level: BucketLevel;
  fill: string;
}

export function bucketTotal(b: HistogramBucket): number {
  return b.trace + b.debug + b.info + b.warn + b.error + b.fatal + b.unknown;
}

/** The top of the value axis: never below 1, so empty views do not divide by zero. */
export function maxTotal(buckets: readonly HistogramBucket[]): number {
  let max = 1;
  for (const b of buckets) max = Math.max(max, bucketTotal(b));
  return max;
}

/** Buckets are equally wide; a lone bucket counts as 1 ms. */
export function bucketWidthMs(buckets: readonly HistogramBucket[]): number {
  return buckets.length >= 2 ? buckets[1].timestampMs - buckets[0].timestampMs : 1;
}

/** 999 → "999", 1000 → "1.0k", 12345 → "12k". */
export function compactCount(n: number): string {
  if (n < 1000) return String(n);
  const thousands = n / 1000;
  return n < 10000 ? `${thousands.toFixed(1)}k` : `${Math.round(thousands)}k`;
}

export interface ValueLabel {
  text: string;
  /** Height in drawing coordinates: the bar area's top is 0, its bottom BAR_AREA_HEIGHT. */
  y: number;
}

/**
 * Value labels from the top of the axis down: its maximum, the whole number nearest its half
 * where one lies strictly between the ends (drawn at that number's own height), and 0.
 */
export function valueLabels(max: number): ValueLabel[] {
  const top = Math.max(1, Math.round(max));
  const labels: ValueLabel[] = [{ text: compactCount(top), y: 0 }];
  const mid = Math.round(top / 2);
  if (mid > 0 && mid < top) labels.push({ text: compactCount(mid), y: BAR_AREA_HEIGHT * (1 - mid / top) });
  labels.push({ text: "0", y: BAR_AREA_HEIGHT });
  return labels;
}

export function slotWidth(width: number, count: number): number {
  return (width - LEFT_MARGIN) / count;
}

export function clampX(x: number, width: number): number {
  return Math.min(Math.max(x, LEFT_MARGIN), width);
}

export function bucketAt(x: number, width: number, count: number): number {
  const i = Math.floor((Math.max(0, x - LEFT_MARGIN) / (width - LEFT_MARGIN)) * count);
  return Math.min(Math.max(i, 0), count - 1);
}

/** The buckets under the two ends of a drag, or null while it spans less than the smallest selecting drag. */
export function dragBuckets(x0: number, x1: number, width: number, count: number): [number, number] | null {
  if (Math.abs(x1 - x0) < MIN_DRAG_PX || count === 0) return null;
  return [bucketAt(Math.min(x0, x1), width, count), bucketAt(Math.max(x0, x1), width, count)];
}

/** The time range a finished drag selects: from the first dragged bucket's start to the last one's last millisecond. */
export function dragRange(buckets: readonly HistogramBucket[], x0: number, x1: number, width: number): TimeRangeMs | null {
  const ends = dragBuckets(x0, x1, width, buckets.length);
  if (!ends) return null;
  return {
    start: buckets[ends[0]].timestampMs,
    end: buckets[ends[1]].timestampMs + bucketWidthMs(buckets) - 1,
  };
}

/** Indices of the buckets that carry a time label, each once: fewer than five buckets give fewer labels. */
export function timeLabelIndices(count: number): number[] {
  if (count === 0) return [];
  const last = TIME_LABEL_COUNT - 1;
  const indices = Array.from({ length: TIME_LABEL_COUNT }, (_, k) => Math.round((k / last) * (count - 1)));
  return indices.filter((index, k) => k === 0 || index !== indices[k - 1]);
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

const sameLocalDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/** Local clock times, coarsest first. */
const CLOCKS: readonly ((d: Date) => string)[] = [
  (d) => `${pad(d.getHours())}:${pad(d.getMinutes())}`,
  (d) => `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`,
  (d) => `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`,
];

/**
 * Time-axis label texts in local time, in the coarsest precision that tells every label apart
 * (seconds where the minutes repeat, milliseconds where the seconds do), with the date added when
 * the view spans more than one day.
 */
export function timeLabels(buckets: readonly HistogramBucket[]): { index: number; text: string }[] {
  if (buckets.length === 0) return [];
  const withDate = !sameLocalDay(new Date(buckets[0].timestampMs), new Date(buckets[buckets.length - 1].timestampMs));
  const dates = timeLabelIndices(buckets.length).map((index) => ({ index, date: new Date(buckets[index].timestampMs) }));
  const textsIn = (clock: (d: Date) => string) =>
    dates.map(({ index, date }) => ({
      index,
      text: withDate ? `${pad(date.getMonth() + 1)}/${pad(date.getDate())} ${clock(date)}` : clock(date),
    }));
  // Labels run forward in time, so a text that repeats repeats its neighbour's.
  const distinct = (labels: { text: string }[]) => labels.every((l, k) => k === 0 || l.text !== labels[k - 1].text);
  for (const clock of CLOCKS.slice(0, -1)) {
    const labels = textsIn(clock);
    if (distinct(labels)) return labels;
  }
  return textsIn(CLOCKS[CLOCKS.length - 1]);
}

/** Advance of one character of the 9 px monospace axis font. */
export const AXIS_CHAR_WIDTH = 9 * 0.6;

/**
 * Where a time label is centred: over its bucket, but moved in just far enough that its text
 * stays inside the drawing, since the labels near the ends are wider than a slot.
 */
export function timeLabelX(index: number, slot: number, width: number, text: string): number {
  const centre = LEFT_MARGIN + (index + 0.5) * slot;
  const half = (text.length * AXIS_CHAR_WIDTH) / 2;
  return Math.max(half, Math.min(centre, width - half));
}

/** YYYY-MM-DD HH:MM:SS.mmm in UTC. */
export function utcStamp(ms: number): string {
  const d = new Date(ms);
  return (
    `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ` +
    `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}.${pad(d.getUTCMilliseconds(), 3)}`
  );
}

/** The rectangles of bucket `index`, bottom first; without levels one rectangle for the whole bucket. */
export function barRects(b: HistogramBucket, index: number, slot: number, max: number, hasLevel: boolean): BarRect[] {
  const x = LEFT_MARGIN + index * slot + 0.2 * slot;
  const width = 0.6 * slot;
  const rects: BarRect[] = [];
  const stack = (level: BucketLevel, count: number, y0: number) => {
    const height = (count / max) * BAR_AREA_HEIGHT;
    rects.push({ level, fill: chartFill(level), x, y: y0 - height, width, height });
    return y0 - height;
  };
  if (!hasLevel) {
    const total = bucketTotal(b);
    if (total > 0) stack("unknown", total, BAR_AREA_HEIGHT);
    return rects;
  }
  let y = BAR_AREA_HEIGHT;
  for (const level of STACK_ORDER) if (b[level] > 0) y = stack(level, b[level], y);
  return rects;
}

export interface OpacityState {
  /** Buckets under a drag's ends, when the drag spans enough to select. */
  dragged: [number, number] | null;
  range: { start: number | null; end: number | null };
  hovered: number | null;
}

export function barOpacity(index: number, startMs: number, state: OpacityState): number {
  if (state.dragged) return index >= state.dragged[0] && index <= state.dragged[1] ? 1 : 0.3;
  const { start, end } = state.range;
  if (start !== null) return startMs >= start && (end === null || startMs <= end) ? 1 : 0.3;
  if (state.hovered === null) return 1;
  return index === state.hovered ? 1 : 0.4;
}

/** The selection rectangle: the dragged pixels during a drag, else the buckets that start inside the range. */
export function selectionRect(
  buckets: readonly HistogramBucket[],
  width: number,
  drag: { start: number; current: number } | null,
  range: { start: number | null; end: number | null },
): Rect | null {
  if (drag) {
    if (Math.abs(drag.current - drag.start) < MIN_DRAG_PX) return null;
    const left = Math.min(drag.start, drag.current);
    return { x: left, y: 0, width: Math.abs(drag.current - drag.start), height: BAR_AREA_HEIGHT };
  }
  if (range.start === null || buckets.length === 0) return null;
  const { start, end } = range;
  const a = buckets.findIndex((b) => b.timestampMs >= start);
  if (a === -1) return null;
  const after = end === null ? -1 : buckets.findIndex((b) => b.timestampMs > end);
  const b = after === -1 ? buckets.length : after;
  const slot = slotWidth(width, buckets.length);
  // A range whose start lies after its end covers no bucket.
  return { x: LEFT_MARGIN + a * slot, y: 0, width: Math.max(0, b - a) * slot, height: BAR_AREA_HEIGHT };
}

export const TOOLTIP_OFFSET_X = 14;
export const TOOLTIP_OFFSET_Y = 10;
export const TOOLTIP_WIDTH = 180;

/** Window position of the tooltip's top-left corner: right of the pointer, or left of it near the window's edge. */
export function tooltipPosition(pointerX: number, pointerY: number, windowWidth: number): { left: number; top: number } {
  const flip = pointerX + TOOLTIP_OFFSET_X + TOOLTIP_WIDTH > windowWidth;
  return {
    left: flip ? pointerX - TOOLTIP_OFFSET_X - TOOLTIP_WIDTH : pointerX + TOOLTIP_OFFSET_X,
    top: pointerY - TOOLTIP_OFFSET_Y,
  };
}

export interface TooltipRow {
  label: string;
  count: number;
  /** Null for the single row of a view without levels. */
  level: BucketLevel | null;
}

export function tooltipRows(b: HistogramBucket, hasLevel: boolean): TooltipRow[] {
  if (!hasLevel) return [{ label: "entries", count: bucketTotal(b), level: null }];
  return TOOLTIP_ORDER.filter((level) => b[level] !== 0).map((level) => ({ label: level, count: b[level], level }));
}
