// Escape belongs to the topmost thing that is open. Panels that close on Escape (the details
// panel) ask `isEscapeClaimed` first, so closing a dialog or a menu never closes them too.

let openLayers = 0;

/** Marks a popup as open until the returned function is called (used by `useOutsideClick`). */
export function openEscapeLayer(): () => void {
  openLayers += 1;
  let closed = false;
  return () => {
    if (closed) return;
    closed = true;
    openLayers -= 1;
  };
}

// Base UI marks its open popups (dialog, popover, menu) with `data-open`.
const LAYER_SELECTOR = "[role='dialog'][data-open], [role='alertdialog'][data-open], [role='menu'][data-open]";

/**
 * True when an Escape key press is (or will be) handled by a dialog, a menu or another open popup:
 * it was already handled (default prevented), it comes from inside one, or one is open in the page.
 */
export function isEscapeClaimed(event: KeyboardEvent): boolean {
  if (event.defaultPrevented) return true;
  if (openLayers > 0) return true;
  const target = event.target;
  if (target instanceof Element && target.closest(LAYER_SELECTOR)) return true;
  return document.querySelector(LAYER_SELECTOR) !== null;
}
