// The log table's page cache, kept apart from React so its rules can be exercised directly.
//
// Rows are fetched in pages of PAGE_SIZE view positions. Three counters keep the cache honest:
// - `epoch` changes whenever the cache is thrown away (filter reset, shrink, growth from empty,
//   tab switch); answers of requests sent in an older epoch are dropped.
// - `growth` changes whenever the view grows. Rows of a second source can land in the middle of
//   the view, so pages cached (or answered) before the growth are kept on screen but marked stale
//   and fetched again when visible.
// - `fieldEpoch` changes whenever the pinned columns' values are thrown away, so values fetched
//   for an older column list are never stored.
import type { DisplayEntry, EntryFieldValues, FieldMap } from "@/bridge/types";
import { LruMap } from "@/controls/lruMap";

export const PAGE_SIZE = 100;
/** About 10,000 cached rows per tab, and as many entries' field values. */
export const PAGE_CAPACITY = 100;
export const FIELD_CAPACITY = 10_000;

export interface TableModelDeps {
  fetchRows(fromIndex: number, limit: number): Promise<DisplayEntry[]>;
  fetchFields(seqs: number[], fields: string[]): Promise<EntryFieldValues[]>;
  /** Called after every change of the caches, so visible rows read them again. */
  onChange(): void;
}

interface TabCaches {
  pages: LruMap<number, DisplayEntry[]>;
  stale: Set<number>;
  fields: LruMap<number, FieldMap>;
}

const emptyCaches = (): TabCaches => ({
  pages: new LruMap(PAGE_CAPACITY),
  stale: new Set(),
  fields: new LruMap(FIELD_CAPACITY),
});

export const pageOf = (index: number) => Math.floor(index / PAGE_SIZE);

export class TableModel {
  #deps: TableModelDeps;
  #caches: TabCaches = emptyCaches();
  #inFlight = new Set<number>();
  #filed = new Map<string, TabCaches>();
  #knownTotals = new Map<string, number>();
  #activeTabId: string | null;
  #columns: string[] = [];
  #visiblePages: number[] = [];
  #epoch = 0;
  #growth = 0;
  #fieldEpoch = 0;
  /** Bumped after every cache change. */
  version = 0;

  constructor(deps: TableModelDeps, activeTabId: string | null) {
    this.#deps = deps;
    this.#activeTabId = activeTabId;
  }

  get activeTabId(): string | null {
    return this.#activeTabId;
  }

  entryAt(index: number): DisplayEntry | undefined {
    return this.#caches.pages.peek(pageOf(index))?.[index % PAGE_SIZE];
  }

  fieldsFor(seq: number): FieldMap | undefined {
    return this.#caches.fields.peek(seq);
  }

  hasPage(page: number): boolean {
    return this.#caches.pages.has(page);
  }

  isStale(page: number): boolean {
    return this.#caches.stale.has(page);
  }

  isInFlight(page: number): boolean {
    return this.#inFlight.has(page);
  }

  cachedPages(): number[] {
    return [...this.#caches.pages.keys()].sort((a, b) => a - b);
  }

  knownTotal(tabId: string): number | undefined {
    return this.#knownTotals.get(tabId);
  }

  hasFiledTab(tabId: string): boolean {
    return this.#filed.has(tabId);
  }

  /** Fetches the pages of the given view positions that are missing or stale. */
  loadVisiblePages(indices: readonly number[], columns: readonly string[]): void {
    this.#columns = [...columns];
    const pages = [...new Set(indices.map(pageOf))];
    this.#visiblePages = pages;
    for (const page of pages) {
      const cached = this.#caches.pages.get(page); // counts as a use for the LRU
      if (this.#inFlight.has(page)) continue;
      if (cached !== undefined && !this.#caches.stale.has(page)) continue;
      this.#requestPage(page);
    }
  }

  #requestPage(page: number): void {
    this.#inFlight.add(page);
    const epoch = this.#epoch;
    const growth = this.#growth;
    this.#deps.fetchRows(page * PAGE_SIZE, PAGE_SIZE).then(
      (rows) => {
        if (epoch !== this.#epoch) return; // the cache it was meant for is gone
        this.#inFlight.delete(page);
        this.#caches.pages.set(page, rows);
        if (growth === this.#growth) this.#caches.stale.delete(page);
        else {
          // The view grew while this was under way: show it, but ask again while it is on screen.
          this.#caches.stale.add(page);
          if (this.#visiblePages.includes(page)) this.#requestPage(page);
        }
        this.#fetchMissingFields(rows);
        this.#changed();
      },
      (error: unknown) => {
        if (epoch !== this.#epoch) return;
        // Leave the in-flight set so that the next change of the view asks again.
        this.#inFlight.delete(page);
        console.error("Failed to load table rows:", error);
      },
    );
  }

  #fetchMissingFields(rows: DisplayEntry[]): void {
    if (this.#columns.length === 0) return;
    const seqs = rows.map((r) => r.seq).filter((seq) => !this.#caches.fields.has(seq));
    if (seqs.length > 0) this.#requestFields(seqs, this.#columns);
  }

  #requestFields(seqs: number[], columns: string[]): void {
    const fieldEpoch = this.#fieldEpoch;
    const fields = this.#caches.fields;
    this.#deps.fetchFields(seqs, columns).then(
      (answers) => {
        if (fieldEpoch !== this.#fieldEpoch || fields !== this.#caches.fields) return;
        for (const a of answers) fields.set(a.seq, a.values);
        this.#changed();
      },
      (error: unknown) => console.error("Failed to load column values:", error),
    );
  }

  handleTotalCountChange(oldTotal: number, newTotal: number): void {
    if (oldTotal === newTotal) return;
    if (newTotal > oldTotal && oldTotal > 0) {
      // The page that held the old last row may have been partial; it and all after it are dropped.
      const first = pageOf(oldTotal - 1);
      const last = pageOf(newTotal - 1);
      for (let p = first; p <= last; p++) {
        this.#caches.pages.delete(p);
        this.#caches.stale.delete(p);
      }
      for (const p of this.#caches.pages.keys()) this.#caches.stale.add(p);
      this.#growth++;
    } else {
      this.#clearAll();
    }
    if (this.#activeTabId !== null) this.#knownTotals.set(this.#activeTabId, newTotal);
    this.#changed();
  }

  /** Drops every page, the in-flight set and the field values. */
  resetVisibleRows(): void {
    this.#clearAll();
    this.#changed();
  }

  #clearAll(): void {
    this.#caches = emptyCaches();
    this.#inFlight = new Set();
    this.#epoch++;
    this.#fieldEpoch++;
  }

  /** Files the current caches under the old tab and takes up those of `tabId`. */
  switchTab(tabId: string, total: number): boolean {
    if (tabId === this.#activeTabId) return false;
    if (this.#activeTabId !== null) {
      this.#filed.set(this.#activeTabId, this.#caches);
      if (!this.#knownTotals.has(this.#activeTabId)) this.#knownTotals.set(this.#activeTabId, 0);
    }
    let caches = this.#filed.get(tabId) ?? emptyCaches();
    this.#filed.delete(tabId);
    const known = this.#knownTotals.get(tabId);
    if (known !== undefined && known !== total) caches = emptyCaches();
    this.#caches = caches;
    this.#inFlight = new Set();
    this.#epoch++;
    this.#fieldEpoch++;
    this.#activeTabId = tabId;
    this.#knownTotals.set(tabId, total);
    this.#changed();
    return true;
  }

  /** Fetches the values of `columns` for every cached row again. */
  refreshPinnedColumnFields(columns: readonly string[]): void {
    this.#columns = [...columns];
    this.#caches.fields = new LruMap(FIELD_CAPACITY);
    this.#fieldEpoch++;
    const seqs: number[] = [];
    for (const rows of this.#caches.pages.values()) for (const r of rows) seqs.push(r.seq);
    if (columns.length > 0 && seqs.length > 0) this.#requestFields(seqs, this.#columns);
    this.#changed();
  }

  /** Forgets the filed caches of tabs that no longer exist. */
  retainTabs(tabIds: Iterable<string>): void {
    const keep = new Set(tabIds);
    for (const id of [...this.#filed.keys()]) if (!keep.has(id)) this.#filed.delete(id);
    for (const id of [...this.#knownTotals.keys()]) {
      if (!keep.has(id) && id !== this.#activeTabId) this.#knownTotals.delete(id);
    }
  }

  #changed(): void {
    this.version++;
    this.#deps.onChange();
  }
}
