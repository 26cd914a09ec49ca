// Which sources have a stop, restart or removal in flight, so that their rows hold those buttons
// until it has answered. In memory only; written by the action queue of `bridge/sourceActions`.
import { create } from "zustand";

/** "busy" while a stop or restart is in flight; "removing" once a removal is queued. */
export type SourceActionState = "busy" | "removing";

export interface SourceActionsStore {
  pending: ReadonlyMap<string, SourceActionState>;
  /** Sets the id's state; null when nothing is in flight for it any more. */
  setPending(id: string, state: SourceActionState | null): void;
}

export const useSourceActionsStore = create<SourceActionsStore>()((set, get) => ({
  pending: new Map(),
  setPending(id, state) {
    if ((get().pending.get(id) ?? null) === state) return;
    const pending = new Map(get().pending);
    if (state === null) pending.delete(id);
    else pending.set(id, state);
    set({ pending });
  },
}));
