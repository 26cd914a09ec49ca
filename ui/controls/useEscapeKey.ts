import { useEffect, useRef } from "react";
import { isEscapeClaimed } from "./escapeLayers";

/**
 * Calls `onEscape` for an Escape key press anywhere in the page while `enabled`, unless a dialog,
 * a menu or another open popup takes that press (see `isEscapeClaimed`).
 */
export function useEscapeKey(enabled: boolean, onEscape: () => void): void {
  const callback = useRef(onEscape);
  callback.current = onEscape;
  useEffect(() => {
    if (!enabled) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || isEscapeClaimed(event)) return;
      callback.current();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [enabled]);
}
