// The sidebar's width, one for the whole page, kept in local storage as decimal text.
export const SIDEBAR_WIDTH_KEY = "sidebar-width";
export const DEFAULT_SIDEBAR_WIDTH = 208;
export const MIN_SIDEBAR_WIDTH = 150;
export const MAX_SIDEBAR_WIDTH = 500;

/** The stored width as read (not clamped); the default when missing, empty or not a number. */
export function readSidebarWidth(): number {
  let text: string | null = null;
  try {
    text = localStorage.getItem(SIDEBAR_WIDTH_KEY);
  } catch {
    return DEFAULT_SIDEBAR_WIDTH;
  }
  if (text === null || text.trim() === "") return DEFAULT_SIDEBAR_WIDTH;
  const width = Number(text);
  return Number.isFinite(width) ? width : DEFAULT_SIDEBAR_WIDTH;
}

export function storeSidebarWidth(width: number): void {
  try {
    localStorage.setItem(SIDEBAR_WIDTH_KEY, String(width));
  } catch {
    // Without storage the width simply lasts until the page closes.
  }
}

export function clampSidebarWidth(width: number): number {
  return Math.min(MAX_SIDEBAR_WIDTH, Math.max(MIN_SIDEBAR_WIDTH, width));
}
