// Fetches the rows of the shown search's matches: the controller asks for the first ones as their
// batches arrive, the result list for the ones it shows. A seq is asked for once at a time, and the
// answers of an older search are dropped.
import { getEntriesBySeqs } from "@/bridge/commands";
import { useLogViewStore } from "@/stores/logViewStore";

/** Matches whose rows the result list asks for in one request, aligned on multiples of this. */
export const ROW_PAGE_SIZE = 200;

interface RowRequests {
  generation: number;
  inFlight: Set<number>;
  /** Failed or not answered: left as placeholders rather than asked for on every render. */
  unavailable: Set<number>;
}

let requests: RowRequests = { generation: -1, inFlight: new Set(), unavailable: new Set() };

// A closed or replaced search's bookkeeping goes with it, rather than waiting for the next request.
useLogViewStore.subscribe((state) => {
  requestsFor(state.searchGeneration);
});

function requestsFor(generation: number): RowRequests {
  if (requests.generation !== generation) {
    requests = { generation, inFlight: new Set(), unavailable: new Set() };
  }
  return requests;
}

/** Settles once the rows are cached, or the request failed, or its search is no longer shown. */
export async function fetchSearchRows(seqs: readonly number[], generation: number): Promise<void> {
  const state = requestsFor(generation);
  const wanted = seqs.filter((seq) => !state.inFlight.has(seq));
  if (wanted.length === 0) return;
  for (const seq of wanted) state.inFlight.add(seq);
  try {
    const rows = await getEntriesBySeqs(wanted);
    if (requests !== state || useLogViewStore.getState().searchGeneration !== generation) return;
    const answered = new Set(rows.map((row) => row.seq));
    for (const seq of wanted) if (!answered.has(seq)) state.unavailable.add(seq);
    useLogViewStore.getState().cacheSearchEntries(rows);
  } catch {
    // The matches stay placeholders in the result list.
    for (const seq of wanted) state.unavailable.add(seq);
  } finally {
    for (const seq of wanted) state.inFlight.delete(seq);
  }
}

/** Asks for the rows missing in the pages of matches that hold the list's indexes first..last. */
export function requestSearchRows(first: number, last: number): void {
  const { searchResultSeqs: seqs, searchEntries: entries, searchGeneration: generation } = useLogViewStore.getState();
  const state = requestsFor(generation);
  const end = Math.min(seqs.length, (Math.floor(last / ROW_PAGE_SIZE) + 1) * ROW_PAGE_SIZE);
  for (let start = Math.floor(first / ROW_PAGE_SIZE) * ROW_PAGE_SIZE; start < end; start += ROW_PAGE_SIZE) {
    const missing: number[] = [];
    for (const seq of seqs.slice(start, Math.min(end, start + ROW_PAGE_SIZE))) {
      if (!entries.has(seq) && !state.inFlight.has(seq) && !state.unavailable.has(seq)) missing.push(seq);
    }
    if (missing.length > 0) void fetchSearchRows(missing, generation);
  }
}
