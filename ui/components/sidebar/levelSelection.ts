import type { LogLevel } from "@/bridge/types";
import { ALL_LEVELS } from "@/stores/logViewStore";

export type SelectAllState = "checked" | "indeterminate" | "empty";

const countKnown = (levels: ReadonlySet<LogLevel>) => ALL_LEVELS.filter((level) => levels.has(level)).length;

/** The level set with `level` added, or removed when it is in the set; in the order of ALL_LEVELS. */
export function toggleLevel(levels: ReadonlySet<LogLevel>, level: LogLevel): LogLevel[] {
  return ALL_LEVELS.filter((l) => (l === level ? !levels.has(l) : levels.has(l)));
}

/** The select-all box's click: none when all seven are set, otherwise all seven. */
export function toggleAllLevels(levels: ReadonlySet<LogLevel>): LogLevel[] {
  return countKnown(levels) === ALL_LEVELS.length ? [] : [...ALL_LEVELS];
}

export function selectAllState(levels: ReadonlySet<LogLevel>): SelectAllState {
  const n = countKnown(levels);
  if (n === ALL_LEVELS.length) return "checked";
  return n === 0 ? "empty" : "indeterminate";
}
