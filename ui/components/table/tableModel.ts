// The log table's page cache, kept apart from React so its rules can be exercised directly.
//
// Rows are fetched in pages of PAGE_SIZE view positions. Three counters keep the cache honest:
// - `epoch` changes whenever the cache is thrown away (filter reset, shrink, growth from empty,
//   tab switch); answers of requests sent in an older epoch are dropped.
// - `growth` changes whenever the view grows. Rows of a second source can land in the middle of
//   the view, so pages cached (or answered) before the growth stay on screen but are marked stale
//   and checked again when visible: a full page by its last row alone (a row keeps its position
//   only if nothing landed before it), a shorter one (it held the old last row) by fetching it again.
// - `fieldEpoch` changes whenever the pinned columns' values are thrown away, so values fetched
//   for an older column list are never stored.
// Rows a page fetched again still holds are kept as the same objects, so unchanged rows draw nothing.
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

/** Pages fetched for a total not set yet: taken up when the view grows to it. */
interface StagedTail {
  total: number;
  epoch: number;
  growth: number;
  pages: Map<number, DisplayEntry[]>;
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
  #staged: StagedTail | null = null;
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

  /** Fetches the pages of the given view positions that are missing, and checks those that are stale. */
  loadVisiblePages(indices: readonly number[], columns: readonly string[]): void {
    this.#columns = [...columns];
    const pages = [...new Set(indices.map(pageOf))];
    this.#visiblePages = pages;
    for (const page of pages) {
      this.#caches.pages.get(page); // counts as a use for the LRU
      this.#refresh(page);
    }
  }

  /** Asks for what `page` lacks: all of it, a check of its last row, or nothing. */
  #refresh(page: number): void {
    if (this.#inFlight.has(page)) return;
    const cached = this.#caches.pages.peek(page);
    if (cached === undefined) this.#requestPage(page);
    else if (!this.#caches.stale.has(page)) return;
    else if (cached.length === PAGE_SIZE) this.#checkPage(page, cached[PAGE_SIZE - 1].seq);
    else this.#requestPage(page);
  }

  /** Whether the view grew since `growth`, and the page is on screen to be asked again. */
  #askAgain(page: number, growth: number): boolean {
    return growth !== this.#growth && this.#visiblePages.includes(page);
  }

  #requestPage(page: number): void {
    this.#inFlight.add(page);
    const epoch = this.#epoch;
    const growth = this.#growth;
    this.#deps.fetchRows(page * PAGE_SIZE, PAGE_SIZE).then(
      (answer) => {
        if (epoch !== this.#epoch) return; // the cache it was meant for is gone
        this.#inFlight.delete(page);
        const before = this.#caches.pages.peek(page);
        // Rows taken up since this was sent are newer than these.
        if (growth !== this.#growth && before !== undefined && !this.#caches.stale.has(page)) return;
        const rows = keepSameRows(before, answer);
        this.#caches.pages.set(page, rows);
        if (growth === this.#growth) this.#caches.stale.delete(page);
        else this.#caches.stale.add(page);
        this.#fetchMissingFields(rows);
        if (rows !== before) this.#changed();
        // The view grew while this was under way: shown, but checked again while on screen.
        if (this.#askAgain(page, growth)) this.#refresh(page);
      },
      (error: unknown) => {
        if (epoch !== this.#epoch) return;
        // Leave the in-flight set so that the next change of the view asks again.
        this.#inFlight.delete(page);
        console.error("Failed to load table rows:", error);
      },
    );
  }

  /** Asks for the last row of a full stale page: the same row there means the whole page is still right. */
  #checkPage(page: number, lastSeq: number): void {
    this.#inFlight.add(page);
    const epoch = this.#epoch;
    const growth = this.#growth;
    this.#deps.fetchRows(page * PAGE_SIZE + PAGE_SIZE - 1, 1).then(
      (answer) => {
        if (epoch !== this.#epoch) return;
        this.#inFlight.delete(page);
        if (answer[0]?.seq !== lastSeq) {
          // Rows landed before it: the page is fetched again, its old rows shown meanwhile.
          if (this.#visiblePages.includes(page)) this.#requestPage(page);
          return;
        }
        if (growth === this.#growth) this.#caches.stale.delete(page);
        else if (this.#askAgain(page, growth)) this.#refresh(page);
      },
      (error: unknown) => {
        if (epoch !== this.#epoch) return;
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

  /**
   * Fetches the pages that hold the last `rowsAtEnd` rows of a view of `total` rows, for the total
   * to come; they are taken up when the view grows to it, so its last rows show with it.
   */
  stageTail(total: number, rowsAtEnd: number): Promise<void> {
    const staged: StagedTail = { total, epoch: this.#epoch, growth: this.#growth, pages: new Map() };
    this.#staged = staged;
    const asks: Promise<void>[] = [];
    for (let page = pageOf(Math.max(0, total - rowsAtEnd)); page <= pageOf(total - 1); page++) {
      asks.push(
        this.#deps.fetchRows(page * PAGE_SIZE, PAGE_SIZE).then(
          (rows) => void staged.pages.set(page, rows),
          // The page is fetched the usual way once shown.
          () => undefined,
        ),
      );
    }
    return Promise.all(asks).then(() => undefined);
  }

  handleTotalCountChange(oldTotal: number, newTotal: number): void {
    const staged = this.#staged;
    this.#staged = null;
    if (oldTotal === newTotal) return;
    if (newTotal > oldTotal && oldTotal > 0) {
      // Every row known stays shown, the page that held the old last row included; all of them
      // are checked again when visible, and the new positions fetched. Answers under way are kept.
      for (const p of this.#caches.pages.keys()) this.#caches.stale.add(p);
      this.#growth++;
      // Pages fetched for this very total, with nothing changed in between, are as new as it.
      if (staged?.total === newTotal && staged.epoch === this.#epoch && staged.growth === this.#growth - 1) {
        for (const [page, rows] of staged.pages) {
          const kept = keepSameRows(this.#caches.pages.peek(page), rows);
          this.#caches.pages.set(page, kept);
          this.#caches.stale.delete(page);
          this.#fetchMissingFields(kept);
        }
      }
      if (this.#activeTabId !== null) this.#knownTotals.set(this.#activeTabId, newTotal);
      // The new total redraws the table by itself.
      return;
    }
    this.#clearAll();
    if (this.#activeTabId !== null) this.#knownTotals.set(this.#activeTabId, newTotal);
    this.#changed();
  }

  /** Drops every page, the in-flight set and the field values. */
  resetVisibleRows(): void {
    this.#clearAll();
    this.#changed();
  }

  #clearAll(): void {
    this.#staged = null;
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

/** The answer, with each row the page held before in the same form kept as its old object. */
function keepSameRows(before: DisplayEntry[] | undefined, answer: DisplayEntry[]): DisplayEntry[] {
  if (before === undefined || before.length === 0) return answer;
  const bySeq = new Map<number, DisplayEntry>();
  for (const row of before) bySeq.set(row.seq, row);
  let same = before.length === answer.length;
  const rows = answer.map((row, i) => {
    const old = bySeq.get(row.seq);
    const kept = old !== undefined && sameRow(old, row) ? old : row;
    if (kept !== before[i]) same = false;
    return kept;
  });
  return same ? before : rows;
}

function sameRow(a: DisplayEntry, b: DisplayEntry): boolean {
  return (
    a.timestampMs === b.timestampMs &&
    a.level === b.level &&
    a.message === b.message &&
    a.sourceId === b.sourceId &&
    a.messageOmittedBytes === b.messageOmittedBytes &&
    a.textGone === b.textGone
  );
}
