import { useEffect, useRef } from "react";
import { SOURCE_COLORS } from "@/stores/sourcesStore";

interface ColorPalettePopoverProps {
  current: string | undefined;
  onSelect: (color: string) => void;
}

/** The ten source colours in two rows; the current one is ringed in its own colour. */
export function ColorPalettePopover({ current, onSelect }: ColorPalettePopoverProps) {
  const ref = useRef<HTMLDivElement>(null);
  // The palette hangs below its row inside the sidebar's scroll box; on a row near the box's bottom
  // edge it would open cut off, so the box scrolls just far enough to show it whole.
  useEffect(() => {
    ref.current?.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, []);
  return (
    <div
      ref={ref}
      role="group"
      aria-label="Source colors"
      className="absolute top-[calc(100%+5px)] left-0 z-20 grid grid-cols-[repeat(5,14px)] gap-1 rounded-(--radius-md) border border-(--popup-border) bg-(--popup-bg) p-1.5 shadow-(--popup-shadow)"
    >
      {SOURCE_COLORS.map((color) => {
        const isCurrent = color === current;
        return (
          <button
            key={color}
            type="button"
            title={color}
            aria-label={color}
            aria-pressed={isCurrent}
            onClick={() => onSelect(color)}
            className="size-3.5 cursor-pointer rounded-[3px] border-0 p-0"
            style={{
              backgroundColor: color,
              boxShadow: isCurrent ? `0 0 0 1.5px var(--popup-bg), 0 0 0 3px ${color}` : undefined,
            }}
          />
        );
      })}
    </div>
  );
}
