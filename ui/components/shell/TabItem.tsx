import { useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { X } from "lucide-react";
import { cn } from "@/controls/cn";
import type { TabRecord } from "@/stores/tabsStore";
import { activateTab, closeTab, commitRename } from "./tabActions";

export interface TabItemProps {
  tab: TabRecord;
  active: boolean;
  /** False while the tab is the only one: the last tab cannot be closed. */
  closable: boolean;
}

export function TabItem({ tab, active, closable }: TabItemProps) {
  const [renaming, setRenaming] = useState(false);
  const [draft, setDraft] = useState("");
  // Enter and the blur that follows the field's unmounting must commit once only.
  const editing = useRef(false);

  const startRename = () => {
    // A double click inside the open field selects a word; it must not reset what was typed.
    if (editing.current) return;
    editing.current = true;
    setDraft(tab.name);
    setRenaming(true);
  };
  const finishRename = (commit: boolean) => {
    if (!editing.current) return;
    editing.current = false;
    if (commit) commitRename(tab.id, draft);
    setRenaming(false);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      finishRename(true);
    } else if (event.key === "Escape") {
      event.preventDefault();
      finishRename(false);
    }
  };
  const onClick = () => {
    if (active || renaming) return;
    void activateTab(tab.id);
  };
  const onClose = (event: MouseEvent) => {
    event.stopPropagation();
    closeTab(tab.id);
  };

  return (
    <div
      role="tab"
      aria-selected={active}
      data-testid="tab-item"
      onClick={onClick}
      onDoubleClick={startRename}
      className={cn(
        "group relative flex h-full shrink-0 items-center gap-1 border-r border-[var(--border-subtle)] px-3 text-[12px] select-none",
        active
          ? "cursor-default bg-[var(--bg-secondary)] text-[var(--text-primary)]"
          : "cursor-pointer text-[var(--text-subtle)] hover:bg-[var(--bg-hover)] hover:text-[var(--text-secondary)]",
      )}
    >
      {renaming ? (
        <input
          aria-label="Tab name"
          value={draft}
          autoFocus
          onFocus={(event) => event.currentTarget.select()}
          onChange={(event) => setDraft(event.currentTarget.value)}
          onKeyDown={onKeyDown}
          onBlur={() => finishRename(true)}
          className="w-20 border-0 bg-transparent p-0 text-[12px] text-inherit outline-none"
        />
      ) : (
        <span className="max-w-[120px] truncate">{tab.name}</span>
      )}
      {closable && (
        <button
          type="button"
          title="Close tab"
          aria-label="Close tab"
          onClick={onClose}
          onDoubleClick={(event) => event.stopPropagation()}
          className={cn(
            "flex h-3.5 w-3.5 shrink-0 cursor-pointer items-center justify-center rounded-[var(--radius-xs)] border-0 bg-transparent p-0 text-inherit hover:bg-[var(--bg-hover)]",
            active ? "opacity-60" : "opacity-0 group-hover:opacity-60",
          )}
        >
          <X size={9} />
        </button>
      )}
      {active && <span aria-hidden="true" className="absolute inset-x-0 bottom-0 h-0.5 bg-[var(--accent-blue)]" />}
    </div>
  );
}
