import { ArrowDown } from "lucide-react";
import { Button } from "@/controls/Button";
import { scrollTableToBottom } from "@/bridge/viewBridge";
import { useLogViewStore } from "@/stores/logViewStore";

/** The row above the table; for now it holds the Tail toggle of follow mode. */
export function Toolbar() {
  const followMode = useLogViewStore((s) => s.followMode);
  const toggleTail = () => {
    const next = !useLogViewStore.getState().followMode;
    useLogViewStore.getState().setFollowMode(next);
    if (next) scrollTableToBottom();
  };
  return (
    <div
      data-testid="toolbar"
      className="flex shrink-0 items-center gap-2 bg-[var(--bg-primary)] px-3 py-2"
    >
      <div className="flex min-w-0 flex-1 items-center gap-1" />
      <Button
        variant="bordered"
        active={followMode}
        aria-pressed={followMode}
        onClick={toggleTail}
        className="gap-1.5 rounded-[var(--radius-sm)] px-3 py-1 text-[11.5px]"
      >
        <ArrowDown size={13} />
        Tail
      </Button>
    </div>
  );
}
