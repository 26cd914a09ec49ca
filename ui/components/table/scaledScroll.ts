// Scaled scrolling for lists taller than a layout can be. WebKit clamps a box's height at
// 33,554,432 px (about a million rows of 32 px), so rows past that could never be scrolled to.
// Beyond MAX_SPACER_HEIGHT the block that gives the scroll element its range stays at that height,
// and a scroll position stands for the same fraction of the rows' full height ("virtual" offsets,
// the ones the virtualiser works in) instead of the same number of pixels.

/**
 * A quarter of the engine's limit: the height is in CSS pixels, and at a page zoom of up to 400%
 * its layout height still fits. It is also below the smaller limits of other engines (about 17.9 M
 * in Gecko). Up to 8 M rows, one pixel of the scrollbar is less than one row.
 */
export const MAX_SPACER_HEIGHT = 8_000_000;

export interface ScrollExtent {
  /** What the scroll element shows above the rows (a sticky column header). */
  margin: number;
  /** The rows' full height. */
  rowsHeight: number;
  viewportHeight: number;
}

export const isScaled = (rowsHeight: number): boolean => rowsHeight > MAX_SPACER_HEIGHT;

/** The height of the block that holds the rows. */
export const spacerHeight = (rowsHeight: number): number => Math.min(rowsHeight, MAX_SPACER_HEIGHT);

/** The furthest virtual offset: the last row's bottom at the viewport's bottom. */
export const virtualMax = (e: ScrollExtent): number => Math.max(0, e.margin + e.rowsHeight - e.viewportHeight);

/** The furthest scroll position the element allows. */
export const physicalMax = (e: ScrollExtent): number =>
  Math.max(0, e.margin + spacerHeight(e.rowsHeight) - e.viewportHeight);

/** The virtual offset that a scroll position of the element stands for. */
export function toVirtualOffset(physical: number, e: ScrollExtent): number {
  if (!isScaled(e.rowsHeight)) return physical;
  const max = physicalMax(e);
  if (physical <= 0 || max === 0) return 0;
  if (physical >= max) return virtualMax(e);
  return (physical / max) * virtualMax(e);
}

/** The scroll position that shows a virtual offset. */
export function toPhysicalOffset(virtual: number, e: ScrollExtent): number {
  if (!isScaled(e.rowsHeight)) return virtual;
  const max = virtualMax(e);
  if (virtual <= 0 || max === 0) return 0;
  if (virtual >= max) return physicalMax(e);
  return (virtual / max) * physicalMax(e);
}

/**
 * Stands in for a scroll element whose rows are scaled, towards the virtualiser: it reads and
 * writes virtual offsets and reports the rows' full height as the element's scroll height.
 *
 * A scroll position is a whole (or device) pixel, and one pixel is many virtual ones, so the exact
 * virtual offset last read or written is kept with its position: while the element stays within a
 * pixel of it, that offset is reported. A row scrolled to lands where it was asked to, and rows
 * appended (which change the scale) do not move the rows on screen.
 */
export class ScaledScrollElement {
  #last: { physical: number; virtual: number } | null = null;

  constructor(
    readonly element: HTMLElement,
    private readonly extent: () => ScrollExtent,
  ) {}

  get clientHeight(): number {
    return this.element.clientHeight;
  }

  get scrollHeight(): number {
    const e = this.extent();
    return e.margin + e.rowsHeight;
  }

  get scrollTop(): number {
    return this.offset();
  }

  /** The element's position as a virtual offset. */
  offset(): number {
    const physical = this.element.scrollTop;
    const last = this.#last;
    if (last !== null && Math.abs(physical - last.physical) < 1) return last.virtual;
    const virtual = toVirtualOffset(physical, this.extent());
    this.#last = { physical, virtual };
    return virtual;
  }

  /** Where the element is when it shows `virtual`. */
  physicalFor(virtual: number): number {
    const last = this.#last;
    return last !== null && last.virtual === virtual ? last.physical : toPhysicalOffset(virtual, this.extent());
  }

  scrollTo(options: ScrollToOptions): void {
    if (options.top === undefined) return;
    const el = this.element;
    const e = this.extent();
    const virtual = Math.min(Math.max(options.top, 0), virtualMax(e));
    const physical = toPhysicalOffset(virtual, e);
    const before = el.scrollTop;
    // Set first: a scroll handler may read the element before the write returns.
    this.#last = { physical, virtual };
    if (typeof el.scrollTo === "function") el.scrollTo({ top: physical, behavior: options.behavior });
    else el.scrollTop = physical;
    const now = el.scrollTop;
    // Kept unless the element did not get there (a smooth scroll under way, a clamped write).
    this.#last = Math.abs(now - physical) < 1 ? { physical: now, virtual } : null;
    // A move within the pixel the element is on scrolls nothing and reports nothing; the reader
    // still has to learn the new offset.
    if (now === before) queueMicrotask(() => el.dispatchEvent(new Event("scroll")));
  }

  /** After the scale changed: moves the element to where the offset it showed now is. */
  keepOffset(): void {
    const last = this.#last;
    const el = this.element;
    if (last === null || Math.abs(el.scrollTop - last.physical) >= 1) return;
    const e = this.extent();
    const virtual = Math.min(last.virtual, virtualMax(e));
    const physical = toPhysicalOffset(virtual, e);
    if (Math.abs(physical - el.scrollTop) >= 1) el.scrollTop = physical;
    this.#last = { physical: el.scrollTop, virtual };
  }

  addEventListener(...args: Parameters<HTMLElement["addEventListener"]>): void {
    this.element.addEventListener(...args);
  }

  removeEventListener(...args: Parameters<HTMLElement["removeEventListener"]>): void {
    this.element.removeEventListener(...args);
  }
}
