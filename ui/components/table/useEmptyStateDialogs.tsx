// The source dialogs that the empty state opens. Their state lives with the table, not the empty
// state: the first line to arrive replaces the empty state, and an open dialog (the pipe dialog's
// Connect step, say) must stay open through that.
import { useState, type ReactNode } from "react";
import { checkCliInstalled } from "@/bridge/commands";
import { CommandSourceDialog } from "@/components/sources/CommandSourceDialog";
import { DockerSourceDialog } from "@/components/sources/DockerSourceDialog";
import { PipeSourceDialog } from "@/components/sources/PipeSourceDialog";

export interface EmptyStateActions {
  openPipe: () => Promise<void>;
  openCommand: () => void;
  openDocker: () => void;
}

export function useEmptyStateDialogs(): { actions: EmptyStateActions; dialogs: ReactNode } {
  // Asked once; kept for the life of the table and set once the pipe dialog installs the script.
  const [cliInstalled, setCliInstalled] = useState<boolean | null>(null);
  const [pipeOpen, setPipeOpen] = useState(false);
  const [commandOpen, setCommandOpen] = useState(false);
  const [dockerOpen, setDockerOpen] = useState(false);
  // The command and Docker dialogs start from scratch each time they open.
  const [dialogKey, setDialogKey] = useState(0);

  const actions: EmptyStateActions = {
    openPipe: async () => {
      if (cliInstalled === null) {
        try {
          setCliInstalled(await checkCliInstalled());
        } catch (error) {
          console.error("Failed to check for txpipe:", error);
          return;
        }
      }
      setPipeOpen(true);
    },
    openCommand: () => {
      setDialogKey((k) => k + 1);
      setCommandOpen(true);
    },
    openDocker: () => {
      setDialogKey((k) => k + 1);
      setDockerOpen(true);
    },
  };

  const dialogs = (
    <>
      <PipeSourceDialog
        open={pipeOpen}
        onOpenChange={setPipeOpen}
        cliInstalled={cliInstalled === true}
        onCliInstalled={() => setCliInstalled(true)}
      />
      {commandOpen && <CommandSourceDialog key={dialogKey} open onOpenChange={setCommandOpen} />}
      {dockerOpen && <DockerSourceDialog key={dialogKey} open onOpenChange={setDockerOpen} />}
    </>
  );

  return { actions, dialogs };
}
