// The open sources of this run, their colours and what their channels report. In memory only.
import { create } from "zustand";
import type { SourceStatus } from "@/bridge/types";

export const SOURCE_COLORS: readonly string[] = [
  "#6366f1",
  "#3b82f6",
  "#14b8a6",
  "#22c55e",
  "#84cc16",
  "#f59e0b",
  "#f97316",
  "#ef4444",
  "#ec4899",
  "#a855f7",
];

export type SourceType = "file" | "pipe" | "command" | "docker";

export interface CommandConfig {
  name: string;
  command: string;
  cwd?: string;
}

export interface SourceRecord {
  id: string;
  name: string;
  sourceType: SourceType;
  status: SourceStatus;
  progress?: number;
  /** The text the back end gave with the status (say, how a command ended); replaced by every status update. */
  statusMessage?: string;
  entryCount: number;
  detectedFormat?: string;
  /** Whether the detected format has levels; absent until it is detected. */
  hasLevel?: boolean;
  /** The detected format's display fields; absent until it is detected. */
  displayFields?: string[];
  commandConfig?: CommandConfig;
}

/** What a detected format tells about a source's entries. */
export interface FormatTraits {
  hasLevel: boolean;
  displayFields: string[];
}

export interface SourcesStore {
  /** In the order the sources were opened. */
  sources: Map<string, SourceRecord>;
  sourceColors: Map<string, string>;
  colorIndex: number;
  addSource(record: SourceRecord): void;
  removeSource(id: string): void;
  updateSourceStatus(id: string, status: SourceStatus, progress?: number | null, message?: string | null): void;
  updateSourceConfig(id: string, name: string, config: CommandConfig): void;
  updateEntryCount(id: string, n: number): void;
  /** Sets many sources' entry counts in one update; ids without a record are passed over. */
  updateEntryCounts(counts: Iterable<readonly [string, number]>): void;
  updateSourceFormat(id: string, format: string, traits?: FormatTraits): void;
  setSourceColor(id: string, color: string): void;
}

export const useSourcesStore = create<SourcesStore>()((set, get) => {
  /** Replaces one record in place (keeping its position); an unknown id changes nothing. */
  const patch = (id: string, change: (record: SourceRecord) => SourceRecord) => {
    const record = get().sources.get(id);
    if (!record) return;
    const sources = new Map(get().sources);
    sources.set(id, change(record));
    set({ sources });
  };

  return {
    sources: new Map(),
    sourceColors: new Map(),
    colorIndex: 0,

    addSource(record) {
      set((s) => {
        const sources = new Map(s.sources);
        sources.set(record.id, record);
        const sourceColors = new Map(s.sourceColors);
        sourceColors.set(record.id, SOURCE_COLORS[s.colorIndex % SOURCE_COLORS.length]);
        return { sources, sourceColors, colorIndex: s.colorIndex + 1 };
      });
    },

    removeSource(id) {
      set((s) => {
        const sources = new Map(s.sources);
        sources.delete(id);
        const sourceColors = new Map(s.sourceColors);
        sourceColors.delete(id);
        return { sources, sourceColors };
      });
    },

    updateSourceStatus(id, status, progress, message) {
      patch(id, (record) => {
        const next: SourceRecord = { ...record, status };
        if (progress == null) delete next.progress;
        else next.progress = progress;
        if (message == null || message === "") delete next.statusMessage;
        else next.statusMessage = message;
        return next;
      });
    },

    updateSourceConfig(id, name, config) {
      patch(id, (record) => ({ ...record, name, commandConfig: { ...config } }));
    },

    updateEntryCount(id, n) {
      if (get().sources.get(id)?.entryCount === n) return;
      patch(id, (record) => ({ ...record, entryCount: n }));
    },

    updateEntryCounts(counts) {
      const current = get().sources;
      let sources: Map<string, SourceRecord> | null = null;
      for (const [id, n] of counts) {
        const record = (sources ?? current).get(id);
        if (!record || record.entryCount === n) continue;
        // Copied once, at the first count that differs; records whose count stays are kept as they are.
        sources ??= new Map(current);
        sources.set(id, { ...record, entryCount: n });
      }
      if (sources) set({ sources });
    },

    updateSourceFormat(id, format, traits) {
      patch(id, (record) =>
        traits
          ? { ...record, detectedFormat: format, hasLevel: traits.hasLevel, displayFields: [...traits.displayFields] }
          : { ...record, detectedFormat: format },
      );
    },

    setSourceColor(id, color) {
      set((s) => {
        const sourceColors = new Map(s.sourceColors);
        sourceColors.set(id, color);
        return { sourceColors };
      });
    },
  };
});
