// What the page shows of the active tab and of the current search. In memory only: a tab's lasting
// filters are its TabRecord, copied in with hydrateFromTab when the tab becomes active.
import { create } from "zustand";
import { notifyTotalCountChange } from "@/bridge/viewBridge";
import type { DisplayEntry, HistogramBucket, LogLevel } from "@/bridge/types";
import { MatchSeqs, type SeqList } from "./matchSeqs";

export const ALL_LEVELS: readonly LogLevel[] = ["Trace", "Debug", "Info", "Warn", "Error", "Fatal", "Unknown"];

export interface TimeRange {
  start: number | null;
  end: number | null;
}

export interface ViewFilters {
  levels: Set<LogLevel>;
  /** Empty: every source; only the nil id: none. */
  sourceIds: Set<string>;
}

export type SearchStatus = "idle" | "scanning" | "done" | "cancelled" | "error";

/** Rows of matches kept at once; the result list fetches an evicted row again when it shows it. */
export const SEARCH_ENTRY_LIMIT = 10_000;

// The match list the store grows in place: a search can report millions of matches, and copying the
// list for every batch would cost the square of that. Readers subscribe to its length. Cleared with
// its search, so nothing keeps the list of a closed search.
let ownedResultSeqs: MatchSeqs | null = null;

// What a search without matches (or no search) holds: nothing to give back.
const NO_MATCHES: SeqList = Object.freeze([]);

export interface LogViewState {
  totalCount: number;
  /** Whether the active tab's visible sources have levels; kept by `bridge/tabSourceTraits`. */
  hasLevel: boolean;
  filters: ViewFilters;
  timeRange: TimeRange;
  followMode: boolean;
  /** Rows of the view counted as seen: its length when the tail was left or the view last changed. */
  newLinesBase: number;
  /** totalCount − newLinesBase while not following (0 while following). */
  newLineCount: number;
  /** Raised by every change of the filters and by every change of the active view that begins. */
  viewGeneration: number;
  /** The generation of the view change under way, or null: totals reported meanwhile may be of either view. */
  openViewChange: number | null;
  searchQuery: string;
  searchResultSeqs: SeqList;
  searchEntries: Map<number, DisplayEntry>;
  searchStatus: SearchStatus;
  /** Why the search ended with "error": its query cannot run, or it could not read all it had to. */
  searchError: string | null;
  searchLinesScanned: number;
  searchTotalMatches: number;
  searchGeneration: number;
  searchActiveIndex: number;
  histogramBuckets: HistogramBucket[];
}

export interface LogViewActions {
  setTotalCount(n: number): void;
  /** Marks a change of the active view (filters, tab) as under way; returns the token that ends it. */
  beginViewChange(): number;
  /**
   * Ends the change `token` began, with the view's new length when the change was applied. Once the
   * newest change has ended, later ends of it or of older changes change nothing.
   */
  endViewChange(token: number, total?: number): void;
  hydrateFromTab(levels: Iterable<LogLevel>, sourceIds: Iterable<string>, timeRange: TimeRange): void;
  setSourceIds(ids: Iterable<string>): void;
  setLevels(levels: Iterable<LogLevel>): void;
  setTimeRange(range: TimeRange): void;
  setHasLevel(flag: boolean): void;
  setHistogramBuckets(buckets: HistogramBucket[]): void;
  setFollowMode(flag: boolean): void;
  resetNewLineCount(): void;
  setSearchQuery(query: string): void;
  setSearchStatus(status: SearchStatus, totalMatches?: number, linesScanned?: number): void;
  setSearchError(message: string): void;
  appendSearchBatch(seqs: ArrayLike<number>, linesScanned: number): void;
  cacheSearchEntries(rows: DisplayEntry[]): void;
  setSearchActiveIndex(index: number): void;
  clearSearch(): void;
}

export type LogViewStore = LogViewState & LogViewActions;

export function initialLogViewState(): LogViewState {
  return {
    totalCount: 0,
    hasLevel: true,
    filters: { levels: new Set(ALL_LEVELS), sourceIds: new Set() },
    timeRange: { start: null, end: null },
    followMode: false,
    newLinesBase: 0,
    newLineCount: 0,
    viewGeneration: 0,
    openViewChange: null,
    searchQuery: "",
    searchResultSeqs: NO_MATCHES,
    searchEntries: new Map(),
    searchStatus: "idle",
    searchError: null,
    searchLinesScanned: 0,
    searchTotalMatches: 0,
    searchGeneration: 0,
    searchActiveIndex: -1,
    histogramBuckets: [],
  };
}

export const useLogViewStore = create<LogViewStore>()((set, get) => ({
  ...initialLogViewState(),

  setTotalCount(n) {
    const old = get().totalCount;
    // The table is told first, with both counts, so it can keep its place before readers see the new total.
    notifyTotalCountChange(old, n);
    set((s) => {
      // While following, or while a total may still be the previous view's, every row counts as seen.
      if (s.followMode || s.openViewChange !== null) return { totalCount: n, newLinesBase: n, newLineCount: 0 };
      const base = Math.min(s.newLinesBase, n);
      return { totalCount: n, newLinesBase: base, newLineCount: n - base };
    });
  },

  beginViewChange() {
    const token = get().viewGeneration + 1;
    set({ viewGeneration: token, openViewChange: token });
    return token;
  },

  endViewChange(token, total) {
    const { openViewChange, totalCount } = get();
    // Ended already, or overtaken by a newer change that has ended: its total may be of a view gone by.
    if (openViewChange === null) return;
    const ended = token === openViewChange ? { openViewChange: null } : {};
    if (total === undefined) {
      set(ended);
      return;
    }
    notifyTotalCountChange(totalCount, total);
    set({ totalCount: total, newLinesBase: total, newLineCount: 0, ...ended });
  },

  hydrateFromTab(levels, sourceIds, timeRange) {
    set((s) => ({
      filters: { levels: new Set(levels), sourceIds: new Set(sourceIds) },
      timeRange: { start: timeRange.start, end: timeRange.end },
      viewGeneration: s.viewGeneration + 1,
    }));
  },

  setSourceIds(ids) {
    set((s) => ({
      filters: { levels: s.filters.levels, sourceIds: new Set(ids) },
      viewGeneration: s.viewGeneration + 1,
    }));
  },

  setLevels(levels) {
    set((s) => ({
      filters: { levels: new Set(levels), sourceIds: s.filters.sourceIds },
      viewGeneration: s.viewGeneration + 1,
    }));
  },

  setTimeRange(range) {
    set({ timeRange: { start: range.start, end: range.end } });
  },

  setHasLevel(flag) {
    set({ hasLevel: flag });
  },

  setHistogramBuckets(buckets) {
    set({ histogramBuckets: [...buckets] });
  },

  setFollowMode(flag) {
    set((s) => {
      if (flag) return { followMode: true, newLinesBase: s.totalCount, newLineCount: 0 };
      // Leaving the tail: what the view holds now has been seen.
      return s.followMode ? { followMode: false, newLinesBase: s.totalCount, newLineCount: 0 } : s;
    });
  },

  resetNewLineCount() {
    set((s) => ({ newLinesBase: s.totalCount, newLineCount: 0 }));
  },

  setSearchQuery(query) {
    set({ searchQuery: query });
  },

  setSearchStatus(status, totalMatches, linesScanned) {
    set({
      searchStatus: status,
      ...(totalMatches !== undefined ? { searchTotalMatches: totalMatches } : {}),
      ...(linesScanned !== undefined ? { searchLinesScanned: linesScanned } : {}),
    });
  },

  setSearchError(message) {
    set({ searchStatus: "error", searchError: message });
  },

  appendSearchBatch(seqs, linesScanned) {
    set((s) => {
      let list = s.searchResultSeqs;
      if (seqs.length > 0) {
        // A list set from outside is copied once before it is grown; the store's own list it
        // replaced is given back.
        let owned = ownedResultSeqs;
        if (owned === null || list !== owned) {
          owned?.release();
          owned = MatchSeqs.from(list);
          ownedResultSeqs = owned;
        }
        owned.append(seqs);
        list = owned;
      }
      return {
        searchResultSeqs: list,
        searchLinesScanned: linesScanned,
        searchActiveIndex: s.searchActiveIndex === -1 && seqs.length > 0 ? 0 : s.searchActiveIndex,
      };
    });
  },

  cacheSearchEntries(rows) {
    set((s) => {
      const entries = new Map(s.searchEntries);
      for (const row of rows) {
        // Re-inserted so a row fetched again counts as recent.
        entries.delete(row.seq);
        entries.set(row.seq, row);
      }
      // Maps keep insertion order: the first keys are the rows fetched longest ago.
      let excess = entries.size - SEARCH_ENTRY_LIMIT;
      for (const seq of entries.keys()) {
        if (excess-- <= 0) break;
        entries.delete(seq);
      }
      return { searchEntries: entries };
    });
  },

  setSearchActiveIndex(index) {
    set({ searchActiveIndex: index });
  },

  clearSearch() {
    // Emptied rather than only dropped: a render or a closure that still holds the list then holds
    // nothing of it.
    ownedResultSeqs?.release();
    ownedResultSeqs = null;
    set((s) => ({
      searchQuery: "",
      searchResultSeqs: NO_MATCHES,
      searchEntries: new Map(),
      searchStatus: "idle",
      searchError: null,
      searchLinesScanned: 0,
      searchTotalMatches: 0,
      searchActiveIndex: -1,
      searchGeneration: s.searchGeneration + 1,
    }));
  },
}));
