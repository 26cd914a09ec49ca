import { memo, useRef } from "react";
import { Pencil, Play, RotateCw, Square, X } from "lucide-react";
import { Button } from "@/controls/Button";
import { Checkbox } from "@/controls/Checkbox";
import { cn } from "@/controls/cn";
import { useOutsideClick } from "@/controls/useOutsideClick";
import type { SourceActionState } from "@/stores/sourceActionsStore";
import type { SourceRecord } from "@/stores/sourcesStore";
import { ColorPalettePopover } from "./ColorPalettePopover";
import { formatLabel } from "./formatLabel";
import { sourceStatusText } from "./sourceStatusText";

/** What a row's controls do; one set for every row, so that a row redraws only when its source does. */
export interface SourceRowActions {
  toggleVisible(source: SourceRecord): void;
  togglePalette(source: SourceRecord): void;
  closePalette(source: SourceRecord): void;
  pickColor(source: SourceRecord, color: string): void;
  edit(source: SourceRecord): void;
  stop(source: SourceRecord): void;
  restart(source: SourceRecord): void;
  remove(source: SourceRecord): void;
}

export interface SourceRowProps {
  source: SourceRecord;
  color: string | undefined;
  /** Shown in the active tab. */
  visible: boolean;
  paletteOpen: boolean;
  /** A stop, restart or removal of this source in flight: its buttons wait for the answer. */
  pending?: SourceActionState;
  actions: SourceRowActions;
}

const ACTION = "hover:bg-(--bg-elevated)";

export const SourceRow = memo(function SourceRow({ source, color, visible, paletteOpen, pending, actions }: SourceRowProps) {
  const colorRef = useRef<HTMLDivElement>(null);
  useOutsideClick(colorRef, paletteOpen, () => actions.closePalette(source), "mousedown");
  const status = sourceStatusText(source);
  const isCommand = source.sourceType === "command";
  // A hidden source is dimmed piece by piece rather than as a whole row, so that its open
  // palette is not drawn see-through. Its checkbox, the way to show it again, is left out: an
  // unchecked box dimmed as well all but vanishes in the light theme.
  const dim = visible ? undefined : "opacity-55";
  // Stop, resume and restart wait for any action in flight; a removal may follow a stop or a
  // restart (it waits for it), but not another removal.
  const held = pending !== undefined;

  return (
    <li
      data-testid={`source-row-${source.id}`}
      data-hidden={visible ? undefined : ""}
      aria-busy={held || undefined}
      className="group relative flex items-center gap-2 rounded-sm py-1 pr-3 pl-1 hover:bg-(--bg-hover)"
    >
      <Checkbox
        checked={visible}
        onCheckedChange={() => actions.toggleVisible(source)}
        aria-label={`${source.name} active in this tab`}
        title={visible ? "Active in this tab" : "Show in this tab"}
        className="size-[15px]"
      />
      {/* The palette's presses must not reach the sidebar, which would start a window drag. */}
      <div ref={colorRef} className="relative flex shrink-0" onMouseDown={(e) => e.stopPropagation()}>
        <button
          type="button"
          title="Change color"
          aria-expanded={paletteOpen}
          onClick={() => actions.togglePalette(source)}
          className={cn("size-3 cursor-pointer rounded-[3px] border-0 p-0 hover:ring-2 hover:ring-(--border-muted)", dim)}
          style={{ backgroundColor: color ?? "var(--text-muted)" }}
        />
        {paletteOpen ? <ColorPalettePopover current={color} onSelect={(picked) => actions.pickColor(source, picked)} /> : null}
      </div>
      {/* The name keeps some room however long the status text is; the status gives way. */}
      <div className={cn("flex min-w-12 flex-1 flex-col", dim)}>
        <span className="truncate text-[12px] font-medium text-(--text-primary)">{source.name}</span>
        {source.detectedFormat ? (
          <span className="truncate text-[10px] leading-tight text-(--text-faint)">
            {formatLabel(source.detectedFormat)}
          </span>
        ) : null}
      </div>
      {status ? (
        <span
          className={cn("min-w-0 truncate text-[11px] text-(--text-muted) group-hover:hidden group-has-focus-visible:hidden", dim)}
          title={source.statusMessage ? status : undefined}
        >
          {status}
        </span>
      ) : null}
      <div className={cn("hidden shrink-0 items-center gap-0.5 group-hover:flex group-has-focus-visible:flex", dim)}>
        {isCommand ? (
          <>
            <Button variant="ghost" size="xs" className={ACTION} title="Edit command" aria-label="Edit command" onClick={() => actions.edit(source)}>
              <Pencil size={10} />
            </Button>
            {source.status === "stopped" ? (
              <Button variant="ghost" size="xs" className={ACTION} title="Resume command" aria-label="Resume command" disabled={held} onClick={() => actions.restart(source)}>
                <Play size={10} />
              </Button>
            ) : (
              <Button variant="ghost" size="xs" className={ACTION} title="Stop command" aria-label="Stop command" disabled={held} onClick={() => actions.stop(source)}>
                <Square size={10} />
              </Button>
            )}
            <Button variant="ghost" size="xs" className={ACTION} title="Restart command" aria-label="Restart command" disabled={held} onClick={() => actions.restart(source)}>
              <RotateCw size={10} />
            </Button>
          </>
        ) : null}
        <Button variant="ghost" size="xs" className={ACTION} title="Remove source" aria-label="Remove source" disabled={pending === "removing"} onClick={() => actions.remove(source)}>
          <X size={11} />
        </Button>
      </div>
    </li>
  );
});
