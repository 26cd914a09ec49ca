// Failures the user should see that belong to no dialog (say, a file that could not be opened).
// Each stays until the user dismisses it. In memory only.
import { create } from "zustand";

export interface PageNotice {
  id: number;
  title: string;
  text: string;
}

export interface NoticeStore {
  /** Oldest first. */
  notices: PageNotice[];
  /** Adds a notice; one with the same title and text already shown is not added again. */
  addNotice(title: string, text: string): void;
  dismissNotice(id: number): void;
}

let nextId = 1;

export const useNoticeStore = create<NoticeStore>()((set, get) => ({
  notices: [],

  addNotice(title, text) {
    if (get().notices.some((notice) => notice.title === title && notice.text === text)) return;
    set((s) => ({ notices: [...s.notices, { id: nextId++, title, text }] }));
  },

  dismissNotice(id) {
    set((s) => ({ notices: s.notices.filter((notice) => notice.id !== id) }));
  },
}));
