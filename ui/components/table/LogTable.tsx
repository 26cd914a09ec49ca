// The main column's table of the active view: rows are fetched in pages as they come near the
// viewport, follow mode keeps the last row in view, and a selected row opens the details panel.
import { useCallback, useEffect, useReducer, useRef, useState } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { getDisplayWindow, getEntriesFields } from "@/bridge/commands";
import { registerSearchScroller, registerTableController, type TableController } from "@/bridge/viewBridge";
import { DetailsPanel } from "@/components/details/DetailsPanel";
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
import styles from "./rows.module.css";

const ROW_ESTIMATE = 32;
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
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const tableScrolling = useRef(false);

  const virtualizer = useVirtualizer({
    count: totalCount,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_ESTIMATE,
    overscan: OVERSCAN,
    onChange: (instance) => {
      if (useLogViewStore.getState().searchStatus !== "idle") return;
      model.loadVisiblePages(
        instance.getVirtualItems().map((item) => item.index),
        useColumnsStore.getState().pinnedColumns,
      );
    },
  });

  const loadVisiblePages = () => {
    if (searchStatus !== "idle") return;
    model.loadVisiblePages(
      virtualizer.getVirtualItems().map((item) => item.index),
      pinnedColumns,
    );
  };

  const scrollToBottom = () => {
    const { followMode: following, totalCount: total } = useLogViewStore.getState();
    if (!following || total <= 0) return;
    tableScrolling.current = true;
    virtualizer.scrollToIndex(total - 1, { align: "end" });
    requestAnimationFrame(() => {
      tableScrolling.current = false;
    });
  };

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
        useTabsStore.getState().saveTabState(oldTabId, { scrollPosition: scrollRef.current?.scrollTop ?? 0 });
      }
      model.switchTab(tabId, total);
      setSelection(NO_SELECTION);
      requestAnimationFrame(() => {
        if (scrollRef.current) scrollRef.current.scrollTop = scrollPosition;
      });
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
  // Stable per-position callbacks keep the memoised rows from re-rendering.
  const selectCallbacks = useRef(new Map<number, (seq: number) => void>());
  const onSelectAt = (index: number) => {
    let fn = selectCallbacks.current.get(index);
    if (!fn) {
      if (selectCallbacks.current.size > 2000) selectCallbacks.current.clear();
      fn = (seq: number) => selectRef.current(seq, index);
      selectCallbacks.current.set(index, fn);
    }
    return fn;
  };

  const onScroll = useCallback(() => {
    const el = scrollRef.current;
    if (!el || tableScrolling.current) return;
    const { followMode: following, setFollowMode } = useLogViewStore.getState();
    if (following && el.scrollHeight - el.scrollTop - el.clientHeight >= BOTTOM_TOLERANCE) setFollowMode(false);
  }, []);

  const clearSelection = useCallback(() => setSelection(NO_SELECTION), []);
  const details = (
    <DetailsPanel seq={selection.selectedSeq} open={selection.selectedSeq !== null} onClose={clearSelection} />
  );

  if (searchStatus !== "idle") {
    // The search result list takes this place; until it exists the area stays empty.
    return (
      <div className="relative flex min-h-0 flex-1 flex-col">
        <div ref={scrollRef} className="min-h-0 flex-1 overflow-auto overscroll-none bg-(--bg-primary)" />
        {details}
      </div>
    );
  }

  return (
    <div className="relative flex min-h-0 flex-1 flex-col" data-follow={followMode ? "" : undefined}>
      {totalCount > 0 && <ColumnHeader hasLevel={hasLevel} pinnedColumns={pinnedColumns} />}
      {totalCount === 0 ? (
        <EmptyState />
      ) : (
        <div
          ref={scrollRef}
          data-testid="table-body"
          onScroll={onScroll}
          className="min-h-0 flex-1 overflow-auto overscroll-none bg-(--bg-primary)"
        >
          <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
            {virtualizer.getVirtualItems().map((item) => {
              const entry = model.entryAt(item.index);
              return (
                <div
                  key={item.key}
                  data-index={item.index}
                  ref={virtualizer.measureElement}
                  className="absolute left-0 top-0 w-full"
                  style={{ transform: `translateY(${item.start}px)` }}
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
                </div>
              );
            })}
          </div>
        </div>
      )}
      <NewLinesPill />
      {details}
    </div>
  );
}
