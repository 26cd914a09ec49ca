// Local-storage access for the persisted stores. Only a record written as {"state":…,"version":0}
// is read back; anything else (another or a missing version, not an object) counts as no record.
import { createJSONStorage, type PersistStorage, type StorageValue } from "zustand/middleware";

export const STORED_VERSION = 0;

export function versionedStorage<S>(): PersistStorage<S> {
  const json = createJSONStorage<S>(() => localStorage)!;
  return {
    getItem(name) {
      let record: StorageValue<S> | null;
      try {
        record = json.getItem(name) as StorageValue<S> | null;
      } catch {
        // Text that is not JSON is a broken record.
        return null;
      }
      if (typeof record !== "object" || record === null || record.version !== STORED_VERSION) return null;
      return record;
    },
    setItem: (name, value) => json.setItem(name, value),
    removeItem: (name) => json.removeItem(name),
  };
}
