import type { SearchStatus } from "@/stores/logViewStore";

export interface MatchCounter {
  text: string;
  /** "progress" while only lines have been scanned, "counter" for "{i} / {n}", "empty" for "no matches". */
  kind: "progress" | "counter" | "empty";
}

/** What the toolbar shows beside the editor for a search, or null when it shows nothing. */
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
  if (matchCount > 0) {
    const position = activeIndex >= 0 ? activeIndex + 1 : 1;
    return { text: `${position} / ${matchCount}${status === "scanning" ? "+" : ""}`, kind: "counter" };
  }
  if (status === "done") return { text: "no matches", kind: "empty" };
  return null;
}
