import type { ReactNode } from "react";
import { ChevronDown, ChevronRight } from "lucide-react";

interface PanelHeaderProps {
  label: string;
  expanded: boolean;
  onToggle: () => void;
  /** Controls at the right of the row, outside the toggle button. */
  children?: ReactNode;
}

/** A sidebar panel's header row: its title and chevron toggle the panel's body. */
export function PanelHeader({ label, expanded, onToggle, children }: PanelHeaderProps) {
  const Chevron = expanded ? ChevronDown : ChevronRight;
  return (
    <div className="flex items-center gap-[5px] rounded-(--radius-sm) py-[2px] pr-[6px] pl-[4px] hover:bg-(--bg-hover)">
      <button
        type="button"
        aria-expanded={expanded}
        onClick={onToggle}
        className="flex min-w-0 flex-1 cursor-pointer items-center gap-[5px] border-0 bg-transparent p-0 text-left"
      >
        <span className="truncate text-(length:--font-md) font-semibold text-(--text-muted)">{label}</span>
        <Chevron size={11} aria-hidden="true" className="shrink-0 text-(--text-subtle)" />
      </button>
      {children}
    </div>
  );
}
