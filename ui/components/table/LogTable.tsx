// The main column's table of the active view: rows are fetched in pages as they come near the
// viewport, follow mode keeps the last row in view, and a selected row opens the details panel.
import { useCallback, useEffect, useLayoutEffect, useReducer, useRef, useState } from "react";
import { getDisplayWindow, getEntriesFields } from "@/bridge/commands";
import { registerSearchScroller, registerTableController, type TableController } from "@/bridge/viewBridge";
import { DetailsPanel } from "@/components/details/DetailsPanel";
import { SearchResultList } from "@/components/search/SearchResultList";
import { useColumnsStore } from "@/stores/columnsStore";
import { useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore } from "@/stores/sourcesStore";
import { useTabsStore } from "@/stores/tabsStore";
import { ColumnHeader } from "./ColumnHeader";
import { EmptyState } from "./EmptyState";
import { requestEntryDetail } from "./EntryCache";
import { LogRow } from "./LogRow";
import { NewLinesPill } from "./NewLinesPill";
import { TableModel } from "./tableModel";
import { useEmptyStateDialogs } from "./useEmptyStateDialogs";
import { usePositionSelect } from "./usePositionSelect";
import { useScaledVirtualizer } from "./useScaledVirtualizer";
import { VirtualRow } from "./VirtualRow";
import styles from "./rows.module.css";

const ROW_HEIGHT = 32;
/** The column header sits inside the scroll container, above the rows. */
const HEADER_HEIGHT = 24;
const OVERSCAN = 20;
const BOTTOM_TOLERANCE = 5;

interface RowSelection {
  selectedSeq: number | null;
  selectedVirtualIndex: number | null;
}

const NO_SELECTION: RowSelection = { selectedSeq: null, selectedVirtualIndex: null };

export function LogTable() {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const modelRef = useRef<TableModel | null>(null);
  if (modelRef.current === null) {
    modelRef.current = new TableModel(
      { fetchRows: getDisplayWindow, fetchFields: getEntriesFields, onChange: rerender },
      useTabsStore.getState().activeTabId,
    );
  }
  const model = modelRef.current;

  const totalCount = useLogViewStore((s) => s.totalCount);
  const followMode = useLogViewStore((s) => s.followMode);
  const searchStatus = useLogViewStore((s) => s.searchStatus);
  const hasLevel = useLogViewStore((s) => s.hasLevel);
  const pinnedColumns = useColumnsStore((s) => s.pinnedColumns);
  const sourceColors = useSourcesStore((s) => s.sourceColors);
  const tabs = useTabsStore((s) => s.tabs);

  const [selection, setSelection] = useState<RowSelection>(NO_SELECTION);
  const emptyState = useEmptyStateDialogs();
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const tableScrolling = useRef(false);
  // The table body's last offset. It outlives the body: while the search result list holds the
  // scroll area it is the offset the table comes back to.
  const lastScrollTop = useRef(0);
  const tableBodyRef = useRef<HTMLDivElement | null>(null);
  const setTableBody = useCallback((el: HTMLDivElement | null) => {
    tableBodyRef.current = el;
    scrollRef.current = el;
  }, []);

  const scroller = useScaledVirtualizer({
    count: totalCount,
    getScrollElement: () => tableBodyRef.current,
    rowHeight: ROW_HEIGHT,
    overscan: OVERSCAN,
    scrollMargin: HEADER_HEIGHT,
    // The search result list scrolls the shared element with its own virtualiser; this one lets go
    // of it meanwhile, and a table body attached again starts at the table's own last offset.
    enabled: searchStatus === "idle",
    initialOffset: () => lastScrollTop.current,
    // While following, the render that adds rows already draws the last ones, which the layout
    // effect below scrolls to before anything is painted.
    pinToEnd: followMode,
    onChange: (instance) => {
      if (useLogViewStore.getState().searchStatus !== "idle") return;
      model.loadVisiblePages(
        instance.getVirtualItems().map((item) => item.index),
        useColumnsStore.getState().pinnedColumns,
      );
    },
  });
  const { virtualizer } = scroller;

  const loadVisiblePages = () => {
    if (searchStatus !== "idle") return;
    model.loadVisiblePages(
      virtualizer.getVirtualItems().map((item) => item.index),
      pinnedColumns,
    );
  };

  const scrollToBottom = () => {
    const { followMode: following, totalCount: total, searchStatus: status } = useLogViewStore.getState();
    // While search results hold the scroll element, the table's rows are not there to scroll to.
    if (!following || total <= 0 || status !== "idle") return;
    tableScrolling.current = true;
    virtualizer.scrollToIndex(total - 1, { align: "end" });
    requestAnimationFrame(() => {
      tableScrolling.current = false;
    });
  };

  // Rows are measured after they are drawn; a following table moves down by whatever the last
  // rows turned out taller than their estimate, and by the rows added, before it is painted.
  const totalSize = virtualizer.getTotalSize();
  useLayoutEffect(() => {
    if (totalSize > 0) scrollToBottom();
  }, [totalSize]);

  // The table body goes while the view is empty, and the virtualiser would scroll the next one to
  // the old offset; a view that starts again from nothing starts at its top (follow mode then
  // moves it to the bottom).
  useEffect(() => {
    if (totalCount !== 0) return;
    virtualizer.scrollOffset = null;
    lastScrollTop.current = 0;
  }, [totalCount, virtualizer]);

  const controller: TableController = {
    clearSelection: () => setSelection(NO_SELECTION),
    resetVisibleRows: () => {
      setSelection(NO_SELECTION);
      model.resetVisibleRows();
    },
    loadVisiblePages,
    handleTabSwitch: (tabId, total, scrollPosition) => {
      const oldTabId = model.activeTabId;
      if (tabId === oldTabId) return;
      if (oldTabId !== null) {
        const scrollPosition = scroller.readOffset() ?? lastScrollTop.current;
        useTabsStore.getState().saveTabState(oldTabId, { scrollPosition });
      }
      model.switchTab(tabId, total);
      setSelection(NO_SELECTION);
      requestAnimationFrame(() => {
        // Without a table body (a search shown, an empty view) the offset waits for the next one.
        lastScrollTop.current = scrollPosition;
        if (!tableBodyRef.current) return;
        // The restored offset is the table's own scroll, not the user leaving the bottom.
        tableScrolling.current = true;
        scroller.writeOffset(scrollPosition);
        requestAnimationFrame(() => {
          tableScrolling.current = false;
        });
      });
    },
    prepareGrowth: (oldTotal, newTotal) => {
      const { followMode: following, searchStatus: status } = useLogViewStore.getState();
      const el = tableBodyRef.current;
      // Only a table that follows the end shows the new rows at once.
      if (!following || status !== "idle" || el === null || oldTotal <= 0 || newTotal <= oldTotal) {
        return Promise.resolve();
      }
      return model.stageTail(newTotal, Math.ceil(el.clientHeight / ROW_HEIGHT) + OVERSCAN + 1);
    },
    handleTotalCountChange: (oldTotal, newTotal) => {
      model.handleTotalCountChange(oldTotal, newTotal);
      if (newTotal === 0 && oldTotal !== 0) useColumnsStore.getState().clearColumns();
    },
    refreshPinnedColumnFields: (columns) => model.refreshPinnedColumnFields(columns),
    scrollToBottom,
  };

  // A fresh controller after every render, so the handlers see the current state.
  useEffect(() => registerTableController(controller));

  // While the table (not the search result list) is shown, stepping through matches scrolls nothing.
  useEffect(() => {
    if (searchStatus === "idle") registerSearchScroller(null);
  }, [searchStatus]);

  // Closed tabs' filed caches are dropped.
  useEffect(() => {
    model.retainTabs(tabs.map((t) => t.id));
  }, [model, tabs]);

  const selectRef = useRef<(seq: number, index: number) => void>(() => {});
  selectRef.current = (seq, index) => {
    if (selection.selectedSeq === seq) {
      setSelection(NO_SELECTION);
      return;
    }
    void requestEntryDetail(seq);
    setSelection({ selectedSeq: seq, selectedVirtualIndex: index });
  };
  const onSelectAt = usePositionSelect(selectRef.current);

  // Leaving the bottom always moves the view up. Only such a move turns follow mode off: while
  // rows keep arriving, the virtualiser's own corrections after measuring them scroll too, later
  // than the frame that a table-started scroll is marked for, and must not count as the user's.
  // Offsets are in the rows' own (unscaled) pixels, the distance from the bottom in the element's.
  // The reader of the first render will do: it reads the element and the rows' height when called.
  const readOffset = scroller.readOffset;
  const onScroll = useCallback(() => {
    const el = tableBodyRef.current;
    const offset = readOffset();
    if (!el || offset === null) return;
    const movedUp = offset < lastScrollTop.current;
    lastScrollTop.current = offset;
    if (tableScrolling.current) return;
    const { followMode: following, setFollowMode, resetNewLineCount, newLineCount } = useLogViewStore.getState();
    const atBottom = el.scrollHeight - el.scrollTop - el.clientHeight < BOTTOM_TOLERANCE;
    // Scrolled to the last row without following (a page loaded again starts so): every row has
    // been seen, and the count starts again from there, as when the tail is left.
    if (!following && atBottom && newLineCount > 0) resetNewLineCount();
    if (!movedUp) return;
    if (following && !atBottom) setFollowMode(false);
  }, []);

  const clearSelection = useCallback(() => setSelection(NO_SELECTION), []);
  const selectResult = useCallback((seq: number, index: number) => selectRef.current(seq, index), []);
  const details = (
    <DetailsPanel seq={selection.selectedSeq} open={selection.selectedSeq !== null} onClose={clearSelection} />
  );

  if (searchStatus !== "idle") {
    // The search result list takes the rows' place in the same scroll area.
    return (
      <div className={styles.tableArea}>
        <div
          ref={scrollRef}
          data-testid="search-body"
          className="relative min-h-0 flex-1 overflow-auto overscroll-none bg-(--bg-primary)"
        >
          <SearchResultList parentRef={scrollRef} onSelect={selectResult} />
        </div>
        {details}
        {emptyState.dialogs}
      </div>
    );
  }

  return (
    <div className={styles.tableArea} data-follow={followMode ? "" : undefined}>
      {totalCount === 0 ? (
        <EmptyState actions={emptyState.actions} />
      ) : (
        <div
          ref={setTableBody}
          data-testid="table-body"
          onScroll={onScroll}
          className="min-h-0 flex-1 overflow-auto overscroll-none bg-(--bg-primary)"
        >
          {/* Inside the scroll container, so its cells line up with the rows' beside a scrollbar. */}
          <ColumnHeader hasLevel={hasLevel} pinnedColumns={pinnedColumns} />
          <div
            className={scroller.scaled ? "relative w-full overflow-hidden" : "relative w-full"}
            style={{ height: scroller.spacerHeight }}
          >
            {virtualizer.getVirtualItems().map((item) => {
              const entry = model.entryAt(item.index);
              return (
                <VirtualRow
                  key={item.key}
                  index={item.index}
                  top={scroller.rowTop(item)}
                  measure={virtualizer.measureElement}
                >
                  {entry ? (
                    <LogRow
                      entry={entry}
                      onSelect={onSelectAt(item.index)}
                      sourceColor={sourceColors.get(entry.sourceId)}
                      pinnedColumns={pinnedColumns}
                      fieldValues={model.fieldsFor(entry.seq)}
                      hasLevel={hasLevel}
                    />
                  ) : (
                    <div data-testid="row-placeholder" className={styles.skeleton} />
                  )}
                </VirtualRow>
              );
            })}
          </div>
        </div>
      )}
      <NewLinesPill />
      {details}
      {emptyState.dialogs}
    </div>
  );
}
