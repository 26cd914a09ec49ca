// The browser lays out wrapped text whose spaces are kept at about a millisecond per KiB, and the
// details can hold three long blocks: the message, a field and the raw text, each up to
// SHOWN_BYTES. A long block is therefore laid out only once it comes near the screen, and until
// then takes a height estimated from its length, so that opening an entry lays out one at most.
import type { CSSProperties } from "react";

const LAZY_FROM_CHARS = 4 * 1024;
// About what the panel's column of 12 to 13 px monospace holds: characters per line, line height.
const CHARS_PER_LINE = 70;
const LINE_PX = 20;

/** The style of a block holding `text`: none for a short one. */
export function lazyLayout(text: string): CSSProperties | undefined {
  if (text.length < LAZY_FROM_CHARS) return undefined;
  return {
    contentVisibility: "auto",
    containIntrinsicBlockSize: `auto ${Math.ceil(text.length / CHARS_PER_LINE) * LINE_PX}px`,
  };
}
