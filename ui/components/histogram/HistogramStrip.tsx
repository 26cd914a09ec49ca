// The active view's entries over time, stacked by level, with a Shift-drag time-range selection.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { useLogViewStore } from "@/stores/logViewStore";
import { applyTimeRange } from "@/components/sidebar/applyTimeRange";
import { HistogramTooltip } from "./HistogramTooltip";
import { useHistogramFetch } from "./useHistogramFetch";
import { useShiftHeld } from "./shiftTracker";
import {
  BAR_AREA_HEIGHT,
  INITIAL_WIDTH,
  LEFT_MARGIN,
  SVG_HEIGHT,
  TIME_LABEL_Y,
  barOpacity,
  barRects,
  bucketAt,
  clampX,
  dragBuckets,
  dragRange,
  maxTotal,
  selectionRect,
  slotWidth,
  timeLabels,
  timeLabelX,
  utcStamp,
  valueLabels,
} from "./histogramMath";
import styles from "./histogram.module.css";

interface Drag {
  start: number;
  current: number;
}

export function HistogramStrip() {
  // Only whether the view is empty: a growing total redraws nothing until new buckets come.
  const empty = useLogViewStore((s) => s.totalCount === 0);
  const buckets = useLogViewStore((s) => s.histogramBuckets);
  const hasLevel = useLogViewStore((s) => s.hasLevel);
  const timeRange = useLogViewStore((s) => s.timeRange);
  const pending = useHistogramFetch();
  const shiftHeld = useShiftHeld();

  const [width, setWidth] = useState(INITIAL_WIDTH);
  const [hovered, setHovered] = useState<number | null>(null);
  const [pointer, setPointer] = useState({ x: 0, y: 0 });
  const [drag, setDragState] = useState<Drag | null>(null);
  // The window's mouse-up handler reads the drag from here, so it need not be re-registered on every move.
  const dragRef = useRef<Drag | null>(null);
  const svgRef = useRef<SVGSVGElement | null>(null);

  const setDrag = (next: Drag | null) => {
    dragRef.current = next;
    setDragState(next);
  };

  const measureRef = useCallback((el: HTMLDivElement | null) => {
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver((entries) => {
      const measured = entries[0]?.contentRect.width ?? 0;
      // A strip that is not laid out yet measures 0; keep the last usable width.
      if (measured > LEFT_MARGIN) setWidth(measured);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const dragging = drag !== null;
  useEffect(() => {
    if (!dragging) return;
    const onUp = (event: MouseEvent) => {
      const current = dragRef.current;
      if (!current) return;
      setDrag(null);
      const svg = svgRef.current;
      if (!svg) return;
      const x = clampX(event.clientX - svg.getBoundingClientRect().left, width);
      const range = dragRange(useLogViewStore.getState().histogramBuckets, current.start, x, width);
      if (range) applyTimeRange(range);
    };
    window.addEventListener("mouseup", onUp);
    return () => window.removeEventListener("mouseup", onUp);
  }, [dragging, width]);

  if (empty && buckets.length === 0) return null;

  const drawingX = (event: ReactMouseEvent) => event.clientX - event.currentTarget.getBoundingClientRect().left;

  const onMouseMove = (event: ReactMouseEvent<SVGSVGElement>) => {
    setPointer({ x: event.clientX, y: event.clientY });
    const x = clampX(drawingX(event), width);
    if (dragRef.current) setDrag({ start: dragRef.current.start, current: x });
    else setHovered(shiftHeld || event.shiftKey ? null : bucketAt(x, width, buckets.length));
  };

  const onMouseLeave = () => {
    if (!dragRef.current) setHovered(null);
  };

  const onMouseDown = (event: ReactMouseEvent<SVGSVGElement>) => {
    if (event.button !== 0 || !(shiftHeld || event.shiftKey)) return;
    // Shift-press would otherwise extend the page's text selection.
    event.preventDefault();
    const x = Math.max(LEFT_MARGIN, drawingX(event));
    setHovered(null);
    setDrag({ start: x, current: x });
  };

  const n = buckets.length;
  const slot = slotWidth(width, n);
  const max = maxTotal(buckets);
  const values = valueLabels(max);
  const dragged = drag ? dragBuckets(drag.start, drag.current, width, n) : null;
  const selection = selectionRect(buckets, width, drag, timeRange);
  const opacity = { dragged, range: timeRange, hovered };
  const hoveredBucket = hovered !== null ? (buckets[hovered] ?? null) : null;

  return (
    <div
      ref={measureRef}
      data-testid="histogram-strip"
      className="relative min-h-[97px] shrink-0 bg-[var(--bg-primary)] pt-1"
    >
      {n === 0 ? (
        <div className="flex h-[74px] items-center justify-center">
          <LoadingPill />
        </div>
      ) : (
        <>
          {timeRange.start !== null && timeRange.end !== null && (
            <button
              type="button"
              data-testid="histogram-range-chip"
              onClick={() => applyTimeRange({ start: null, end: null })}
              // The accent tint is see-through; over the bars the chip needs an opaque ground.
              style={{ background: "linear-gradient(var(--accent-blue-bg), var(--accent-blue-bg)), var(--bg-primary)" }}
              className="absolute top-1 right-2 z-10 flex max-w-[50%] cursor-pointer items-center gap-1.5 rounded-[var(--radius-xs)] border border-[var(--accent-blue-border)] px-1.5 py-px font-[family-name:var(--font-mono)] text-[10px] text-[var(--accent-blue-text)]"
            >
              {/* The times are cut, never the ✕. */}
              <span className="min-w-0 truncate">{`${utcStamp(timeRange.start)} – ${utcStamp(timeRange.end)}`}</span>
              <span className="shrink-0 opacity-[var(--opacity-subtle)]">✕</span>
            </button>
          )}
          <svg
            ref={svgRef}
            data-testid="histogram-svg"
            width={width}
            height={SVG_HEIGHT}
            className="block select-none"
            // The top value label hangs from y = 0; its glyphs and halo may reach into the inset above.
            style={{ cursor: dragging || shiftHeld ? "col-resize" : "crosshair", overflow: "visible" }}
            onMouseMove={onMouseMove}
            onMouseLeave={onMouseLeave}
            onMouseDown={onMouseDown}
          >
            {/* A grid line under every value label. */}
            {values.map(({ y }) => (
              <line key={y} x1={0} x2={width} y1={y} y2={y} stroke="var(--border-subtle)" strokeWidth={0.5} />
            ))}
            {buckets.map((b, i) => {
              const rects = barRects(b, i, slot, max, hasLevel);
              if (rects.length === 0) return null;
              return (
                <g key={i} opacity={barOpacity(i, b.timestampMs, opacity)}>
                  {rects.map((r) => (
                    <rect key={r.level} x={r.x} y={r.y} width={r.width} height={r.height} fill={r.fill} />
                  ))}
                </g>
              );
            })}
            {selection && (
              <rect
                data-testid="histogram-selection"
                className={styles.selection}
                x={selection.x}
                y={selection.y}
                width={selection.width}
                height={selection.height}
              />
            )}
            {values.map((label) => (
              <text
                key={label.y}
                className={styles.axisLabel}
                x={4}
                y={label.y}
                // The top label hangs from the top line, the bottom one stands on the base line.
                dominantBaseline={label.y === 0 ? "hanging" : label.y === BAR_AREA_HEIGHT ? undefined : "middle"}
              >
                {label.text}
              </text>
            ))}
            {timeLabels(buckets).map((label, k) => (
              <text
                key={k}
                className={styles.axisLabel}
                x={timeLabelX(label.index, slot, width, label.text)}
                y={TIME_LABEL_Y}
                textAnchor="middle"
              >
                {label.text}
              </text>
            ))}
          </svg>
          {pending && (
            <div className="pointer-events-none absolute inset-x-0 top-[36px] flex -translate-y-1/2 justify-center">
              <LoadingPill />
            </div>
          )}
          <HistogramTooltip
            open={hoveredBucket !== null && !dragging && !shiftHeld}
            bucket={hoveredBucket}
            position={pointer}
            hasLevel={hasLevel}
          />
        </>
      )}
      <p className="pb-1 text-center font-[family-name:var(--font-mono)] text-[10px] text-[var(--text-muted)] opacity-60">
        Hold{" "}
        <kbd className="rounded-[3px] border border-[var(--border-muted)] bg-[var(--bg-hover)] px-1 font-[inherit]">
          Shift
        </kbd>{" "}
        and drag to select a time range
      </p>
    </div>
  );
}

function LoadingPill() {
  return (
    <div
      role="status"
      aria-live="polite"
      aria-busy="true"
      className="flex items-center gap-1.5 rounded-full border border-[var(--border-muted)] bg-[var(--bg-elevated)] px-2.5 py-0.5 text-[11px] text-[var(--text-muted)] shadow-[var(--shadow-sm)]"
    >
      <span className={`size-1.5 rounded-full bg-[var(--accent-blue)] ${styles.dot}`} />
      Loading histogram
    </div>
  );
}
