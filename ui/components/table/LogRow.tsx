import { memo } from "react";
import { CornerDownRight } from "lucide-react";
import type { DisplayEntry, FieldMap, JsonValue } from "@/bridge/types";
import { cn } from "@/controls/cn";
import { OmittedMark } from "@/controls/OmittedMark";
import { TextGoneMark } from "@/controls/TextGoneMark";
import { AnsiText } from "./AnsiText";
import { LevelBadge } from "./LevelBadge";
import { formatTimestamp } from "./formatTimestamp";
import styles from "./rows.module.css";

export interface LogRowProps {
  entry: DisplayEntry;
  onSelect: (seq: number) => void;
  /** Query text whose terms are highlighted in the message. */
  highlightQuery?: string | null;
  isActiveMatch?: boolean;
  onShowContext?: (seq: number) => void;
  sourceColor?: string;
  pinnedColumns?: readonly string[];
  fieldValues?: FieldMap;
  hasLevel?: boolean;
}

/** The text of a pinned cell: strings as they are, everything else as compact JSON. */
export function pinnedCellText(value: JsonValue | undefined): string {
  if (value === undefined) return "";
  if (typeof value === "string") return value;
  return JSON.stringify(value);
}

export const LogRow = memo(function LogRow({
  entry,
  onSelect,
  highlightQuery,
  isActiveMatch = false,
  onShowContext,
  sourceColor,
  pinnedColumns,
  fieldValues,
  hasLevel,
}: LogRowProps) {
  return (
    <div
      data-testid="log-row"
      className={cn(
        styles.row,
        "flex min-h-8 items-start gap-2 px-3 py-1 font-mono bg-(--bg-primary) hover:bg-(--bg-hover) select-text",
        isActiveMatch && "bg-(--bg-hover)",
      )}
      onClick={() => onSelect(entry.seq)}
    >
      <span
        className="w-[160px] shrink-0 pt-[2px] text-[12px]"
        style={{ color: sourceColor ?? "var(--text-subtle)" }}
      >
        {formatTimestamp(entry.timestampMs)}
      </span>
      {hasLevel !== false && (
        // Sized like the message, so the badge sits on the message's first line.
        <span className="w-[42px] shrink-0 pl-2 text-[12px]">
          <LevelBadge level={entry.level} />
        </span>
      )}
      {entry.textGone ? (
        <TextGoneMark className="min-w-0 flex-1 text-[12px]" />
      ) : (
        <AnsiText
          text={entry.message}
          query={highlightQuery}
          activeClass={isActiveMatch ? styles.highlightActive : styles.highlight}
          linkClassName={styles.messageLink}
          className="min-w-0 flex-1 whitespace-pre-wrap break-words text-[12px] text-(--text-secondary)"
          after={<OmittedMark bytes={entry.messageOmittedBytes} />}
        />
      )}
      {onShowContext && (
        <button
          type="button"
          title="Show context"
          aria-label="Show context"
          className={cn(
            styles.contextButton,
            "flex size-5 shrink-0 items-center justify-center rounded text-(--text-muted) hover:bg-(--bg-active)",
          )}
          onClick={(e) => {
            e.stopPropagation();
            onShowContext(entry.seq);
          }}
        >
          <CornerDownRight size={13} />
        </button>
      )}
      {pinnedColumns?.map((name) => {
        const text = pinnedCellText(fieldValues?.[name]);
        return (
          <span
            key={name}
            title={text}
            className="w-[120px] shrink-0 truncate text-right font-mono text-[11px] text-(--text-muted)"
          >
            {text}
          </span>
        );
      })}
    </div>
  );
});
