import type { SearchStatus } from "@/stores/logViewStore";

export interface MatchCounter {
  text: string;
  /**
   * "progress" while only lines have been scanned, "counter" for "{i} / {n}", "empty" for "no matches",
   * "error" for a search that could not run or could not read all it had to.
   */
  kind: "progress" | "counter" | "empty" | "error";
}

/**
 * What the toolbar shows beside the editor for a search, or null when it shows nothing. A search
 * that failed is marked so here; its reason stands once, in the editor's error box.
 */
export function matchCounter(
  status: SearchStatus,
  linesScanned: number,
  matchCount: number,
  activeIndex: number,
): MatchCounter | null {
  if (status === "idle") return null;
  if (status === "scanning" && matchCount === 0) {
    return { text: `${linesScanned.toLocaleString()} scanned`, kind: "progress" };
  }
  if (status === "error") {
    // The matches found are shown, but they are not all there may be.
    const position = activeIndex >= 0 ? activeIndex + 1 : 1;
    if (matchCount > 0) return { text: `${position} / ${matchCount}, search failed`, kind: "error" };
    return { text: "search failed", kind: "error" };
  }
  if (matchCount > 0) {
    const position = activeIndex >= 0 ? activeIndex + 1 : 1;
    return { text: `${position} / ${matchCount}${status === "scanning" ? "+" : ""}`, kind: "counter" };
  }
  if (status === "done") return { text: "no matches", kind: "empty" };
  return null;
}
