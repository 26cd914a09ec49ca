import type { ReactNode } from "react";
import { Dialog } from "@base-ui/react/dialog";
import { X } from "lucide-react";
import { cn } from "./cn";

export interface DialogFrameProps {
  open: boolean;
  /** Called with false on Escape, on a press outside the popup and by the close buttons. */
  onOpenChange: (open: boolean) => void;
  className?: string;
  children?: ReactNode;
}

/**
 * A modal dialog: backdrop, centring viewport and popup. The owner keeps the open flag. Both layers
 * stand above the details panel (stacking level 161), which may be open when a dialog opens.
 */
export function DialogFrame({ open, onOpenChange, className, children }: DialogFrameProps) {
  return (
    <Dialog.Root open={open} onOpenChange={(next) => onOpenChange(next)}>
      <Dialog.Portal>
        <Dialog.Backdrop className="fixed inset-0 z-[170] bg-[var(--bg-overlay)]" />
        <Dialog.Viewport className="fixed inset-0 z-[170] flex items-center justify-center p-4">
          <Dialog.Popup
            className={cn(
              "w-full max-w-[400px] outline-none bg-[var(--popup-bg)] border border-[var(--popup-border)]",
              "rounded-[var(--radius-lg)] shadow-[var(--popup-shadow)] text-[var(--text-primary)]",
              className,
            )}
          >
            {children}
          </Dialog.Popup>
        </Dialog.Viewport>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function DialogHeader({ title }: { title: ReactNode }) {
  return (
    <div className="flex items-center justify-between px-5 pt-5 pb-4 border-b border-[var(--border-subtle)]">
      <Dialog.Title className="m-0 text-[14px] font-semibold leading-none text-[var(--text-primary)]">
        {title}
      </Dialog.Title>
      <Dialog.Close
        aria-label="Close"
        className={cn(
          "inline-flex items-center justify-center w-6 h-6 shrink-0 rounded-[var(--radius-sm)] border-0 bg-transparent cursor-pointer",
          "text-[var(--text-muted)] hover:text-[var(--text-primary)] hover:bg-[var(--bg-hover)] transition-colors duration-[120ms] ease-out",
        )}
      >
        <X size={13} />
      </Dialog.Close>
    </div>
  );
}

export function DialogBody({ className, children }: { className?: string; children?: ReactNode }) {
  return <div className={cn("px-5 py-4", className)}>{children}</div>;
}

export function DialogFooter({ children }: { children?: ReactNode }) {
  return (
    <div className="flex items-center justify-end gap-2 px-5 py-4 border-t border-[var(--border-subtle)]">{children}</div>
  );
}

const FOOTER_BUTTON = "text-[13px] px-3 py-1.5 rounded-[var(--radius-md)] transition-colors duration-[120ms] ease-out";

export function DialogCancelButton({ label = "Cancel", disabled = false }: { label?: string; disabled?: boolean }) {
  return (
    <Dialog.Close
      disabled={disabled}
      className={cn(
        FOOTER_BUTTON,
        "cursor-pointer bg-transparent border border-[var(--border-muted)] text-[var(--text-secondary)] hover:bg-[var(--bg-hover)]",
        "disabled:cursor-default disabled:opacity-40 disabled:hover:bg-transparent",
      )}
    >
      {label}
    </Dialog.Close>
  );
}

export interface DialogPrimaryButtonProps {
  label: string;
  onClick: () => void;
  disabled?: boolean;
}

export function DialogPrimaryButton({ label, onClick, disabled = false }: DialogPrimaryButtonProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      className={cn(
        FOOTER_BUTTON,
        "cursor-pointer border-0 bg-[var(--accent-blue)] text-white hover:bg-[var(--accent-blue-hover)]",
        "disabled:opacity-40 disabled:cursor-default disabled:hover:bg-[var(--accent-blue)]",
      )}
    >
      {label}
    </button>
  );
}
