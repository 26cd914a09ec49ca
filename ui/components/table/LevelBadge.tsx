import type { LogLevel } from "@/bridge/types";

const LABELS: Record<LogLevel, [string, string]> = {
  Error: ["ERR", "var(--level-error-text)"],
  Fatal: ["FTL", "var(--level-fatal-text)"],
  Warn: ["WRN", "var(--level-warn-text)"],
  Info: ["INF", "var(--level-info-text)"],
  Debug: ["DBG", "var(--level-debug-text)"],
  Trace: ["TRC", "var(--level-trace-text)"],
  Unknown: ["UNK", "var(--level-unknown-text)"],
};

export function LevelBadge({ level }: { level: LogLevel | string }) {
  const [label, color] = LABELS[level as LogLevel] ?? LABELS.Unknown;
  return (
    <span className="font-mono text-[11px] font-normal" style={{ color }}>
      {label}
    </span>
  );
}
