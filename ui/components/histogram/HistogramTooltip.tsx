import { createPortal } from "react-dom";
import type { HistogramBucket } from "@/bridge/types";
import { chartFill, tooltipPosition, tooltipRows, utcStamp } from "./histogramMath";

export interface HistogramTooltipProps {
  open: boolean;
  bucket: HistogramBucket | null;
  /** The pointer in window coordinates. */
  position: { x: number; y: number };
  hasLevel: boolean;
}

export function HistogramTooltip({ open, bucket, position, hasLevel }: HistogramTooltipProps) {
  if (!open || !bucket) return null;
  const { left, top } = tooltipPosition(position.x, position.y, window.innerWidth);
  // In the body, so no clipping or stacking context of the main column can hide it.
  return createPortal(
    <div
      data-testid="histogram-tooltip"
      role="tooltip"
      style={{ left, top }}
      className="pointer-events-none fixed z-[400] flex min-w-[160px] flex-col gap-0.5 rounded-[6px] border border-[var(--popup-border)] bg-[var(--popup-bg)] px-2 py-1.5 font-[family-name:var(--font-mono)] text-[11px] text-[var(--text-primary)] shadow-[var(--popup-shadow)]"
    >
      <div className="text-[10px] text-[var(--text-muted)]">{utcStamp(bucket.timestampMs)}</div>
      {tooltipRows(bucket, hasLevel).map((row) => (
        <div key={row.label} className="flex items-center gap-1.5">
          {row.level && (
            <span className="size-1.5 shrink-0 rounded-full" style={{ background: chartFill(row.level) }} />
          )}
          <span className="flex-1 capitalize">{row.label}</span>
          <span>{row.count}</span>
        </div>
      ))}
    </div>,
    document.body,
  );
}
