import type { ReactNode } from "react";

export interface VirtualRowProps {
  index: number;
  /** Offset of the row from the top of the block that holds the rows. */
  top: number;
  /** The virtualiser's measuring ref: rows grow with wrapped messages. */
  measure: (element: HTMLElement | null) => void;
  children: ReactNode;
}

/** One rendered row of a virtualised list, placed at its offset and measured once drawn. */
export function VirtualRow({ index, top, measure, children }: VirtualRowProps) {
  return (
    <div
      data-index={index}
      ref={measure}
      className="absolute left-0 top-0 w-full"
      style={{ transform: `translateY(${top}px)` }}
    >
      {children}
    </div>
  );
}
