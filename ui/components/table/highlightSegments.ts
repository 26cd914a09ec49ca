// Cuts styled segments at the edges of highlight ranges, which count in the plain text that the
// segments make up together.
import type { HighlightRange } from "@/query/highlightRanges";
import type { StyledSegment } from "./ansi";

export interface TextPiece {
  text: string;
  marked: boolean;
}

/** For each segment, its text as pieces that are marked where a range covers them. */
export function splitByRanges(segments: readonly StyledSegment[], ranges: readonly HighlightRange[]): TextPiece[][] {
  const out: TextPiece[][] = [];
  let r = 0;
  let start = 0;
  for (const seg of segments) {
    const end = start + seg.text.length;
    const pieces: TextPiece[] = [];
    let at = start;
    while (r < ranges.length && ranges[r].start < end) {
      const from = Math.max(ranges[r].start, at);
      const to = Math.min(ranges[r].end, end);
      if (from > at) pieces.push({ text: seg.text.slice(at - start, from - start), marked: false });
      if (to > from) pieces.push({ text: seg.text.slice(from - start, to - start), marked: true });
      at = Math.max(at, to);
      // A range that runs on into the next segment is kept for it.
      if (ranges[r].end > end) break;
      r++;
    }
    if (at < end) pieces.push({ text: seg.text.slice(at - start), marked: false });
    out.push(pieces);
    start = end;
  }
  return out;
}
