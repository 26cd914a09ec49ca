// The virtualiser of the table and the search result list: it draws the rows in and near the
// viewport of a scroll element and places them by offset. Rows are one line high unless measured
// otherwise (RowSizes), so a list of millions of rows, a growing one or one attached again, costs
// what its drawn rows cost and nothing per row.
import { useLayoutEffect, useReducer, useState } from "react";
import { RowSizes } from "./rowSizes";

export interface RowItem {
  key: number;
  index: number;
  /** The row's top in the scroll element's content, below the scroll margin. */
  start: number;
  size: number;
  end: number;
}

/** What the virtualiser reads from and writes to its scroll element. */
export interface ScrollTarget {
  readonly scrollTop: number;
  readonly scrollHeight: number;
  readonly clientHeight: number;
  scrollTo(options: ScrollToOptions): void;
  addEventListener(type: "scroll", listener: () => void, options?: AddEventListenerOptions): void;
  removeEventListener(type: "scroll", listener: () => void): void;
  /** A stand-in's real element, whose size is watched. */
  readonly element?: Element;
}

export interface RowVirtualizerOptions {
  count: number;
  rowHeight: number;
  /** Rows drawn beyond each edge of the viewport. */
  overscan: number;
  /** What the scroll element shows above the rows. */
  scrollMargin?: number;
  /** The React key of a row; a new function is a new list, whose rows' measured heights go. */
  getItemKey?: (index: number) => number;
  /** A disabled virtualiser lets go of its element and draws nothing. */
  enabled?: boolean;
  /** The offset an element attached is scrolled to. */
  initialOffset?: () => number;
  /**
   * While the element was at the end when last seen, the rows drawn are the last ones: a list
   * that follows its end draws the rows it is about to scroll to in the render that adds them.
   */
  pinToEnd?: boolean;
  getScrollElement: () => ScrollTarget | null;
  /** The drawn rows changed. */
  onChange?: (instance: RowVirtualizer) => void;
}

type Align = "auto" | "start" | "end";

const defaultKey = (index: number) => index;

// Test environments may have no scrollTo; the element then stays where it is.
function scrollElementTo(el: ScrollTarget, top: number): void {
  if (typeof el.scrollTo === "function") el.scrollTo({ top });
}
// Frames in which a row scrolled to is scrolled to again, while the rows around it are measured.
const SETTLE_FRAMES = 3;

export class RowVirtualizer {
  options: RowVirtualizerOptions;
  scrollElement: ScrollTarget | null = null;
  /** The element's last offset; null reads the initial offset next. */
  scrollOffset: number | null = null;
  /** Whether a row above the viewport measured at another height moves the viewport with it. */
  adjustOnResize = true;
  /** Whether every scroll redraws, not only one that changes the rows drawn. */
  redrawOnScroll = false;

  readonly #sizes: RowSizes;
  #viewport = 0;
  #detach: (() => void) | null = null;
  #drawn = "";
  #rows: ResizeObserver | null = null;
  #observed = new Set<Element>();
  #settle: { index: number; align: Align; frames: number } | null = null;
  #settleFrameId: number | null = null;
  #written: number | null = null;
  /** Whether the element was at the end of the rows when it last moved. */
  #atEnd = false;

  constructor(options: RowVirtualizerOptions) {
    this.options = options;
    this.#sizes = new RowSizes(options.rowHeight);
  }

  setOptions(options: RowVirtualizerOptions): void {
    const prev = this.options;
    this.options = options;
    if (options.enabled === false || (options.getItemKey ?? defaultKey) !== (prev.getItemKey ?? defaultKey)) {
      this.#sizes.clear();
    } else if (options.count < prev.count) {
      this.#sizes.truncate(options.count);
    }
  }

  /** Called after every render: attaches to the element the options name now. */
  attach(): void {
    if (this.options.enabled === false) {
      this.detach();
      this.scrollOffset = null;
      return;
    }
    const el = this.options.getScrollElement();
    if (el === this.scrollElement) return;
    this.detach();
    this.scrollElement = el;
    if (el === null) return;
    const onScroll = () => {
      const offset = el.scrollTop;
      // The user scrolling ends the settling of a row scrolled to; the element reporting a move
      // the virtualiser made does not.
      const own = this.#written !== null && Math.abs(offset - this.#written) < 1;
      this.#written = null;
      if (!own) this.#settle = null;
      this.scrollOffset = offset;
      this.#atEnd = this.#isEnd(offset);
      this.#notify();
    };
    el.addEventListener("scroll", onScroll, { passive: true });
    const real = el.element ?? (el as unknown as Element);
    this.#viewport = el.clientHeight;
    let resize: ResizeObserver | null = null;
    if (typeof ResizeObserver !== "undefined") {
      resize = new ResizeObserver(() => {
        this.#viewport = el.clientHeight;
        this.#notify();
      });
      resize.observe(real);
    }
    this.#detach = () => {
      el.removeEventListener("scroll", onScroll);
      resize?.disconnect();
    };
    // A new element starts where the list was.
    scrollElementTo(el, this.getScrollOffset());
    this.#notify();
  }

  detach(): void {
    this.#detach?.();
    this.#detach = null;
    this.scrollElement = null;
    this.#settle = null;
  }

  /** Lets go of the element and the rows: the virtualiser is not used again. */
  dispose(): void {
    this.detach();
    this.#rows?.disconnect();
    this.#rows = null;
    this.#observed.clear();
  }

  getScrollOffset(): number {
    this.scrollOffset ??= this.options.initialOffset?.() ?? 0;
    return this.scrollOffset;
  }

  getTotalSize(): number {
    return this.options.enabled === false ? 0 : this.#sizes.total(this.options.count);
  }

  getVirtualItems(): RowItem[] {
    const range = this.#range();
    if (range === null) return [];
    const { count, overscan, getItemKey = defaultKey, scrollMargin = 0 } = this.options;
    const first = Math.max(range.first - overscan, 0);
    const last = Math.min(range.last + overscan, count - 1);
    const items: RowItem[] = [];
    let start = this.#sizes.start(first) + scrollMargin;
    for (let index = first; index <= last; index++) {
      const size = this.#sizes.sizeOf(index);
      items.push({ key: getItemKey(index), index, start, size, end: start + size });
      start += size;
    }
    return items;
  }

  /** Scrolls a row into view; the rows around it measured meanwhile do not push it out again. */
  scrollToIndex(index: number, { align = "auto" }: { align?: Align } = {}): void {
    const { count } = this.options;
    if (count <= 0 || this.scrollElement === null) return;
    index = Math.max(0, Math.min(index, count - 1));
    const target = this.#offsetFor(index, align);
    if (target === null) return;
    this.#write(target.offset);
    this.#settle = { index, align: target.align, frames: SETTLE_FRAMES };
    this.#settleFrameId ??= requestAnimationFrame(this.#settleFrame);
  }

  /** The ref of a drawn row (with its index in data-index): measured now and whenever it resizes. */
  measureElement = (node: Element | null): void => {
    if (node === null) return;
    this.#observe(node);
    this.#resize(node, (node as HTMLElement).offsetHeight, true);
  };

  #observe(node: Element): void {
    if (typeof ResizeObserver === "undefined" || this.#observed.has(node)) return;
    this.#rows ??= new ResizeObserver((entries) => {
      for (const entry of entries) {
        const row = entry.target;
        if (!row.isConnected) {
          this.#rows?.unobserve(row);
          this.#observed.delete(row);
          continue;
        }
        const box = entry.borderBoxSize?.[0];
        this.#resize(row, box ? Math.round(box.blockSize) : (row as HTMLElement).offsetHeight, false);
      }
    });
    // Rows drawn and gone are let go of once they number a few screens' worth.
    if (this.#observed.size > 500) {
      for (const seen of this.#observed) {
        if (!seen.isConnected) {
          this.#rows.unobserve(seen);
          this.#observed.delete(seen);
        }
      }
    }
    this.#observed.add(node);
    this.#rows.observe(node, { box: "border-box" });
  }

  #resize(node: Element, size: number, first: boolean): void {
    const index = Number(node.getAttribute("data-index"));
    if (!Number.isInteger(index) || index < 0 || index >= this.options.count) return;
    const old = this.#sizes.sizeOf(index);
    if (size === old) return;
    const start = this.#sizes.start(index) + (this.options.scrollMargin ?? 0);
    this.#sizes.set(index, size);
    // A row above the viewport that grows or shrinks would move the rows shown; the viewport moves
    // with it. A row already measured moves it only when it is wholly above: one reaching into
    // the viewport grows below its top.
    const offset = this.getScrollOffset();
    if (this.adjustOnResize && this.scrollElement !== null && (first ? start < offset : start + old <= offset)) {
      this.#write(offset + size - old);
    }
    this.#drawn = "";
    this.#notify();
  }

  #write(offset: number): void {
    const el = this.scrollElement;
    if (el === null) return;
    this.scrollOffset = offset;
    this.#written = offset;
    this.#atEnd = this.#isEnd(offset);
    scrollElementTo(el, offset);
    // Rows drawn around the position are drawn again at once: the element may report no move (a
    // scaled one already at its end), and a move reported later would show a frame without them.
    if (this.redrawOnScroll) this.#notify();
  }

  #settleFrame = (): void => {
    this.#settleFrameId = null;
    const settle = this.#settle;
    if (settle === null || this.scrollElement === null) return;
    if (settle.index < this.options.count) {
      const target = this.#offsetFor(settle.index, settle.align, false);
      if (target !== null && Math.abs(target.offset - this.getScrollOffset()) >= 1) this.#write(target.offset);
    }
    this.#settle = settle.frames > 1 ? { ...settle, frames: settle.frames - 1 } : null;
    if (this.#settle !== null) this.#settleFrameId = requestAnimationFrame(this.#settleFrame);
  };

  /** Where the element goes to show the row; "auto" leaves a row in view where it is. */
  #offsetFor(index: number, align: Align, resolve = true): { offset: number; align: Align } | null {
    const el = this.scrollElement;
    if (el === null) return null;
    const size = this.#viewport;
    const offset = this.getScrollOffset();
    const start = this.#sizes.start(index) + (this.options.scrollMargin ?? 0);
    const rowSize = this.#sizes.sizeOf(index);
    const end = start + rowSize;
    if (align === "auto" && resolve) {
      const larger = size > 0 && rowSize > size;
      if (larger && start <= offset && end >= offset + size) return { offset, align };
      if (end >= offset + size) align = larger ? "start" : "end";
      else if (start <= offset) align = "start";
      else return { offset, align };
    }
    if (align === "auto") return { offset, align };
    const max = Math.max(el.scrollHeight - el.clientHeight, 0);
    if (align === "end" && index === this.options.count - 1) return { offset: max, align };
    const to = align === "end" ? end - size : start;
    return { offset: Math.max(Math.min(max, to), 0), align };
  }

  /** The offset that shows the last rows. */
  #endOffset(): number {
    return Math.max(this.#sizes.total(this.options.count) + (this.options.scrollMargin ?? 0) - this.#viewport, 0);
  }

  #isEnd(offset: number): boolean {
    return offset >= this.#endOffset() - 1;
  }

  /** The rows in the viewport, without the overscan. */
  #range(): { first: number; last: number } | null {
    const { count, scrollMargin = 0 } = this.options;
    const size = this.#viewport;
    if (this.options.enabled === false || count <= 0 || size <= 0) return null;
    const end = this.#endOffset();
    const offset = this.options.pinToEnd && this.#atEnd ? end : Math.min(this.getScrollOffset(), end);
    const top = offset - scrollMargin;
    const first = this.#sizes.indexAt(top, count);
    let last = this.#sizes.indexAt(top + size, count);
    if (last > first && this.#sizes.start(last) >= top + size) last--;
    return { first, last };
  }

  #notify(): void {
    const range = this.#range();
    const drawn = range === null ? "" : `${range.first}:${range.last}:${this.options.count}`;
    if (drawn === this.#drawn && !this.redrawOnScroll) return;
    this.#drawn = drawn;
    this.options.onChange?.(this);
  }
}

/** A RowVirtualizer whose changes render the component again. */
export function useRowVirtualizer(options: RowVirtualizerOptions): RowVirtualizer {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const [virtualizer] = useState(() => new RowVirtualizer(options));
  virtualizer.setOptions({
    ...options,
    onChange: (instance) => {
      rerender();
      options.onChange?.(instance);
    },
  });
  useLayoutEffect(() => virtualizer.attach());
  useLayoutEffect(() => () => virtualizer.dispose(), [virtualizer]);
  return virtualizer;
}
