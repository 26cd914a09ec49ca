import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { cn } from "@/controls/cn";
import { useWindowDrag } from "@/controls/useWindowDrag";
import { SourcesPanel } from "@/components/sources/SourcesPanel";
import { useLogViewStore } from "@/stores/logViewStore";
import { DateRangePanel } from "./DateRangePanel";
import { LevelFilterPanel } from "./LevelFilterPanel";
import { clampSidebarWidth, readSidebarWidth, storeSidebarWidth } from "./sidebarWidth";

export function Sidebar() {
  const drag = useWindowDrag();
  const hasLevel = useLogViewStore((s) => s.hasLevel);
  const [width, setWidth] = useState(readSidebarWidth);
  const [resizing, setResizing] = useState(false);
  const start = useRef({ x: 0, width: 0 });

  const onHandleDown = (event: ReactMouseEvent) => {
    // The handle resizes; it must neither move the window nor select text.
    event.preventDefault();
    event.stopPropagation();
    start.current = { x: event.clientX, width };
    setResizing(true);
  };

  useEffect(() => {
    if (!resizing) return;
    const onMove = (event: MouseEvent) => {
      const next = clampSidebarWidth(start.current.width + event.clientX - start.current.x);
      storeSidebarWidth(next);
      setWidth(next);
    };
    const onUp = () => setResizing(false);
    document.addEventListener("mousemove", onMove);
    document.addEventListener("mouseup", onUp);
    return () => {
      document.removeEventListener("mousemove", onMove);
      document.removeEventListener("mouseup", onUp);
    };
  }, [resizing]);

  return (
    <aside
      data-testid="sidebar"
      onMouseDown={drag.onMouseDown}
      style={{ width }}
      className="relative flex min-h-0 shrink-0 flex-col bg-[var(--sidebar-bg)] select-none"
    >
      {/* The panels scroll beneath the resize handle, which stays outside the scroll box at full
          height; names truncate to the sidebar's width, so nothing ever scrolls sideways. */}
      <div data-testid="sidebar-scroll" className="min-h-0 flex-1" style={{ overflowX: "hidden", overflowY: "auto" }}>
        <SourcesPanel />
        <div className="px-2 pt-2.5 pb-1.5">
          <LevelFilterPanel />
          {hasLevel && <div className="h-3" />}
          <DateRangePanel />
        </div>
      </div>
      <div
        data-testid="sidebar-resize-handle"
        onMouseDown={onHandleDown}
        className={cn(
          "absolute top-0 right-0 z-10 h-full w-1 cursor-col-resize hover:bg-[var(--accent-blue)]/30",
          resizing && "bg-[var(--accent-blue)]/50 hover:bg-[var(--accent-blue)]/50",
        )}
      />
    </aside>
  );
}
