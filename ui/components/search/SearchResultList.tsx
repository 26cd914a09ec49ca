// The matches of the shown search, listed in the table's scroll area in the order the back end
// reported them. The first matches' rows arrive with the search's batches; the list asks for the
// rows of the others as it shows them.
import { memo, useCallback, useEffect, useReducer, useRef, useState, type RefObject } from "react";
import { registerSearchScroller } from "@/bridge/viewBridge";
import { entryCache } from "@/components/table/EntryCache";
import { LogRow } from "@/components/table/LogRow";
import { usePositionSelect } from "@/components/table/usePositionSelect";
import { useScaledVirtualizer } from "@/components/table/useScaledVirtualizer";
import { VirtualRow } from "@/components/table/VirtualRow";
import { useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore } from "@/stores/sourcesStore";
import { ContextDialog } from "./ContextDialog";
import { requestSearchRows } from "./searchRowFetcher";

const ROW_HEIGHT = 32;
const OVERSCAN = 20;

export interface SearchResultListProps {
  /** The scroll element the log table owns and shares with the list. */
  parentRef: RefObject<HTMLElement | null>;
  /** The table's row selection, with the match's sequence number and its position in the list. */
  onSelect: (seq: number, index: number) => void;
}

/** Fetches a match's context, then its detail, one after the other. */
function fetchContextAndDetail(seq: number): void {
  void entryCache.requestContext(seq).then(() => entryCache.requestEntryDetail(seq));
}

// Memoised: the table re-renders on every scroll of the area they share.
export const SearchResultList = memo(function SearchResultList({ parentRef, onSelect }: SearchResultListProps) {
  // The store grows the match list in place: its length is what changes.
  const seqs = useLogViewStore((s) => s.searchResultSeqs);
  const count = useLogViewStore((s) => s.searchResultSeqs.length);
  const entries = useLogViewStore((s) => s.searchEntries);
  const status = useLogViewStore((s) => s.searchStatus);
  const query = useLogViewStore((s) => s.searchQuery);
  const activeIndex = useLogViewStore((s) => s.searchActiveIndex);
  const hasLevel = useLogViewStore((s) => s.hasLevel);
  const sourceColors = useSourcesStore((s) => s.sourceColors);
  const [contextSeq, setContextSeq] = useState<number | null>(null);

  // Keyed by sequence number. A new search's list is a new key function, and its rows do not
  // inherit the old rows' measured heights.
  const getItemKey = useCallback((index: number) => seqs.at(index) ?? index, [seqs]);
  const scroller = useScaledVirtualizer({
    count,
    getItemKey,
    getScrollElement: () => parentRef.current,
    rowHeight: ROW_HEIGHT,
    overscan: OVERSCAN,
  });
  const { virtualizer } = scroller;
  // The table's scroll element is attached only after this list's layout effects have run; one
  // more render lets the virtualiser find it.
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    if (scroller.attachedElement() !== parentRef.current) rerender();
  });

  // The controller moves the active index and asks for the scroll in one go, before this list has
  // rendered the new state: the index is read when asked, and one the list does not hold yet is
  // scrolled to once it does.
  const pendingScroll = useRef<number | null>(null);
  const scrollToActive = () => {
    const index = useLogViewStore.getState().searchActiveIndex;
    if (index < 0) return;
    if (index < virtualizer.options.count) {
      pendingScroll.current = null;
      virtualizer.scrollToIndex(index, { align: "auto" });
    } else if (index < useLogViewStore.getState().searchResultSeqs.length) {
      pendingScroll.current = index;
    }
  };
  useEffect(() => {
    registerSearchScroller(scrollToActive);
    return () => registerSearchScroller(null);
  });
  useEffect(() => {
    const index = pendingScroll.current;
    if (index === null || index >= count) return;
    pendingScroll.current = null;
    virtualizer.scrollToIndex(index, { align: "auto" });
  }, [count, virtualizer]);

  const items = virtualizer.getVirtualItems();
  const firstShown = items.length > 0 ? items[0].index : -1;
  const lastShown = items.length > 0 ? items[items.length - 1].index : -1;
  // Also run when rows were evicted from the cache or matches were added under the shown range.
  useEffect(() => {
    if (firstShown >= 0) requestSearchRows(firstShown, lastShown);
  }, [firstShown, lastShown, entries, count]);

  const onSelectAt = usePositionSelect(onSelect);

  const showContext = useCallback((seq: number) => {
    fetchContextAndDetail(seq);
    setContextSeq(seq);
  }, []);
  const closeContext = useCallback(() => setContextSeq(null), []);

  let body;
  if (count === 0 && status === "error") {
    body = (
      <div
        role="alert"
        className="flex h-full items-center justify-center text-[length:var(--font-sm)] text-(--level-error-text)"
      >
        {/* The reason stands under the query, where the search was asked for. */}
        Search failed
      </div>
    );
  } else if (count === 0) {
    const text = status === "done" ? "No results found" : status === "scanning" ? "Searching…" : null;
    body =
      text === null ? null : (
        <div className="flex h-full items-center justify-center text-[length:var(--font-sm)] text-(--text-muted)">
          {text}
        </div>
      );
  } else {
    body = (
      <div
        data-testid="search-results"
        className={scroller.scaled ? "relative w-full overflow-hidden" : "relative w-full"}
        style={{ height: scroller.spacerHeight }}
      >
        {items.map((item) => {
          const seq = seqs.at(item.index);
          const entry = seq === undefined ? undefined : entries.get(seq);
          return (
            <VirtualRow key={item.key} index={item.index} top={scroller.rowTop(item)} measure={virtualizer.measureElement}>
              {entry ? (
                <LogRow
                  entry={entry}
                  onSelect={onSelectAt(item.index)}
                  highlightQuery={query}
                  isActiveMatch={item.index === activeIndex}
                  onShowContext={showContext}
                  sourceColor={sourceColors.get(entry.sourceId)}
                  hasLevel={hasLevel}
                />
              ) : (
                <div data-testid="result-placeholder" className="min-h-8 bg-transparent opacity-(--opacity-faint)" />
              )}
            </VirtualRow>
          );
        })}
      </div>
    );
  }

  return (
    <>
      {body}
      {contextSeq !== null && <ContextDialog seq={contextSeq} searchQuery={query} onClose={closeContext} />}
    </>
  );
});
