import type { ReactNode } from "react";
import { Container, FileText, Play, Terminal } from "lucide-react";
import { useOpenFileSource } from "@/bridge/sourceHooks";
import { Button } from "@/controls/Button";
import type { EmptyStateActions } from "./useEmptyStateDialogs";

function ActionButton({ icon, label, onClick }: { icon: ReactNode; label: string; onClick: () => void }) {
  return (
    <Button
      variant="bordered"
      className="w-full justify-start gap-2 rounded-(--radius-md) px-3 py-2 text-[13px] text-(--text-secondary)"
      onClick={onClick}
    >
      {icon}
      {label}
    </Button>
  );
}

export function EmptyState({ actions }: { actions: EmptyStateActions }) {
  const openFile = useOpenFileSource();

  return (
    <div
      data-testid="empty-state"
      className="flex flex-1 items-center justify-center bg-(--bg-primary)"
      style={{
        backgroundImage: "radial-gradient(var(--border-subtle) 1px, transparent 1px)",
        backgroundSize: "16px 16px",
      }}
    >
      <div className="flex max-w-[360px] flex-col items-center gap-3 text-center">
        <h2 className="m-0 text-[15px] font-semibold text-(--text-primary)">It's empty in here</h2>
        <p className="m-0 text-[13px] text-(--text-muted)">
          Open a file, stream from the terminal, run a command, or attach to a Docker container to see your logs here.
        </p>
        <div className="mt-2 flex w-[220px] flex-col gap-2">
          <ActionButton icon={<FileText size={14} />} label="Open file" onClick={() => void openFile()} />
          <ActionButton icon={<Terminal size={14} />} label="Pipe from terminal" onClick={() => void actions.openPipe()} />
          <ActionButton icon={<Play size={14} />} label="Run command" onClick={actions.openCommand} />
          <ActionButton icon={<Container size={14} />} label="Docker container" onClick={actions.openDocker} />
        </div>
      </div>
    </div>
  );
}
