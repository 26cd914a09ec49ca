// Which fields are known to the columns picker and which are pinned as table columns (not persisted).
import { create } from "zustand";
import { refreshPinnedColumns } from "@/bridge/viewBridge";

export const MAX_PINNED_COLUMNS = 6;

export interface ColumnsStore {
  availableFields: string[];
  pinnedColumns: string[];
  /** The active tab's default columns as last applied (the display fields of its visible sources). */
  tabDefaults: string[];
  /** The pinned columns that are there as defaults, not pinned by the user. */
  defaultPinned: string[];
  setAvailableFields(fields: string[]): void;
  addColumn(name: string): void;
  removeColumn(name: string): void;
  clearColumns(): void;
  setDefaultColumns(fields: string[]): void;
  setTabDefaultColumns(fields: string[]): void;
}

/** The names of `fields` not in `pinned`, in their order, at most as many as there is room for. */
function defaultsToAdd(pinned: readonly string[], fields: readonly string[]): string[] {
  const free = MAX_PINNED_COLUMNS - pinned.length;
  const added: string[] = [];
  for (const field of fields) {
    if (added.length >= free) break;
    if (!pinned.includes(field) && !added.includes(field)) added.push(field);
  }
  return added;
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

// Each change tells the table before the store's readers see the new list.
export const useColumnsStore = create<ColumnsStore>()((set, get) => ({
  availableFields: [],
  pinnedColumns: [],
  tabDefaults: [],
  defaultPinned: [],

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
    set((s) => ({ pinnedColumns: next, defaultPinned: s.defaultPinned.filter((column) => column !== name) }));
  },

  clearColumns() {
    refreshPinnedColumns([]);
    set({ pinnedColumns: [], availableFields: [], defaultPinned: [] });
  },

  setDefaultColumns(fields) {
    const pinned = get().pinnedColumns;
    const added = defaultsToAdd(pinned, fields);
    if (added.length === 0) return;
    const next = [...pinned, ...added];
    refreshPinnedColumns(next);
    set((s) => ({ pinnedColumns: next, defaultPinned: [...s.defaultPinned, ...added] }));
  },

  setTabDefaultColumns(fields) {
    const { pinnedColumns, tabDefaults, defaultPinned } = get();
    const wanted = fields.filter((field, i) => fields.indexOf(field) === i);
    if (sameList(wanted, tabDefaults)) return;
    // Defaults the tab's sources no longer give are unpinned; the user's own columns stay. Only
    // fields new to the tab are pinned, so a default the user unpinned stays unpinned.
    const kept = pinnedColumns.filter((column) => !defaultPinned.includes(column) || wanted.includes(column));
    const added = defaultsToAdd(kept, wanted.filter((field) => !tabDefaults.includes(field)));
    const next = [...kept, ...added];
    if (!sameList(next, pinnedColumns)) refreshPinnedColumns(next);
    set({
      pinnedColumns: next,
      tabDefaults: wanted,
      defaultPinned: [...defaultPinned.filter((column) => kept.includes(column)), ...added],
    });
  },
}));
