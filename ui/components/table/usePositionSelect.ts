import { useRef } from "react";

/** Beyond this many positions the callbacks are made afresh, so a long scroll does not keep them all. */
const MAX_CALLBACKS = 2000;

/**
 * One callback per row position that calls `onSelect` with the row's sequence number and that
 * position. The callbacks stay the same across renders, so memoised rows do not re-render, and
 * always call the latest `onSelect`.
 */
export function usePositionSelect(onSelect: (seq: number, index: number) => void): (index: number) => (seq: number) => void {
  const selectRef = useRef(onSelect);
  selectRef.current = onSelect;
  const callbacks = useRef(new Map<number, (seq: number) => void>());
  return (index) => {
    let fn = callbacks.current.get(index);
    if (!fn) {
      if (callbacks.current.size > MAX_CALLBACKS) callbacks.current.clear();
      fn = (seq: number) => selectRef.current(seq, index);
      callbacks.current.set(index, fn);
    }
    return fn;
  };
}
