import { ArrowUp, X } from "lucide-react";
import type { UpdateInfo } from "@/bridge/shell";
import { Button } from "@/controls/Button";

interface UpdateBannerProps {
  update: UpdateInfo;
  updating: boolean;
  error: string | null;
  installUpdate: () => void;
  onDismiss: () => void;
}

export function UpdateBanner({ update, updating, error, installUpdate, onDismiss }: UpdateBannerProps) {
  return (
    <div
      data-testid="update-banner"
      role="status"
      className="flex shrink-0 items-center gap-2 border-b border-(--accent-blue-border) bg-(--accent-blue-bg) px-3 py-[5px] text-[12px] text-(--accent-blue-text)"
    >
      <ArrowUp size={12} className="shrink-0" aria-hidden />
      <span className="min-w-0 truncate">
        {error != null ? `Update failed: ${error}` : `trawlex ${update.version} is available`}
      </span>
      <Button
        variant="bordered"
        active
        disabled={updating}
        className="shrink-0 rounded-(--radius-sm) px-2 py-0.5 text-[11px]"
        onClick={installUpdate}
      >
        {updating ? "Installing…" : "Install & Restart"}
      </Button>
      <Button
        variant="ghost"
        size="xs"
        aria-label="Dismiss update"
        className="text-(--accent-blue-text) opacity-70 hover:bg-(--bg-hover) hover:text-(--accent-blue-text)"
        onClick={onDismiss}
      >
        <X size={12} />
      </Button>
    </div>
  );
}
