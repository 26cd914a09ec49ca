import { useEffect, useRef, type RefObject } from "react";
import { openEscapeLayer } from "./escapeLayers";

/**
 * While `enabled`, calls `onOutside` when `eventName` fires on the document with a target outside
 * `ref`'s element (nothing while no element is referenced). An enabled popup also counts as open
 * for Escape, so the details panel leaves that key to it.
 */
export function useOutsideClick(
  ref: RefObject<Element | null>,
  enabled: boolean,
  onOutside: (event: Event) => void,
  eventName: string = "pointerdown",
): void {
  const callback = useRef(onOutside);
  callback.current = onOutside;
  useEffect(() => {
    if (!enabled) return;
    const closeLayer = openEscapeLayer();
    const listener = (event: Event) => {
      const element = ref.current;
      if (!element) return;
      const target = event.target;
      if (target instanceof Node && element.contains(target)) return;
      callback.current(event);
    };
    document.addEventListener(eventName, listener);
    return () => {
      document.removeEventListener(eventName, listener);
      closeLayer();
    };
  }, [ref, enabled, eventName]);
}
