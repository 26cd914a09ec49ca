import { beforeAll, describe, expect, it } from "vitest";
import { dateRangeLabel } from "@/components/sidebar/dateRangeLabel";
import { calendarBounds, draftFromRange, rangeFromDraft } from "@/components/sidebar/dateRangeSelection";
import { formatTimeText, parseTimeText } from "@/components/sidebar/timeText";
import { bucket as makeBucket, series } from "../support/buckets";
import { local } from "./support";

// A zone away from UTC, with a half-hour offset, so local and UTC readings cannot be confused.
process.env.TZ = "Asia/Kolkata";

const bucket = (timestampMs: number) => makeBucket(timestampMs, { info: 1 });

beforeAll(() => {
  expect(new Date(2026, 2, 5).getTimezoneOffset()).toBe(-330);
});

describe("time texts", () => {
  it.each([
    ["08:30:15", { hours: 8, minutes: 30, seconds: 15 }],
    ["08:30", { hours: 8, minutes: 30, seconds: 0 }],
    ["23", { hours: 23, minutes: 0, seconds: 0 }],
    ["", { hours: 0, minutes: 0, seconds: 0 }],
    ["ab:cd:ef", { hours: 0, minutes: 0, seconds: 0 }],
  ])("reads %j", (text, expected) => {
    expect(parseTimeText(text)).toEqual(expected);
  });

  it("writes the local time of a moment, zero-padded", () => {
    expect(formatTimeText(local(3, 5, 7, 4, 9, 500))).toBe("07:04:09");
    // 00:00 UTC is 05:30 here.
    expect(formatTimeText(Date.UTC(2026, 2, 5))).toBe("05:30:00");
  });
});

describe("dateRangeLabel", () => {
  it.each([
    ["no range", null, null, "All time"],
    ["no range even with an end", null, local(3, 5), "All time"],
    ["one whole day", local(3, 5), local(3, 5, 23, 59, 59, 999), "Mar 5"],
    ["one whole day ending on the second", local(3, 5), local(3, 5, 23, 59, 59), "Mar 5"],
    ["whole days", local(3, 5), local(3, 7, 23, 59, 59, 999), "Mar 5 – Mar 7"],
    ["times on both ends", local(3, 5, 8, 30), local(3, 7, 23, 59, 59, 999), "Mar 5 08:30 – Mar 7 23:59"],
    ["an end before the last second", local(3, 5), local(3, 5, 23, 59, 58), "Mar 5 00:00 – Mar 5 23:59"],
    ["a start alone", local(3, 5, 14, 5), null, "Mar 5 14:05"],
    ["a start at midnight alone", local(3, 5), null, "Mar 5 00:00"],
    ["ends within one minute", local(3, 5, 9, 15, 0), local(3, 5, 9, 15, 40), "Mar 5 09:15"],
  ])("%s", (_, start, end, label) => {
    expect(dateRangeLabel({ start, end }, "en-US")).toBe(label);
  });
});

describe("the popover's draft", () => {
  it.each([
    ["no range", { start: null, end: null }, undefined, undefined, "00:00:00", "23:59:59"],
    [
      "a range",
      { start: local(3, 5, 8, 30), end: local(3, 7, 17, 45, 12, 999) },
      new Date(2026, 2, 5),
      new Date(2026, 2, 7),
      "08:30:00",
      "17:45:12",
    ],
    ["a start alone", { start: local(3, 5, 8, 30), end: null }, new Date(2026, 2, 5), undefined, "08:30:00", "23:59:59"],
  ])("opens on %s", (_, range, from, to, fromText, toText) => {
    const draft = draftFromRange(range);
    expect(draft.selection?.from).toEqual(from);
    expect(draft.selection?.to).toEqual(to);
    expect([draft.fromText, draft.toText]).toEqual([fromText, toText]);
  });

  it.each([
    ["no day", undefined, "00:00:00", "23:59:59", null, null],
    ["one day, untouched times", { from: new Date(2026, 2, 5) }, "00:00:00", "23:59:59", local(3, 5), local(3, 5, 23, 59, 59, 999)],
    [
      "two days with times",
      { from: new Date(2026, 2, 5), to: new Date(2026, 2, 7) },
      "08:30:00",
      "12:00:30",
      local(3, 5, 8, 30),
      local(3, 7, 12, 0, 30, 999),
    ],
    ["emptied fields", { from: new Date(2026, 2, 5), to: new Date(2026, 2, 5) }, "", "", local(3, 5), local(3, 5, 0, 0, 0, 999)],
    // Applied as it stands: the view is empty.
    [
      "a From after the To",
      { from: new Date(2026, 2, 5), to: new Date(2026, 2, 5) },
      "18:00:00",
      "06:00:00",
      local(3, 5, 18),
      local(3, 5, 6, 0, 0, 999),
    ],
  ])("applies %s", (_, selection, fromText, toText, start, end) => {
    expect(rangeFromDraft({ selection, fromText, toText })).toEqual({ start, end });
  });

  it("includes the To time's last second whole", () => {
    const { start, end } = rangeFromDraft({ selection: { from: new Date(2026, 2, 5) }, fromText: "00:00:00", toText: "23:59:59" });
    const entry = local(3, 5, 23, 59, 59, 500);
    expect(start! <= entry && entry <= end!).toBe(true);
    expect(end! < local(3, 6)).toBe(true);
  });

  it("survives a round trip through the draft", () => {
    const range = { start: local(3, 5, 8, 30, 5), end: local(3, 7, 17, 45, 12, 999) };
    expect(rangeFromDraft(draftFromRange(range))).toEqual(range);
  });
});

describe("calendarBounds", () => {
  const HOUR = 3_600_000;
  // The histogram's 80 buckets over entries from Mar 15 09:00 to Dec 16 18:00: about 3.4 days each,
  // so the last one starts on Dec 13.
  const yearStart = local(3, 15, 9);
  const yearWidth = Math.ceil((local(12, 16, 18) - yearStart) / 80);

  it.each([
    ["buckets days wide: up to the day of the last entry", series(80, yearStart, yearWidth), new Date(2026, 2, 15), new Date(2026, 11, 16)],
    // 20:00 UTC on Feb 27 is already Feb 28 here; the last bucket ends at 21:30 on Feb 28.
    ["buckets shorter than a day", series(80, Date.UTC(2026, 1, 27, 20), HOUR / 4), new Date(2026, 1, 28), new Date(2026, 1, 28)],
    ["a last bucket ending at midnight", series(24, local(4, 2), HOUR), new Date(2026, 3, 2), new Date(2026, 3, 2)],
    // 20:00 UTC on Apr 2 is Apr 3 here.
    ["one bucket", [bucket(Date.UTC(2026, 3, 2, 20))], new Date(2026, 3, 3), new Date(2026, 3, 3)],
  ])("limits the calendar to the local days the buckets cover and opens on the last: %s", (_, buckets, firstDay, lastDay) => {
    const month = new Date(lastDay.getFullYear(), lastDay.getMonth(), 1);
    expect(calendarBounds(buckets)).toEqual({ firstDay, lastDay, month });
  });

  it("has no limits without buckets and opens on the current month", () => {
    expect(calendarBounds([], local(7, 19, 12))).toEqual({ month: new Date(2026, 6, 1) });
  });
});
