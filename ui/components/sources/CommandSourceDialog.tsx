import { useRef, useState, type KeyboardEvent } from "react";
import { errorText } from "@/bridge/errorText";
import { useCommandSource } from "@/bridge/sourceHooks";
import {
  DialogBody,
  DialogCancelButton,
  DialogFooter,
  DialogFrame,
  DialogHeader,
  DialogPrimaryButton,
} from "@/controls/DialogFrame";
import { SourceFormField } from "./SourceFormField";

export interface CommandEditTarget {
  sourceId: string;
  name: string;
  command: string;
  cwd?: string;
}

interface CommandSourceDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** With a target the dialog edits and restarts that source instead of running a new command. */
  editTarget?: CommandEditTarget | null;
}

export function CommandSourceDialog({ open, onOpenChange, editTarget }: CommandSourceDialogProps) {
  const { runCommand, restartCommand } = useCommandSource();
  const [name, setName] = useState(editTarget?.name ?? "");
  const [command, setCommand] = useState(editTarget?.command ?? "");
  const [cwd, setCwd] = useState(editTarget?.cwd ?? "");
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The ref, not the state, guards against a second Enter before React has re-rendered.
  const submittingRef = useRef(false);
  const editing = editTarget != null;
  const blank = command.trim() === "";

  const changeOpen = (next: boolean) => {
    if (!next) {
      setName("");
      setCommand("");
      setCwd("");
      setError(null);
    }
    onOpenChange(next);
  };

  const submit = async () => {
    if (blank || submittingRef.current) return;
    submittingRef.current = true;
    setSubmitting(true);
    setError(null);
    const trimmedCwd = cwd.trim() || undefined;
    try {
      if (editTarget) await restartCommand(editTarget.sourceId, name.trim(), command.trim(), trimmedCwd);
      else await runCommand(name.trim(), command.trim(), trimmedCwd);
    } catch (failure) {
      // The dialog stays open with the back end's reason, so the user can correct and try again.
      setError(errorText(failure));
      return;
    } finally {
      submittingRef.current = false;
      setSubmitting(false);
    }
    changeOpen(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    void submit();
  };

  const busyLabel = editing ? "Restarting…" : "Starting…";
  const idleLabel = editing ? "Save & Restart" : "Run";

  return (
    <DialogFrame open={open} onOpenChange={changeOpen}>
      <DialogHeader title={editing ? "Edit Command" : "Run Command"} />
      <DialogBody>
        <SourceFormField
          label="Name"
          hint="(optional)"
          placeholder="e.g. Dev Server"
          autoFocus
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <SourceFormField
          label="Command"
          placeholder="e.g. npm run dev"
          value={command}
          onChange={(e) => setCommand(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <SourceFormField
          label="Working Directory"
          hint="(optional)"
          placeholder="/path/to/project"
          value={cwd}
          onChange={(e) => setCwd(e.target.value)}
          onKeyDown={onKeyDown}
        />
        {error != null ? (
          <p role="alert" className="mt-4 text-[12px] [overflow-wrap:anywhere] text-(--level-error-text)">
            {error}
          </p>
        ) : null}
      </DialogBody>
      <DialogFooter>
        <DialogCancelButton />
        <DialogPrimaryButton
          label={submitting ? busyLabel : idleLabel}
          onClick={() => void submit()}
          disabled={submitting || blank}
        />
      </DialogFooter>
    </DialogFrame>
  );
}
