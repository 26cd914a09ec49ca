// The virtualiser of a list that may be taller than a layout can be (see scaledScroll.ts). Up to
// that height it is the plain virtualiser on the scroll element; beyond it the virtualiser is
// given a ScaledScrollElement instead, and the rows are drawn around the element's position.
import { useEffect, useLayoutEffect, useRef } from "react";
import {
  useRowVirtualizer,
  type RowItem,
  type RowVirtualizer,
  type RowVirtualizerOptions,
  type ScrollTarget,
} from "./rowVirtualizer";
import { isScaled, ScaledScrollElement, spacerHeight } from "./scaledScroll";

type Options = Omit<RowVirtualizerOptions, "getScrollElement"> & {
  /** The real scroll element. */
  getScrollElement: () => HTMLElement | null;
};

export interface ScaledVirtualizer {
  virtualizer: RowVirtualizer;
  /** The height of the block that holds the rows. */
  spacerHeight: number;
  /** Whether the block is shorter than the rows and positions are scaled. */
  scaled: boolean;
  /** A row's offset from the top of the block that holds the rows. */
  rowTop(item: RowItem): number;
  /** The real element the virtualiser is attached to, if any. */
  attachedElement(): HTMLElement | null;
  /** The scroll element's position in the rows' own (unscaled) pixels; null without an element. */
  readOffset(): number | null;
  /** Scrolls the element to a position in the rows' own pixels. */
  writeOffset(offset: number): void;
}

export function useScaledVirtualizer(options: Options): ScaledVirtualizer {
  const { getScrollElement, scrollMargin = 0 } = options;
  const state = useRef<{ virtualizer: RowVirtualizer | null; proxy: ScaledScrollElement | null }>({
    virtualizer: null,
    proxy: null,
  });

  const rowsHeight = () => state.current.virtualizer?.getTotalSize() ?? 0;
  const proxyFor = (el: HTMLElement): ScaledScrollElement => {
    if (state.current.proxy?.element !== el) {
      state.current.proxy = new ScaledScrollElement(el, () => ({
        margin: scrollMargin,
        rowsHeight: rowsHeight(),
        viewportHeight: el.clientHeight,
      }));
    }
    return state.current.proxy;
  };
  const resolve = (): ScrollTarget | null => {
    const el = getScrollElement();
    if (el === null || !isScaled(rowsHeight())) return el;
    return proxyFor(el);
  };

  const virtualizer = useRowVirtualizer({ ...options, getScrollElement: resolve });
  state.current.virtualizer = virtualizer;

  const totalSize = virtualizer.getTotalSize();
  const scaled = isScaled(totalSize);
  // Sizes measured above the viewport would move the scaled position by a fraction of a pixel; a
  // scaled list leaves its position alone instead. Its rows are drawn around the element's
  // position, so every scroll draws them again.
  virtualizer.adjustOnResize = !scaled;
  virtualizer.redrawOnScroll = scaled;

  // Rows appended or measured change the scale; the rows on screen stay where they are.
  useLayoutEffect(() => {
    const proxy = state.current.proxy;
    if (proxy !== null && (virtualizer.scrollElement as unknown) === proxy) proxy.keepOffset();
  }, [totalSize, virtualizer]);

  // In a scaled list one pixel of the element is many rows' pixels; the wheel moves by its own
  // distance in the rows' pixels instead, so a notch scrolls a few rows as it does elsewhere.
  const wheelElement = scaled ? getScrollElement() : null;
  useEffect(() => {
    if (wheelElement === null) return;
    const onWheel = (event: WheelEvent) => {
      if (event.ctrlKey || Math.abs(event.deltaY) <= Math.abs(event.deltaX)) return;
      const unit = event.deltaMode === WheelEvent.DOM_DELTA_LINE ? 16 : event.deltaMode === WheelEvent.DOM_DELTA_PAGE ? wheelElement.clientHeight : 1;
      event.preventDefault();
      const proxy = proxyFor(wheelElement);
      proxy.scrollTo({ top: proxy.offset() + event.deltaY * unit });
    };
    wheelElement.addEventListener("wheel", onWheel, { passive: false });
    return () => wheelElement.removeEventListener("wheel", onWheel);
  }, [wheelElement]);

  const attachedElement = (): HTMLElement | null => {
    const el = virtualizer.scrollElement as unknown;
    return el instanceof ScaledScrollElement ? el.element : (el as HTMLElement | null);
  };

  return {
    virtualizer,
    spacerHeight: spacerHeight(totalSize),
    scaled,
    rowTop: (item) => {
      if (!scaled) return item.start - scrollMargin;
      const el = getScrollElement();
      const offset = virtualizer.scrollOffset ?? 0;
      const physical = el === null ? offset : proxyFor(el).physicalFor(offset);
      return physical + item.start - offset - scrollMargin;
    },
    attachedElement,
    readOffset: () => {
      const el = getScrollElement();
      if (el === null) return null;
      return isScaled(rowsHeight()) ? proxyFor(el).offset() : el.scrollTop;
    },
    writeOffset: (offset) => {
      const el = getScrollElement();
      if (el === null) return;
      if (isScaled(rowsHeight())) proxyFor(el).scrollTo({ top: offset });
      else el.scrollTop = offset;
    },
  };
}
