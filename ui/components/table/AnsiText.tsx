// Log text as styled runs and links. Everything is rendered as text nodes, never as markup.
import { memo, type MouseEvent } from "react";
import { openUrl } from "@/bridge/shell";
import { segmentsOf } from "./ansi";

export interface AnsiTextProps {
  text: string;
  className?: string;
  linkClassName?: string;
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

export const AnsiText = memo(function AnsiText({ text, className, linkClassName }: AnsiTextProps) {
  const segments = segmentsOf(text);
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
            {seg.text}
          </a>
        ) : seg.style ? (
          <span key={i} style={seg.style}>
            {seg.text}
          </span>
        ) : (
          seg.text
        ),
      )}
    </span>
  );
});
