// New York is 5 hours behind UTC in January: local and UTC days differ in the evening.
const previousTz = process.env.TZ;
process.env.TZ = "America/New_York";

import { afterAll, describe, expect, it } from "vitest";
import {
  barOpacity,
  barRects,
  bucketAt,
  compactCount,
  dragRange,
  selectionRect,
  timeLabelIndices,
  timeLabels,
  timeLabelX,
  tooltipPosition,
  tooltipRows,
  utcStamp,
  valueLabels,
} from "@/components/histogram/histogramMath";
import { bucket, series } from "../support/buckets";

afterAll(() => {
  process.env.TZ = previousTz;
});

const T = Date.UTC(2024, 0, 15, 14, 0, 0);
// 830 px wide with 80 buckets: 10 px slots after the 30 px value-label margin.
const W = 830;
const slotMid = (i: number) => 30 + i * 10 + 5;

describe("compact counts", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1.0k"],
    [1500, "1.5k"],
    [9999, "10.0k"],
    [10000, "10k"],
    [12345, "12k"],
  ])("%i is written %s", (n, text) => {
    expect(compactCount(n)).toBe(text);
  });

  // Each label stands at its own number's height: 52 px for the axis' maximum.
  it.each([
    [0, [["1", 0], ["0", 52]]],
    [1, [["1", 0], ["0", 52]]],
    [2, [["2", 0], ["1", 26], ["0", 52]]],
    [3, [["3", 0], ["2", 52 / 3], ["0", 52]]],
    [7, [["7", 0], ["4", (52 * 3) / 7], ["0", 52]]],
    [1000, [["1.0k", 0], ["500", 26], ["0", 52]]],
    [2999, [["3.0k", 0], ["1.5k", (52 * 1499) / 2999], ["0", 52]]],
  ])("a maximum of %i labels the axis at distinct whole numbers %j", (max, labels) => {
    const shown = valueLabels(max);
    expect(shown.map((l) => l.text)).toEqual(labels.map(([text]) => text));
    shown.forEach((l, k) => expect(l.y).toBeCloseTo(labels[k][1] as number, 6));
  });
});

describe("bucket under the pointer", () => {
  it.each([
    [-20, 0],
    [30, 0],
    [39.9, 0],
    [40, 1],
    [slotMid(41), 41],
    [829, 79],
    [W, 79],
    [5000, 79],
  ])("x = %d is bucket %i", (x, i) => {
    expect(bucketAt(x, W, 80)).toBe(i);
  });
});

describe("range of a drag", () => {
  const buckets = series(80, T, 1000);

  it.each([
    ["left to right", slotMid(10), slotMid(12)],
    ["right to left", slotMid(12), slotMid(10)],
  ])("from the slot of bucket 10 to that of bucket 12 (%s) selects their whole time", (_, x0, x1) => {
    expect(dragRange(buckets, x0, x1, W)).toEqual({ start: T + 10000, end: T + 12999 });
  });

  it.each([
    [0, null],
    [3.9, null],
    [4, { start: T + 10000, end: T + 10999 }],
  ])("a drag of %d px inside one slot selects %j", (dx, range) => {
    expect(dragRange(buckets, 131, 131 + dx, W)).toEqual(range);
  });

  it("with one bucket ends on its start", () => {
    expect(dragRange([bucket(T, { info: 3 })], 40, 600, W)).toEqual({ start: T, end: T });
  });
});

describe("time labels", () => {
  it.each([
    [80, [0, 20, 40, 59, 79]],
    [5, [0, 1, 2, 3, 4]],
    [3, [0, 1, 2]],
    [2, [0, 1]],
    [1, [0]],
    [0, []],
  ])("%i buckets label the indices %j", (n, indices) => {
    expect(timeLabelIndices(n)).toEqual(indices);
  });

  it("show local hours and minutes within one local day, though the UTC days differ", () => {
    // 09:00 to 21:40 on Jan 15 in New York; the last is Jan 16 in UTC.
    const labels = timeLabels(series(80, T, 10 * 60_000));
    expect(labels.map((l) => l.text)).toEqual(["09:00", "12:20", "15:40", "18:50", "22:10"]);
  });

  it("add the local month and day when the view crosses local midnight within one UTC day", () => {
    // 22:00 on Jan 14 to 01:10 on Jan 15 in New York, all on Jan 15 in UTC.
    const labels = timeLabels(series(80, Date.UTC(2024, 0, 15, 3), 150_000));
    expect(labels.map((l) => l.text)).toEqual(["01/14 22:00", "01/14 22:50", "01/14 23:40", "01/15 00:27", "01/15 01:17"]);
  });

  it("give a single bucket one label", () => {
    expect(timeLabels([bucket(T)]).map((l) => l.text)).toEqual(["09:00"]);
  });

  // T is 09:00 in New York; 80 buckets over each range, as the back end cuts a view.
  it.each([
    ["40 entries over 40 s", 500, ["09:00:00", "09:00:10", "09:00:20", "09:00:29", "09:00:39"]],
    ["a stream of a minute", 750, ["09:00:00", "09:00:15", "09:00:30", "09:00:44", "09:00:59"]],
    ["an hour", 45_000, ["09:00", "09:15", "09:30", "09:44", "09:59"]],
    ["two days", 36 * 60_000, ["01/15 09:00", "01/15 21:00", "01/16 09:00", "01/16 20:24", "01/17 08:24"]],
    ["half a second", 6, ["09:00:00.000", "09:00:00.120", "09:00:00.240", "09:00:00.354", "09:00:00.474"]],
  ])("over %s are distinct, in the precision the range needs", (_, widthMs, texts) => {
    expect(timeLabels(series(80, T, widthMs)).map((l) => l.text)).toEqual(texts);
  });

  // "01/14 22:00" is 11 characters, 59.4 px: half of it is wider than the 10 px slots.
  it.each([
    ["the middle label stays over its bucket", 40, "01/14 22:00", slotMid(40)],
    ["the last label is pulled in to end at the right edge", 79, "01/14 22:00", W - 29.7],
    ["a short last label is pulled in less", 79, "22:00", W - 13.5],
    ["the first label keeps its place inside the left margin", 0, "01/14 22:00", 35],
  ])("%s", (_, index, text, x) => {
    expect(timeLabelX(index, 10, W, text)).toBeCloseTo(x, 6);
  });
});

it("writes stamps in UTC with milliseconds", () => {
  expect(utcStamp(Date.UTC(2024, 0, 5, 3, 4, 5, 67))).toBe("2024-01-05 03:04:05.067");
});

describe("bars", () => {
  it("stack the non-zero levels from unknown at the bottom to fatal at the top", () => {
    const rects = barRects(bucket(T, { fatal: 1, info: 2, unknown: 1 }), 3, 10, 8, true);
    expect(rects).toEqual([
      { level: "unknown", fill: "var(--level-unknown-chart)", x: 62, y: 45.5, width: 6, height: 6.5 },
      { level: "info", fill: "var(--level-info-chart)", x: 62, y: 32.5, width: 6, height: 13 },
      { level: "fatal", fill: "var(--level-fatal-chart)", x: 62, y: 26, width: 6, height: 6.5 },
    ]);
  });

  it("without levels are one rectangle of the total in the unknown colour", () => {
    const rects = barRects(bucket(T, { error: 2, info: 2 }), 0, 10, 4, false);
    expect(rects).toEqual([{ level: "unknown", fill: "var(--level-unknown-chart)", x: 32, y: 0, width: 6, height: 52 }]);
  });

  it.each([true, false])("draw nothing for an empty bucket (levels: %s)", (hasLevel) => {
    expect(barRects(bucket(T), 0, 10, 4, hasLevel)).toEqual([]);
  });
});

describe("bar opacity", () => {
  const open = { start: null, end: null };
  it.each([
    ["in a drag's buckets", 5, { dragged: [4, 6], range: { start: T, end: T }, hovered: 1 }, 1],
    ["outside a drag's buckets", 7, { dragged: [4, 6], range: open, hovered: null }, 0.3],
    ["starting at the range's start", 5, { dragged: null, range: { start: T + 5000, end: T + 6000 }, hovered: 1 }, 1],
    ["starting at the range's end", 6, { dragged: null, range: { start: T + 5000, end: T + 6000 }, hovered: null }, 1],
    ["starting after the range", 7, { dragged: null, range: { start: T + 5000, end: T + 6000 }, hovered: null }, 0.3],
    ["before the range", 4, { dragged: null, range: { start: T + 5000, end: T + 6000 }, hovered: null }, 0.3],
    ["after an open-ended range's start", 70, { dragged: null, range: { start: T + 5000, end: null }, hovered: null }, 1],
    ["with nothing hovered", 3, { dragged: null, range: open, hovered: null }, 1],
    ["hovered", 3, { dragged: null, range: open, hovered: 3 }, 1],
    ["beside the hovered one", 2, { dragged: null, range: open, hovered: 3 }, 0.4],
  ] as const)("is right for a bucket %s", (_, i, state, opacity) => {
    const s = { ...state, dragged: state.dragged ? ([...state.dragged] as [number, number]) : null };
    expect(barOpacity(i, T + i * 1000, s)).toBe(opacity);
  });
});

describe("selection rectangle", () => {
  const buckets = series(80, T, 1000);
  const open = { start: null, end: null };

  it.each([
    ["a range from a bucket's start to inside another", { start: T + 2000, end: T + 4500 }, { x: 50, width: 30 }],
    ["a range starting inside a bucket", { start: T + 2500, end: T + 4999 }, { x: 60, width: 20 }],
    ["a range past the last start", { start: T + 78_000, end: T + 999_999 }, { x: 810, width: 20 }],
    ["an open-ended range", { start: T + 78_000, end: null }, { x: 810, width: 20 }],
    ["a range whose start lies after its end", { start: T + 5000, end: T + 2000 }, { x: 80, width: 0 }],
  ])("covers the buckets of %s", (_, range, rect) => {
    expect(selectionRect(buckets, W, null, range)).toEqual({ ...rect, y: 0, height: 52 });
  });

  it.each([
    ["no range", open],
    ["a range after every bucket's start", { start: T + 80_000, end: T + 90_000 }],
  ])("is absent with %s", (_, range) => {
    expect(selectionRect(buckets, W, null, range)).toBeNull();
  });

  it("spans the dragged pixels during a drag, whatever the range", () => {
    const range = { start: T, end: T + 1000 };
    expect(selectionRect(buckets, W, { start: 200, current: 120 }, range)).toEqual({ x: 120, y: 0, width: 80, height: 52 });
    expect(selectionRect(buckets, W, { start: 200, current: 197 }, range)).toBeNull();
  });
});

describe("tooltip", () => {
  it.each([
    [700, 1000, 714],
    [806, 1000, 820],
    [807, 1000, 613],
  ])("at pointer x %i in a %i px window starts at %i", (x, windowWidth, left) => {
    expect(tooltipPosition(x, 300, windowWidth)).toEqual({ left, top: 290 });
  });

  it("lists the non-zero levels from the most severe", () => {
    const rows = tooltipRows(bucket(T, { trace: 1, error: 4, fatal: 2, unknown: 7 }), true);
    expect(rows.map((r) => [r.label, r.count])).toEqual([
      ["fatal", 2],
      ["error", 4],
      ["trace", 1],
      ["unknown", 7],
    ]);
  });

  it("shows one row with the total without levels", () => {
    expect(tooltipRows(bucket(T, { info: 3, unknown: 2 }), false)).toEqual([{ label: "entries", count: 5, level: null }]);
  });
});
