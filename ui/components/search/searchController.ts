// Runs the active tab's query against the back end and turns the search channel's messages into the
// search state of logViewStore. One controller for the page: module state, no React.
import { cancelSearch, searchEntries } from "@/bridge/commands";
import { createChannel } from "@/bridge/shell";
import type { SearchMessage } from "@/bridge/types";
import { clearTableSelection, scrollToActiveMatch } from "@/bridge/viewBridge";
import { parseQuery } from "@/query/parseQuery";
import { serializeQuery } from "@/query/serializeQuery";
import { useLogViewStore } from "@/stores/logViewStore";
import { useTabsStore, type TabRecord } from "@/stores/tabsStore";
import { fetchSearchRows } from "./searchRowFetcher";

export const SEARCH_DELAY_MS = 300;

/** Batches that arrive within this long of the last one shown are shown together. */
export const BATCH_WINDOW_MS = 50;

/** Matches whose rows are fetched as their batches arrive; the result list fetches the rest it shows. */
export const EAGER_ROW_LIMIT = 2000;

interface RunningSearch {
  generation: number;
  queuedSeqs: number[];
  /** Null while nothing is queued. */
  queuedLinesScanned: number | null;
  window: ReturnType<typeof setTimeout> | null;
  eagerRows: number;
  sawMatch: boolean;
}

let running: RunningSearch | null = null;

export type QueryParseResult = ReturnType<typeof parseQuery>;

let pendingSearch: ReturnType<typeof setTimeout> | null = null;

// Advanced by every start and every clear. A start that is still waiting for cancel_search gives up
// when this has moved on, so an emptied query or a newer search is not overtaken by an older start.
let startTicket = 0;

function isBlank(text: string): boolean {
  return text.trim() === "";
}

export function cancelPendingSearch(): void {
  if (pendingSearch !== null) {
    clearTimeout(pendingSearch);
    pendingSearch = null;
  }
}

/**
 * Cancels the running search and clears what is shown of it; a failed cancel is ignored. Gives back
 * false, clearing nothing, when a newer start or clear has taken over while the cancel was answered.
 */
async function clearShownSearch(): Promise<boolean> {
  const ticket = ++startTicket;
  clearTableSelection();
  try {
    await cancelSearch();
  } catch {
    // Whatever the back end still sends belongs to an older generation and is dropped.
  }
  if (ticket !== startTicket) return false;
  useLogViewStore.getState().clearSearch();
  return true;
}

/** Called on every edit: an empty query clears at once, a valid one runs once the typing pauses. */
export function scheduleSearch(text: string, delay: number = SEARCH_DELAY_MS): void {
  cancelPendingSearch();
  if (isBlank(text)) {
    startTicket++;
    clearTableSelection();
    cancelSearch().catch(() => {
      // Nothing to show for it: the search state is cleared below either way.
    });
    useLogViewStore.getState().clearSearch();
    return;
  }
  const parsed = parseQuery(text);
  // An invalid query leaves the search on screen as it is; the editor shows the error.
  if (!parsed.ok) return;
  pendingSearch = setTimeout(() => {
    pendingSearch = null;
    startSearch(text, parsed).catch(() => {
      // A search started by typing keeps the state as far as it got.
    });
  }, delay);
}

/** Cancels the running search, then runs this one; resolves when the back end's search has ended. */
export async function startSearch(text: string, parsed: QueryParseResult): Promise<void> {
  if (!parsed.ok) return;
  cancelPendingSearch();
  clearTableSelection();
  const ticket = ++startTicket;
  await cancelSearch();
  if (ticket !== startTicket) return;

  const store = useLogViewStore.getState();
  store.clearSearch();
  store.setSearchQuery(text);
  store.setSearchStatus("scanning");
  const generation = useLogViewStore.getState().searchGeneration;

  if (running?.window != null) clearTimeout(running.window);
  const run: RunningSearch = {
    generation,
    queuedSeqs: [],
    queuedLinesScanned: null,
    window: null,
    eagerRows: 0,
    sawMatch: false,
  };
  running = run;
  const channel = createChannel<SearchMessage>();
  channel.onmessage = (message) => handleSearchMessage(message, run);
  await searchEntries(serializeQuery(parsed.ast), channel);
}

function isCurrent(generation: number): boolean {
  return useLogViewStore.getState().searchGeneration === generation;
}

function handleSearchMessage(message: SearchMessage, run: RunningSearch): void {
  if (!isCurrent(run.generation)) return;
  switch (message.type) {
    case "batch": {
      // The back end also reports progress while nothing matches: such a batch has no numbers.
      const seqs = message.seqs ?? [];
      const first = seqs.length > 0 && !run.sawMatch;
      if (seqs.length > 0) {
        run.sawMatch = true;
        if (run.eagerRows < EAGER_ROW_LIMIT) {
          run.eagerRows += seqs.length;
          void fetchBatchRows(seqs, run.generation, first);
        }
      }
      queueBatch(run, seqs, message.linesScanned, first);
      break;
    }
    case "complete":
      flushBatches(run);
      useLogViewStore.getState().setSearchStatus("done", message.totalMatches, message.linesScanned);
      break;
    case "cancelled":
      flushBatches(run);
      useLogViewStore.getState().setSearchStatus("cancelled");
      break;
    case "error":
      flushBatches(run);
      useLogViewStore.getState().setSearchError(message.message);
      break;
  }
}

// A batch is shown at once unless one was shown less than a window ago; then it waits for the
// window's end with the others, so a frequent word costs one store update per window, not per batch.
// The first match is always shown at once.
function queueBatch(run: RunningSearch, seqs: number[], linesScanned: number, showNow: boolean): void {
  for (const seq of seqs) run.queuedSeqs.push(seq);
  run.queuedLinesScanned = linesScanned;
  if (run.window === null || showNow) {
    flushBatches(run);
    if (run.window === null) openWindow(run);
  }
}

function openWindow(run: RunningSearch): void {
  run.window = setTimeout(() => {
    run.window = null;
    if (run.queuedLinesScanned === null) return;
    flushBatches(run);
    openWindow(run);
  }, BATCH_WINDOW_MS);
}

function flushBatches(run: RunningSearch): void {
  const linesScanned = run.queuedLinesScanned;
  if (linesScanned === null) return;
  const seqs = run.queuedSeqs;
  run.queuedSeqs = [];
  run.queuedLinesScanned = null;
  if (!isCurrent(run.generation)) return;
  useLogViewStore.getState().appendSearchBatch(seqs, linesScanned);
}

/** Later batches do not wait for this; answers may come in any order, each only adds rows. */
async function fetchBatchRows(seqs: number[], generation: number, showFirstMatch: boolean): Promise<void> {
  await fetchSearchRows(seqs, generation);
  if (showFirstMatch && isCurrent(generation)) scrollToActiveMatch();
}

/**
 * Re-applies a tab's stored query without the typing delay. A stored query that does not parse
 * clears the search shown before (likely another tab's) and gives back the parse message.
 */
export async function restoreTabSearch(tab: TabRecord): Promise<string | undefined> {
  cancelPendingSearch();
  const text = tab.searchQuery ?? "";
  if (isBlank(text)) {
    await clearShownSearch();
    return undefined;
  }
  const parsed = parseQuery(text);
  if (!parsed.ok) {
    if (await clearShownSearch()) useLogViewStore.getState().setSearchQuery(text);
    return parsed.error;
  }
  try {
    await startSearch(text, parsed);
    scrollToActiveMatch();
  } catch (error) {
    console.error("Failed to run the tab's search", error);
  }
  return undefined;
}

export async function restoreActiveTabSearch(): Promise<void> {
  const { tabs, activeTabId } = useTabsStore.getState();
  const tab = tabs.find((t) => t.id === activeTabId);
  if (tab) await restoreTabSearch(tab);
}

/** The message to show under the editor, or null when the text is empty or parses. */
export function queryError(text: string): string | null {
  if (isBlank(text)) return null;
  const parsed = parseQuery(text);
  return parsed.ok ? null : parsed.error;
}

function activateMatch(index: number): void {
  useLogViewStore.getState().setSearchActiveIndex(index);
  scrollToActiveMatch();
}

/** Moves to the following match, from the last back to the first; counts the matches so far. */
export function nextMatch(): void {
  const { searchResultSeqs, searchActiveIndex } = useLogViewStore.getState();
  const n = searchResultSeqs.length;
  if (n === 0) return;
  activateMatch(searchActiveIndex >= n - 1 ? 0 : searchActiveIndex + 1);
}

/** Moves to the preceding match, from the first round to the last; an index past the end goes to the last. */
export function previousMatch(): void {
  const { searchResultSeqs, searchActiveIndex } = useLogViewStore.getState();
  const n = searchResultSeqs.length;
  if (n === 0) return;
  activateMatch(searchActiveIndex <= 0 || searchActiveIndex > n ? n - 1 : searchActiveIndex - 1);
}
