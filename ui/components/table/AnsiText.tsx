// Log text as styled runs and links. Everything is rendered as text nodes, never as markup.
import { Fragment, memo, useMemo, type MouseEvent, type ReactNode } from "react";
import { openUrl } from "@/bridge/shell";
import { highlightRanges } from "@/query/highlightRanges";
import { segmentsOf } from "./ansi";
import { splitByRanges, type TextPiece } from "./highlightSegments";
import styles from "./rows.module.css";

export interface AnsiTextProps {
  text: string;
  /** Query text whose terms are marked; none marks nothing. */
  query?: string | null;
  className?: string;
  /** Class of the marked pieces (the active search match uses a stronger one). */
  activeClass?: string;
  linkClassName?: string;
  /** Drawn after the text, inside the same element (a cut text's mark). */
  after?: ReactNode;
}

/** Only web links leave the page, and only through the shell's opener. */
export function isOpenableUrl(href: string): boolean {
  try {
    const { protocol } = new URL(href);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

function openLink(event: MouseEvent<HTMLAnchorElement>, href: string) {
  // The view must never navigate, and the row under the link must not be selected.
  event.preventDefault();
  event.stopPropagation();
  if (!isOpenableUrl(href)) return;
  openUrl(href).catch((error: unknown) => console.error("Failed to open link:", error));
}

function stopNavigation(event: MouseEvent<HTMLAnchorElement>) {
  event.preventDefault();
  event.stopPropagation();
}

function renderPieces(pieces: TextPiece[], markClass: string): ReactNode {
  if (pieces.length === 1 && !pieces[0].marked) return pieces[0].text;
  return pieces.map((piece, i) =>
    piece.marked ? (
      <mark key={i} className={markClass}>
        {piece.text}
      </mark>
    ) : (
      piece.text
    ),
  );
}

export const AnsiText = memo(function AnsiText({
  text,
  query,
  className,
  activeClass = styles.highlight,
  linkClassName,
  after,
}: AnsiTextProps) {
  const segments = segmentsOf(text);
  // Ranges count in the text without its escape sequences, so a term can span colour runs.
  const pieces = useMemo(() => {
    if (!query) return null;
    const ranges = highlightRanges(segments.map((seg) => seg.text).join(""), query);
    return ranges.length > 0 ? splitByRanges(segments, ranges) : null;
  }, [segments, query]);
  const content = (i: number, text: string): ReactNode => (pieces ? renderPieces(pieces[i], activeClass) : text);
  return (
    <span className={className}>
      {segments.map((seg, i) =>
        seg.href !== undefined ? (
          <a
            key={i}
            href={seg.href}
            aria-label={seg.href}
            style={seg.style}
            className={linkClassName}
            onClick={(e) => openLink(e, seg.href as string)}
            onAuxClick={stopNavigation}
          >
            {content(i, seg.text)}
          </a>
        ) : seg.style ? (
          <span key={i} style={seg.style}>
            {content(i, seg.text)}
          </span>
        ) : pieces ? (
          <Fragment key={i}>{content(i, seg.text)}</Fragment>
        ) : (
          seg.text
        ),
      )}
      {after}
    </span>
  );
});
