import { Button } from "@/controls/Button";
import { useLogViewStore } from "@/stores/logViewStore";

export function newLinesLabel(count: number): string {
  return `▼ ${count.toLocaleString()} new ${count === 1 ? "line" : "lines"}`;
}

/** Offered while not following and lines have arrived; a click turns follow mode back on. */
export function NewLinesPill() {
  const followMode = useLogViewStore((s) => s.followMode);
  const newLineCount = useLogViewStore((s) => s.newLineCount);
  if (followMode || newLineCount <= 0) return null;
  return (
    <Button
      variant="accent"
      className="absolute bottom-4 left-1/2 z-10 -translate-x-1/2 rounded-full px-3 py-1 text-[12px] shadow-lg"
      onClick={() => {
        const { setFollowMode, resetNewLineCount } = useLogViewStore.getState();
        setFollowMode(true);
        resetNewLineCount();
      }}
    >
      {newLinesLabel(newLineCount)}
    </Button>
  );
}
