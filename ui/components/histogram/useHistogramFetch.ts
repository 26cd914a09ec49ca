// Keeps the store's histogram buckets in step with the active view: one request after each quiet
// spell following a change of the total or the filters, so a stream of appends is not a stream of requests.
import { useEffect, useState } from "react";
import { getLogHistogram } from "@/bridge/commands";
import { useLogViewStore } from "@/stores/logViewStore";
import { BUCKET_COUNT, FETCH_DELAY_MS } from "./histogramMath";

/** Returns whether a fetch is pending (waiting for quiet or for the answer). */
export function useHistogramFetch(): boolean {
  const totalCount = useLogViewStore((s) => s.totalCount);
  const filters = useLogViewStore((s) => s.filters);
  const [pending, setPending] = useState(false);

  useEffect(() => {
    const { setHistogramBuckets } = useLogViewStore.getState();
    if (totalCount === 0) {
      setHistogramBuckets([]);
      setPending(false);
      return;
    }
    // Set by the next change (or unmount): its timer is cancelled and a late answer is dropped.
    let superseded = false;
    setPending(true);
    const timer = setTimeout(() => {
      getLogHistogram(BUCKET_COUNT)
        .then((buckets) => {
          if (!superseded) setHistogramBuckets(buckets);
        })
        .catch((error: unknown) => {
          if (!superseded) console.error("Failed to fetch the histogram:", error);
        })
        .finally(() => {
          if (!superseded) setPending(false);
        });
    }, FETCH_DELAY_MS);
    return () => {
      superseded = true;
      clearTimeout(timer);
    };
  }, [totalCount, filters]);

  return pending;
}
