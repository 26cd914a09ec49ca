import { useCallback, type MouseEvent as ReactMouseEvent } from "react";
import { startWindowDrag } from "@/bridge/shell";

// Pressing a control must operate it, not move the window. Labels and checkboxes are included so
// that toggling a source or a level in the sidebar never turns into a drag.
export const NO_DRAG_SELECTOR = "button, input, a, select, textarea, label, [role='checkbox'], [role='dialog']";

/** Whether a primary-button press on `target` should start a native window drag. */
export function startsWindowDrag(button: number, target: EventTarget | null): boolean {
  if (button !== 0) return false;
  if (target instanceof Element && target.closest(NO_DRAG_SELECTOR)) return false;
  return true;
}

// Drag zones nest (the Sources panel's header inside the sidebar), so one press reaches several
// handlers; the first one that starts a drag claims the press for all of them.
const claimedPresses = new WeakSet<Event>();

/** Gives an `onMouseDown` handler that moves the window from a press on an empty part of a drag zone. */
export function useWindowDrag(): { onMouseDown: (event: ReactMouseEvent) => void } {
  const onMouseDown = useCallback((event: ReactMouseEvent) => {
    if (claimedPresses.has(event.nativeEvent)) return;
    if (!startsWindowDrag(event.button, event.target)) return;
    claimedPresses.add(event.nativeEvent);
    startWindowDrag().catch((error: unknown) => console.error("Failed to start window drag", error));
  }, []);
  return { onMouseDown };
}
