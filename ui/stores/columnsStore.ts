// Which fields are known to the columns picker and which are pinned as table columns (not persisted).
import { create } from "zustand";
import { refreshPinnedColumns } from "@/bridge/viewBridge";

export const MAX_PINNED_COLUMNS = 6;

export interface ColumnsStore {
  availableFields: string[];
  pinnedColumns: string[];
  setAvailableFields(fields: string[]): void;
  addColumn(name: string): void;
  removeColumn(name: string): void;
  clearColumns(): void;
  setDefaultColumns(fields: string[]): void;
}

// Each change tells the table before the store's readers see the new list.
export const useColumnsStore = create<ColumnsStore>()((set, get) => ({
  availableFields: [],
  pinnedColumns: [],

  setAvailableFields(fields) {
    set({ availableFields: [...fields] });
  },

  addColumn(name) {
    const pinned = get().pinnedColumns;
    if (pinned.includes(name) || pinned.length >= MAX_PINNED_COLUMNS) return;
    const next = [...pinned, name];
    refreshPinnedColumns(next);
    set({ pinnedColumns: next });
  },

  removeColumn(name) {
    const next = get().pinnedColumns.filter((column) => column !== name);
    refreshPinnedColumns(next);
    set({ pinnedColumns: next });
  },

  clearColumns() {
    refreshPinnedColumns([]);
    set({ pinnedColumns: [], availableFields: [] });
  },

  setDefaultColumns(fields) {
    const pinned = get().pinnedColumns;
    const free = MAX_PINNED_COLUMNS - pinned.length;
    if (free <= 0) return;
    const added: string[] = [];
    for (const field of fields) {
      if (added.length >= free) break;
      if (!pinned.includes(field) && !added.includes(field)) added.push(field);
    }
    if (added.length === 0) return;
    const next = [...pinned, ...added];
    refreshPinnedColumns(next);
    set({ pinnedColumns: next });
  },
}));
