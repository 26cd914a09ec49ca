import { cn } from "@/controls/cn";
import styles from "./rows.module.css";

export function ColumnHeader({ hasLevel, pinnedColumns }: { hasLevel: boolean; pinnedColumns: readonly string[] }) {
  return (
    <div
      data-testid="column-header"
      className={cn(styles.columnHeader, "flex shrink-0 items-center gap-2 px-3 text-(--text-muted)")}
    >
      <span className="w-[160px] shrink-0">Time</span>
      {hasLevel && <span className="w-[42px] shrink-0 pl-2">Level</span>}
      <span className="min-w-0 flex-1">Message</span>
      {pinnedColumns.map((name) => (
        <span key={name} title={name} className="w-[120px] shrink-0 truncate text-right font-mono">
          {name}
        </span>
      ))}
    </div>
  );
}
