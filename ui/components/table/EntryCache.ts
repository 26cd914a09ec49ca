// The page-wide cache of entry details and contexts, read by the details panel and the context
// dialog. An entry once fetched is served from here; failures store nothing so a later ask retries.
// Each map is bounded: beyond CAPACITY the least recently read entries are forgotten, and fetched
// again if asked for.
import { useSyncExternalStore } from "react";
import { getContextForSeqs, getEntryDetail } from "@/bridge/commands";
import { isTextGone } from "@/bridge/errorText";
import type { ContextResult, LogEntry } from "@/bridge/types";
import { LruMap } from "@/controls/lruMap";

const CAPACITY = 10_000;

export interface Cached<T> {
  value: T | undefined;
  loading: boolean;
  /** Present when the back end answered that the entry's text is no longer in its file. */
  textGone?: true;
}

export class EntryCache {
  readonly entryDetails = new LruMap<number, LogEntry>(CAPACITY);
  readonly loadingEntries = new Set<number>();
  /** Entries whose detail failed because their text is gone; a later ask still retries. */
  readonly goneEntries = new LruMap<number, true>(CAPACITY);
  readonly contexts = new LruMap<number, ContextResult>(CAPACITY);
  readonly loadingContexts = new Set<number>();
  #listeners = new Set<() => void>();
  version = 0;

  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => {
      this.#listeners.delete(listener);
    };
  };

  #changed(): void {
    this.version++;
    for (const l of [...this.#listeners]) l();
  }

  async requestEntryDetail(seq: number): Promise<void> {
    if (this.entryDetails.has(seq) || this.loadingEntries.has(seq)) return;
    this.loadingEntries.add(seq);
    this.#changed();
    try {
      this.entryDetails.set(seq, await getEntryDetail(seq));
    } catch (error) {
      if (isTextGone(error)) this.goneEntries.set(seq, true);
      else console.error("Failed to load log entry:", error);
    } finally {
      this.loadingEntries.delete(seq);
      this.#changed();
    }
  }

  async requestContext(seq: number): Promise<void> {
    if (this.contexts.has(seq) || this.loadingContexts.has(seq)) return;
    this.loadingContexts.add(seq);
    this.#changed();
    try {
      const [first] = await getContextForSeqs([seq]);
      if (first) this.contexts.set(seq, first);
    } catch (error) {
      console.error("Failed to load context:", error);
    } finally {
      this.loadingContexts.delete(seq);
      this.#changed();
    }
  }

  entryDetailFor(seq: number): Cached<LogEntry> {
    const cached: Cached<LogEntry> = { value: this.entryDetails.get(seq), loading: this.loadingEntries.has(seq) };
    if (!cached.value && this.goneEntries.has(seq)) cached.textGone = true;
    return cached;
  }

  contextFor(seq: number): Cached<ContextResult> {
    return { value: this.contexts.get(seq), loading: this.loadingContexts.has(seq) };
  }
}

/** The page's one cache. */
export const entryCache = new EntryCache();

/** Re-renders the caller after every change of the cache. */
export function useEntryCacheVersion(cache: EntryCache = entryCache): number {
  return useSyncExternalStore(cache.subscribe, () => cache.version);
}

export function useEntryDetail(seq: number, cache: EntryCache = entryCache): Cached<LogEntry> {
  useEntryCacheVersion(cache);
  return cache.entryDetailFor(seq);
}

export function useEntryContext(seq: number, cache: EntryCache = entryCache): Cached<ContextResult> {
  useEntryCacheVersion(cache);
  return cache.contextFor(seq);
}

export const requestEntryDetail = (seq: number) => entryCache.requestEntryDetail(seq);
export const requestContext = (seq: number) => entryCache.requestContext(seq);
export const entryDetailFor = (seq: number) => entryCache.entryDetailFor(seq);
export const contextFor = (seq: number) => entryCache.contextFor(seq);
