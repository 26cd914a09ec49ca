import type { ReactNode } from "react";
import { Container, FileText, Play, Terminal } from "lucide-react";
import { Button } from "@/controls/Button";

interface AddSourceMenuProps {
  onOpenFile: () => void;
  onPipe: () => void;
  onCommand: () => void;
  onDocker: () => void;
}

function Item({ icon, label, onClick }: { icon: ReactNode; label: string; onClick: () => void }) {
  return (
    <Button variant="ghost-menu" role="menuitem" onClick={onClick}>
      <span className="flex shrink-0 text-(--text-muted)" aria-hidden="true">
        {icon}
      </span>
      {label}
    </Button>
  );
}

/** The popup under the panel's add button. */
export function AddSourceMenu({ onOpenFile, onPipe, onCommand, onDocker }: AddSourceMenuProps) {
  return (
    <div
      role="menu"
      aria-label="Add source"
      className="absolute top-[calc(100%+6px)] right-0 z-30 flex min-w-[168px] flex-col rounded-(--radius-md) border border-(--popup-border) bg-(--popup-bg) p-1 shadow-(--popup-shadow)"
    >
      <Item icon={<FileText size={14} />} label="Open File" onClick={onOpenFile} />
      <Item icon={<Terminal size={14} />} label="Pipe from terminal" onClick={onPipe} />
      <Item icon={<Play size={14} />} label="Run Command" onClick={onCommand} />
      <Item icon={<Container size={14} />} label="Docker Container" onClick={onDocker} />
    </div>
  );
}
