import { useCallback, useEffect, useRef, useState } from "react";
import { RefreshCw } from "lucide-react";
import { listDockerContainers } from "@/bridge/commands";
import { useDockerSource } from "@/bridge/sourceHooks";
import type { DockerContainerInfo } from "@/bridge/types";
import { Button } from "@/controls/Button";
import { cn } from "@/controls/cn";
import {
  DialogBody,
  DialogCancelButton,
  DialogFooter,
  DialogFrame,
  DialogHeader,
  DialogPrimaryButton,
} from "@/controls/DialogFrame";
import { errorText } from "@/bridge/errorText";

interface DockerSourceDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

type Phase = "loading" | "ready" | "error";

const DOCKER_HINT = "Make sure Docker is running on your machine.";

export function DockerSourceDialog({ open, onOpenChange }: DockerSourceDialogProps) {
  const { attachContainer } = useDockerSource();
  const [phase, setPhase] = useState<Phase>("loading");
  const [containers, setContainers] = useState<DockerContainerInfo[]>([]);
  const [loadError, setLoadError] = useState("");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [attaching, setAttaching] = useState(false);
  const [attachError, setAttachError] = useState<string | null>(null);
  const attachingRef = useRef(false);
  // Each load and each close bumps this, so a listing that answers late is not shown.
  const loadGeneration = useRef(0);

  const load = useCallback(async () => {
    const generation = ++loadGeneration.current;
    setPhase("loading");
    setSelectedId(null);
    try {
      const list = await listDockerContainers();
      if (generation !== loadGeneration.current) return;
      setContainers(list);
      setPhase("ready");
    } catch (error) {
      if (generation !== loadGeneration.current) return;
      setLoadError(errorText(error));
      setPhase("error");
    }
  }, []);

  useEffect(() => {
    if (open) {
      void load();
      return;
    }
    loadGeneration.current++;
    setContainers([]);
    setSelectedId(null);
    setAttachError(null);
    attachingRef.current = false;
    setAttaching(false);
    setPhase("loading");
  }, [open, load]);

  const attach = async (container: DockerContainerInfo | undefined) => {
    if (!container || attachingRef.current) return;
    attachingRef.current = true;
    setAttaching(true);
    setAttachError(null);
    try {
      await attachContainer(container);
      onOpenChange(false);
    } catch (error) {
      setAttachError(errorText(error));
    } finally {
      attachingRef.current = false;
      setAttaching(false);
    }
  };

  const selected = containers.find((c) => c.id === selectedId);

  return (
    <DialogFrame open={open} onOpenChange={onOpenChange} className="max-w-[480px]">
      <DialogHeader title="Attach to Container" />
      <DialogBody className="p-0">
        {phase === "loading" ? (
          <p className="px-5 py-8 text-center text-[13px] text-(--text-muted)">Loading containers…</p>
        ) : phase === "error" ? (
          <div className="flex flex-col items-center gap-2 px-5 py-6 text-center text-[13px]">
            <p className="font-medium text-(--text-primary)">Could not connect to Docker</p>
            <p className="break-all text-[12px] text-(--text-muted)">{loadError}</p>
            <p className="text-[12px] text-(--text-muted)">{DOCKER_HINT}</p>
            <Button variant="inline" className="text-[12px] text-(--accent-blue)" onClick={() => void load()}>
              Try again
            </Button>
          </div>
        ) : containers.length === 0 ? (
          <div className="flex flex-col items-center gap-2 px-5 py-8 text-center text-[13px] text-(--text-muted)">
            <p>No running containers found.</p>
            <Button variant="inline" className="text-[12px]" onClick={() => void load()}>
              Refresh
            </Button>
          </div>
        ) : (
          <>
            <ul className="m-0 flex max-h-[300px] list-none flex-col gap-1 overflow-y-auto p-2">
              {containers.map((container) => {
                const isSelected = container.id === selectedId;
                return (
                  <li key={container.id}>
                    <button
                      type="button"
                      aria-pressed={isSelected}
                      onClick={() => setSelectedId(container.id)}
                      onDoubleClick={() => void attach(container)}
                      className={cn(
                        "flex w-full cursor-pointer items-center gap-3 rounded-(--radius-md) border border-transparent bg-transparent px-3 py-2 text-left",
                        isSelected
                          ? "border-(--accent-blue-border) bg-(--accent-blue-bg)"
                          : "hover:bg-(--bg-hover)",
                      )}
                    >
                      <span className="flex min-w-0 flex-1 flex-col gap-0.5">
                        <span className="truncate text-[13px] font-medium text-(--text-primary)">{container.name}</span>
                        <span className="truncate text-[11px] text-(--text-muted)">
                          {container.image} <span className="text-(--text-faint)">·</span> {container.status}
                        </span>
                      </span>
                      <span className="shrink-0 font-mono text-[10px] text-(--text-faint)">{container.id}</span>
                    </button>
                  </li>
                );
              })}
            </ul>
            {attachError != null ? (
              <div className="px-5 pb-3 text-[12px]">
                <p className="break-all text-(--level-error-text)">{attachError}</p>
                <p className="text-(--text-muted)">{DOCKER_HINT}</p>
              </div>
            ) : null}
          </>
        )}
      </DialogBody>
      <DialogFooter>
        <Button
          variant="inline"
          className="mr-auto inline-flex items-center gap-1.5 text-[12px]"
          disabled={phase === "loading"}
          onClick={() => void load()}
        >
          <RefreshCw size={12} aria-hidden="true" />
          Refresh
        </Button>
        <DialogCancelButton />
        <DialogPrimaryButton
          label={attaching ? "Attaching…" : "Attach"}
          onClick={() => void attach(selected)}
          disabled={!selected || attaching}
        />
      </DialogFooter>
    </DialogFrame>
  );
}
