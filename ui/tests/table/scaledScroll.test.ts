import { describe, expect, it } from "vitest";
import {
  MAX_SPACER_HEIGHT,
  physicalMax,
  ScaledScrollElement,
  spacerHeight,
  toPhysicalOffset,
  toVirtualOffset,
  virtualMax,
  type ScrollExtent,
} from "@/components/table/scaledScroll";

const ROW = 32;
const HEADER = 24;
const extentOf = (rows: number, margin = HEADER, viewportHeight = 600): ScrollExtent => ({
  margin,
  rowsHeight: rows * ROW,
  viewportHeight,
});
/** The row under the viewport's top edge, just below the header. */
const rowAt = (virtual: number) => Math.floor(virtual / ROW);
const rowStart = (index: number) => HEADER + index * ROW;

describe("scaled scrolling", () => {
  it.each([0, 1, 100, 250_000])("leaves a view of %i rows unscaled", (rows) => {
    const e = extentOf(rows);
    expect(spacerHeight(e.rowsHeight)).toBe(rows * ROW);
    for (const offset of [0, 17.5, 640, rows * ROW]) {
      expect(toVirtualOffset(offset, e)).toBe(offset);
      expect(toPhysicalOffset(offset, e)).toBe(offset);
    }
  });

  it.each([
    ["just over the cap", MAX_SPACER_HEIGHT / ROW + 1],
    ["1.2 M matches", 1_200_000],
    ["6.5 M rows", 6_500_000],
    ["the search list (no header)", 6_500_000, 0],
  ])("%s: the block is capped and both ends are exact", (_, rows, margin = HEADER) => {
    const e = extentOf(rows, margin);
    expect(spacerHeight(e.rowsHeight)).toBe(MAX_SPACER_HEIGHT);
    expect(toVirtualOffset(0, e)).toBe(0);
    expect(toPhysicalOffset(0, e)).toBe(0);
    // The bottom of the scroll range shows the last row whole, its bottom on the viewport's.
    const end = toVirtualOffset(physicalMax(e), e);
    expect(end + e.viewportHeight).toBe(margin + rows * ROW);
    expect(toPhysicalOffset(virtualMax(e), e)).toBe(physicalMax(e));
    // Beyond either end (an overscroll bounce, a stale target) stays at the end.
    expect(toVirtualOffset(-5, e)).toBe(0);
    expect(toVirtualOffset(physicalMax(e) + 50, e)).toBe(virtualMax(e));
    expect(toPhysicalOffset(virtualMax(e) + 1e6, e)).toBe(physicalMax(e));
  });

  it("maps a huge view monotonically, and a row scrolled to (whole pixels) is the row shown", () => {
    const e = extentOf(6_500_000);
    let previous = -1;
    for (let physical = 0; physical <= physicalMax(e); physical += 99_991) {
      const virtual = toVirtualOffset(physical, e);
      expect(virtual).toBeGreaterThan(previous);
      previous = virtual;
    }
    for (const index of [0, 1, 2, 1_048_575, 1_048_576, 3_333_333, 6_499_000]) {
      // Aimed at the row's middle, as the browser rounds the position to a whole pixel.
      const physical = Math.round(toPhysicalOffset(rowStart(index) - HEADER + ROW / 2, e));
      expect(rowAt(toVirtualOffset(physical, e))).toBe(index);
    }
  });
});

describe("ScaledScrollElement", () => {
  function setup(rows: number) {
    const element = document.createElement("div");
    let extent = extentOf(rows);
    const scroller = new ScaledScrollElement(element, () => extent);
    return { element, scroller, grow: (n: number) => (extent = extentOf(n)) };
  }

  it("reports the rows' full height and lands exactly where it was sent, though the element rounds", () => {
    const { element, scroller } = setup(6_500_000);
    expect(scroller.scrollHeight).toBe(HEADER + 6_500_000 * ROW);
    const target = rowStart(4_000_001) - HEADER;
    scroller.scrollTo({ top: target });
    // What a browser does with a fractional position.
    element.scrollTop = Math.round(element.scrollTop);
    expect(scroller.scrollTop).toBe(target);
    // A move of the element by a pixel or more is the user's: read in proportion again.
    element.scrollTop += 3;
    expect(scroller.scrollTop).toBe(toVirtualOffset(element.scrollTop, extentOf(6_500_000)));
  });

  it("a scroll within the pixel the element is on still reports the new offset", async () => {
    const { element, scroller } = setup(6_500_000);
    // A browser keeps whole pixels and reports a scroll only when the position changed.
    element.scrollTo = ((options: ScrollToOptions) => {
      element.scrollTop = Math.round(options.top ?? 0);
    }) as typeof element.scrollTo;
    scroller.scrollTo({ top: 10_000 * ROW });
    const seen: number[] = [];
    element.addEventListener("scroll", () => seen.push(scroller.scrollTop));
    scroller.scrollTo({ top: 10_000 * ROW + 3 });
    await Promise.resolve();
    expect(seen).toEqual([10_000 * ROW + 3]);
  });

  it("keeps the rows on screen when rows are appended, moving the element instead", () => {
    const { element, scroller, grow } = setup(6_500_000);
    element.scrollTop = 4_000_000;
    const before = scroller.scrollTop;
    grow(7_000_000);
    // Without the correction the same position is a later row; the offset is held until then.
    expect(scroller.scrollTop).toBe(before);
    scroller.keepOffset();
    expect(scroller.scrollTop).toBe(before);
    expect(element.scrollTop).toBeCloseTo(toPhysicalOffset(before, extentOf(7_000_000)), 6);
    expect(element.scrollTop).toBeLessThan(4_000_000);
  });
});
