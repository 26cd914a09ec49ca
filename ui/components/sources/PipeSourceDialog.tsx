import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Check, Copy, Terminal } from "lucide-react";
import { checkLocalBinInPath, installCliHelper } from "@/bridge/commands";
import { errorText } from "@/bridge/errorText";
import { usePipeSource } from "@/bridge/sourceHooks";
import { Button } from "@/controls/Button";
import {
  DialogBody,
  DialogCancelButton,
  DialogFooter,
  DialogFrame,
  DialogHeader,
  DialogPrimaryButton,
} from "@/controls/DialogFrame";
import { pipeCommandLine, pipeNameError } from "./pipeCommand";
import { SourceFormField } from "./SourceFormField";

interface PipeSourceDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Whether the `txpipe` helper script is installed. */
  cliInstalled: boolean;
  onCliInstalled: () => void;
}

const COPIED_MS = 2000;

const Mono = ({ children }: { children: string }) => <code className="font-mono text-(--text-primary)">{children}</code>;

export function PipeSourceDialog({ open, onOpenChange, cliInstalled, onCliInstalled }: PipeSourceDialogProps) {
  const { createPipe } = usePipeSource();
  const [step, setStep] = useState<"name" | "command">("name");
  const [name, setName] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [pipeName, setPipeName] = useState<string | null>(null);
  const [commandLine, setCommandLine] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [inPath, setInPath] = useState<boolean | null>(null);
  const [installing, setInstalling] = useState(false);
  // Set here as soon as the install succeeds, so the box and the command line agree even before
  // the owner's new flag arrives.
  const [installedHere, setInstalledHere] = useState(false);
  const creatingRef = useRef(false);
  const installingRef = useRef(false);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Bumped by every close: answers that arrive after it belong to a dialog the user has left.
  const session = useRef(0);
  const installed = cliInstalled || installedHere;

  const clearCopyTimer = () => {
    if (copyTimer.current) clearTimeout(copyTimer.current);
    copyTimer.current = null;
  };
  useEffect(() => clearCopyTimer, []);

  const askPath = (current: number) => {
    checkLocalBinInPath()
      .then((answer) => {
        if (current === session.current) setInPath(answer);
      })
      .catch((e: unknown) => console.error("Failed to check PATH:", e));
  };

  const changeOpen = (next: boolean) => {
    if (!next) {
      session.current++;
      clearCopyTimer();
      setStep("name");
      setName("");
      setError(null);
      setPipeName(null);
      setCommandLine(null);
      setCopied(false);
      setInPath(null);
    }
    onOpenChange(next);
  };

  const create = async () => {
    if (creatingRef.current) return;
    const trimmed = name.trim();
    const invalid = pipeNameError(trimmed);
    if (invalid) {
      setError(invalid);
      return;
    }
    const current = session.current;
    creatingRef.current = true;
    setCreating(true);
    try {
      await createPipe(trimmed);
    } catch (failure) {
      // The dialog stays on step "name" with the back end's reason under the name.
      if (current === session.current) setError(errorText(failure));
      return;
    } finally {
      creatingRef.current = false;
      setCreating(false);
    }
    if (current !== session.current) return;
    setPipeName(trimmed);
    setCommandLine(pipeCommandLine(trimmed, installed));
    if (installed) askPath(current);
    setStep("command");
  };

  const install = async () => {
    if (installingRef.current || pipeName == null) return;
    const current = session.current;
    installingRef.current = true;
    setInstalling(true);
    try {
      await installCliHelper();
    } catch (e) {
      console.error("Failed to install txpipe:", e);
      return;
    } finally {
      installingRef.current = false;
      setInstalling(false);
    }
    setInstalledHere(true);
    onCliInstalled();
    if (current !== session.current) return;
    setCommandLine(pipeCommandLine(pipeName, true));
    askPath(current);
  };

  const copy = async () => {
    if (commandLine == null) return;
    try {
      await navigator.clipboard.writeText(commandLine);
    } catch (e) {
      console.error("Failed to copy command:", e);
      return;
    }
    setCopied(true);
    clearCopyTimer();
    copyTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  const onNameKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    void create();
  };

  if (step === "name") {
    return (
      <DialogFrame open={open} onOpenChange={changeOpen}>
        <DialogHeader title="Pipe from terminal" />
        <DialogBody>
          <p className="mb-4 text-[13px] leading-relaxed text-(--text-secondary)">
            Give this pipe source a name. You'll use it to route your process's output into trawlex.
          </p>
          <SourceFormField
            label="Name"
            placeholder="e.g. api, worker, server"
            autoFocus
            value={name}
            error={error}
            onChange={(e) => {
              setName(e.target.value);
              setError(null);
            }}
            onKeyDown={onNameKeyDown}
          />
          <div className="mt-4 flex gap-2.5 rounded-(--radius-md) border border-(--border-subtle) bg-(--bg-subtle) p-3 text-[12px] leading-relaxed text-(--text-muted)">
            <Terminal size={14} className="mt-0.5 shrink-0" aria-hidden="true" />
            <p>
              After creating the source, trawlex will give you a command to run in your terminal. Any process can then
              stream its output directly into trawlex.
            </p>
          </div>
        </DialogBody>
        <DialogFooter>
          <DialogCancelButton />
          <DialogPrimaryButton
            label={creating ? "Creating…" : "Create"}
            onClick={() => void create()}
            disabled={creating}
          />
        </DialogFooter>
      </DialogFrame>
    );
  }

  return (
    <DialogFrame open={open} onOpenChange={changeOpen}>
      <DialogHeader title={`Connect "${pipeName ?? ""}"`} />
      <DialogBody>
        <p className="mb-3 text-[13px] leading-relaxed text-(--text-secondary)">
          Run this in your terminal. Replace <Mono>your-command</Mono> with your actual process.
        </p>
        <div className="relative rounded-(--radius-md) border border-(--border-subtle) bg-(--bg-primary) py-2.5 pr-20 pl-3">
          <code className="block font-mono text-[12px] break-all whitespace-pre-wrap text-(--text-primary)">
            {commandLine}
          </code>
          <Button
            variant="ghost"
            title="Copy command"
            className="absolute top-1.5 right-1.5 gap-1 rounded-(--radius-sm) px-1.5 py-1 text-[11px]"
            onClick={() => void copy()}
          >
            {copied ? <Check size={12} aria-hidden="true" /> : <Copy size={12} aria-hidden="true" />}
            {copied ? "Copied" : "Copy"}
          </Button>
        </div>
        {installed ? (
          inPath === false ? (
            <p className="mt-3 text-[12px] text-(--text-muted)">
              Make sure <Mono>~/.local/bin</Mono> is in your PATH.
            </p>
          ) : null
        ) : (
          <div className="mt-4 flex items-center gap-3 rounded-(--radius-md) border border-(--border-subtle) bg-(--bg-subtle) p-3">
            <div className="min-w-0 flex-1">
              <p className="text-[12px] font-medium text-(--text-primary)">Simplify with txpipe</p>
              <p className="text-[11px] text-(--text-muted)">Install once, use for every source.</p>
            </div>
            <Button
              variant="bordered"
              active
              className="shrink-0 rounded-(--radius-sm) px-2.5 py-1 text-[12px]"
              disabled={installing}
              onClick={() => void install()}
            >
              {installing ? "Installing…" : "Install"}
            </Button>
          </div>
        )}
      </DialogBody>
      <DialogFooter>
        <DialogPrimaryButton label="Done" onClick={() => changeOpen(false)} />
      </DialogFooter>
    </DialogFrame>
  );
}
