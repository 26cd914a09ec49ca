// The part of a long text the details lay out. Laying out a megabyte of wrapped text stalls the
// page for seconds, so only its first SHOWN_BYTES are drawn and the rest is counted, in UTF-8
// bytes like the back end's own cuts, so that the two counts add up to the bytes left out of the
// whole text.

export const SHOWN_BYTES = 32 * 1024;

export interface ShownPart {
  text: string;
  /** Bytes of the whole text not in `text`: those cut here and those the back end left out. */
  omittedBytes: number;
}

const encoder = new TextEncoder();

/**
 * The first at most `bound` bytes of `text`, cut before a whole character, and the bytes left
 * out; `omittedBytes` are those the back end already left out of it.
 */
export function shownPart(text: string, omittedBytes = 0, bound = SHOWN_BYTES): ShownPart {
  // No character takes more than three bytes per code unit: a short text is whole.
  if (text.length * 3 <= bound) return { text, omittedBytes };
  // The encoder stops before the first character that would not fit.
  const read = encoder.encodeInto(text, new Uint8Array(bound)).read ?? text.length;
  if (read >= text.length) return { text, omittedBytes };
  return { text: text.slice(0, read), omittedBytes: omittedBytes + encoder.encode(text.slice(read)).length };
}
