// Lets stores and controllers that live outside the log table ask it (or the search result list) to act.
// Each operation does nothing while its slot is empty.

export interface TableController {
  clearSelection(): void;
  resetVisibleRows(): void;
  loadVisiblePages(): void;
  handleTabSwitch(tabId: string, totalCount: number, scrollPosition: number): void;
  handleTotalCountChange(oldCount: number, newCount: number): void;
  /**
   * Fetches what the table will show once the view has grown to `newCount`, before that total is
   * set, so that a table following the end shows the new rows at once; resolves when done.
   */
  prepareGrowth?(oldCount: number, newCount: number): Promise<void>;
  refreshPinnedColumnFields(fields: string[]): void;
  scrollToBottom(): void;
}

export type SearchScroller = () => void;

let tableController: TableController | null = null;
let searchScroller: SearchScroller | null = null;

/** Returns a function that empties the slot only while it still holds this controller. */
export function registerTableController(controller: TableController): () => void {
  tableController = controller;
  return () => {
    if (tableController === controller) tableController = null;
  };
}

export function registerSearchScroller(callback: SearchScroller | null | undefined): void {
  searchScroller = callback ?? null;
}

export function clearTableSelection(): void {
  tableController?.clearSelection();
}

export function reloadTable(): void {
  if (!tableController) return;
  tableController.resetVisibleRows();
  tableController.loadVisiblePages();
}

export function switchTableTab(tabId: string, totalCount: number, scrollPosition: number): void {
  if (!tableController) return;
  tableController.handleTabSwitch(tabId, totalCount, scrollPosition);
  tableController.loadVisiblePages();
}

export function notifyTotalCountChange(oldCount: number, newCount: number): void {
  if (!tableController) return;
  tableController.handleTotalCountChange(oldCount, newCount);
  // The table re-measures after the new count is in the store; load and follow on the next frame.
  requestAnimationFrame(() => {
    tableController?.loadVisiblePages();
    tableController?.scrollToBottom();
  });
}

/** Lets the table fetch what a grown view will show before the new total is set; resolves at once without a table. */
export function prepareTableGrowth(oldCount: number, newCount: number): Promise<void> {
  return tableController?.prepareGrowth?.(oldCount, newCount) ?? Promise.resolve();
}

export function refreshPinnedColumns(fields: string[]): void {
  tableController?.refreshPinnedColumnFields(fields);
}

export function scrollTableToBottom(): void {
  tableController?.scrollToBottom();
}

export function scrollToActiveMatch(): void {
  searchScroller?.();
}

/** The bridge as one object, for callers that prefer `viewBridge.reloadTable()`. */
export const viewBridge = {
  registerTableController,
  registerSearchScroller,
  clearTableSelection,
  reloadTable,
  switchTableTab,
  notifyTotalCountChange,
  prepareTableGrowth,
  refreshPinnedColumns,
  scrollTableToBottom,
  scrollToActiveMatch,
};
