import { describe, expect, it } from "vitest";
import { RowVirtualizer, type RowVirtualizerOptions, type ScrollTarget } from "@/components/table/rowVirtualizer";

// A scroll element of 320 px (ten rows) that reports its moves.
function element(): ScrollTarget & { scrollTop: number } {
  const listeners = new Set<() => void>();
  const el = {
    scrollTop: 0,
    scrollHeight: 1_000_000,
    clientHeight: 320,
    scrollTo({ top = 0 }: ScrollToOptions) {
      el.scrollTop = top;
      listeners.forEach((l) => l());
    },
    addEventListener: (_: string, l: () => void) => listeners.add(l),
    removeEventListener: (_: string, l: () => void) => listeners.delete(l),
  };
  return el;
}

function attached(options: Partial<RowVirtualizerOptions> = {}) {
  const el = element();
  const v = new RowVirtualizer({ count: 1000, rowHeight: 32, overscan: 0, getScrollElement: () => el, ...options });
  v.attach();
  return { v, el };
}

// A drawn row of the given height.
function row(index: number, height: number): HTMLElement {
  const node = document.createElement("div");
  node.setAttribute("data-index", String(index));
  Object.defineProperty(node, "offsetHeight", { value: height });
  return node;
}

const shown = (v: RowVirtualizer) => v.getVirtualItems().map((item) => [item.index, item.start]);

describe("RowVirtualizer", () => {
  it("draws the viewport's rows, placing those after a taller row below it", () => {
    const { v } = attached({ scrollMargin: 24 });
    expect(shown(v).slice(0, 3)).toEqual([[0, 24], [1, 56], [2, 88]]);
    v.measureElement(row(1, 96));
    expect(shown(v).slice(0, 4)).toEqual([[0, 24], [1, 56], [2, 152], [3, 184]]);
    expect(v.getTotalSize()).toBe(1000 * 32 + 64);
  });

  it("moves the viewport with a row above it measured taller, and not for one below its top", () => {
    const { v, el } = attached();
    el.scrollTo({ top: 3200 });
    v.measureElement(row(50, 64));
    expect(el.scrollTop).toBe(3232);
    v.measureElement(row(101, 64));
    expect(el.scrollTop).toBe(3232);
    expect(v.getVirtualItems()[0]).toMatchObject({ index: 100, start: 3232 });
  });

  it("scrolls a row into view at the edge it is beyond, and leaves a row in view alone", () => {
    const { v, el } = attached();
    v.scrollToIndex(40);
    expect(el.scrollTop).toBe(41 * 32 - 320);
    v.scrollToIndex(35);
    expect(el.scrollTop).toBe(41 * 32 - 320);
    v.scrollToIndex(2);
    expect(el.scrollTop).toBe(64);
  });

  it("keeps a row scrolled to in view when it is drawn taller than one line", async () => {
    const { v, el } = attached();
    v.scrollToIndex(40);
    v.measureElement(row(40, 96));
    await new Promise((r) => requestAnimationFrame(r));
    expect(el.scrollTop).toBe(40 * 32 + 96 - 320);
  });

  it("pinned to its end, draws the last rows of a grown list while it was at the end, and only then", () => {
    const { v, el } = attached({ count: 100, pinToEnd: true });
    el.scrollTo({ top: 100 * 32 - 320 });
    v.setOptions({ ...v.options, count: 150 });
    // Drawn before the element has moved down to them.
    expect(v.getVirtualItems()[0]).toMatchObject({ index: 140 });
    expect(el.scrollTop).toBe(100 * 32 - 320);
    // Away from the end, the rows are those at the element's position.
    el.scrollTo({ top: 1600 });
    v.setOptions({ ...v.options, count: 200 });
    expect(v.getVirtualItems()[0]).toMatchObject({ index: 50 });
  });

  it("drawing rows around the position, draws them again when it scrolls, also when the element reports no move", () => {
    let changes = 0;
    const { v, el } = attached({ onChange: () => changes++ });
    v.redrawOnScroll = true;
    // A scaled element already at its end: the move changes nothing it would report.
    el.scrollTo = () => {};
    const before = changes;
    v.scrollToIndex(999, { align: "end" });
    expect(changes).toBe(before + 1);
    expect(v.scrollOffset).toBeGreaterThan(0);
  });

  it("forgets measured heights for a new list and for rows cut off", () => {
    const { v } = attached();
    const options = v.options;
    v.measureElement(row(1, 96));
    v.setOptions({ ...options, count: 1 });
    v.setOptions({ ...options, count: 1000 });
    expect(v.getTotalSize()).toBe(1000 * 32);
    v.measureElement(row(1, 96));
    v.setOptions({ ...options, getItemKey: (i) => i + 5 });
    expect(v.getTotalSize()).toBe(1000 * 32);
  });

  it("lets go of its element while disabled, and starts again at the initial offset", () => {
    let initial = 640;
    const { v, el } = attached({ initialOffset: () => initial });
    expect(el.scrollTop).toBe(640);
    v.setOptions({ ...v.options, enabled: false });
    v.attach();
    expect([v.getVirtualItems(), v.getTotalSize(), v.scrollElement]).toEqual([[], 0, null]);
    initial = 96;
    v.setOptions({ ...v.options, enabled: true });
    v.attach();
    expect(el.scrollTop).toBe(96);
    expect(v.getVirtualItems()[0].index).toBe(3);
  });
});
