// Stands in for a text that is no longer in its file: the entry keeps its place, its text is gone.
import { TEXT_GONE } from "@/bridge/errorText";
import { cn } from "./cn";

export function TextGoneMark({ className }: { className?: string }) {
  return (
    <span data-testid="text-gone" className={cn("italic text-(--text-faint) select-none", className)}>
      {TEXT_GONE}
    </span>
  );
}
