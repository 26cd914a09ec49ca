// Keeps the store's histogram buckets in step with the active view through a HistogramPacer. It
// listens to the store itself, so a growing total re-renders nothing here: only the pending mark does.
import { useEffect, useState } from "react";
import { getLogHistogram } from "@/bridge/commands";
import { useLogViewStore, type LogViewState } from "@/stores/logViewStore";
import { BUCKET_COUNT } from "./histogramMath";
import { HistogramPacer, type PacedView } from "./histogramPacer";

function pacedView(s: LogViewState): PacedView {
  return { total: s.totalCount, generation: s.viewGeneration, changing: s.openViewChange !== null };
}

/** Returns whether the current view has had no histogram answer yet. */
export function useHistogramFetch(): boolean {
  const [pending, setPending] = useState(() => useLogViewStore.getState().totalCount > 0);

  useEffect(() => {
    const pacer = new HistogramPacer({
      view: () => pacedView(useLogViewStore.getState()),
      fetch: () => getLogHistogram(BUCKET_COUNT),
      store: (buckets) => {
        const view = useLogViewStore.getState();
        // Emptying empty buckets would only redraw their readers.
        if (buckets.length > 0 || view.histogramBuckets.length > 0) view.setHistogramBuckets(buckets);
      },
      pending: setPending,
      failed: (error) => console.error("Failed to fetch the histogram:", error),
    });
    pacer.changed();
    const unsubscribe = useLogViewStore.subscribe((s, prev) => {
      if (
        s.totalCount !== prev.totalCount ||
        s.viewGeneration !== prev.viewGeneration ||
        s.openViewChange !== prev.openViewChange
      ) {
        pacer.changed();
      }
    });
    return () => {
      unsubscribe();
      pacer.stop();
    };
  }, []);

  return pending;
}
