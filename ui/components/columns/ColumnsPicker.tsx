// The toolbar's dropdown for pinning structured fields as table columns.
import { useRef, useState } from "react";
import { Columns3 } from "lucide-react";
import { getAvailableFields } from "@/bridge/commands";
import { Button } from "@/controls/Button";
import { Checkbox } from "@/controls/Checkbox";
import { useOutsideClick } from "@/controls/useOutsideClick";
import { useColumnsStore } from "@/stores/columnsStore";

/** Beyond this many known fields the list gets a filter field. */
const FILTER_THRESHOLD = 8;

/** The fields whose names contain the filter text, ignoring case. */
export function filterFields(fields: readonly string[], filter: string): string[] {
  const needle = filter.toLowerCase();
  return fields.filter((name) => name.toLowerCase().includes(needle));
}

export function ColumnsPicker() {
  const availableFields = useColumnsStore((s) => s.availableFields);
  const pinnedColumns = useColumnsStore((s) => s.pinnedColumns);
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const [loading, setLoading] = useState(false);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const fetching = useRef(false);

  const close = () => {
    setOpen(false);
    setFilter("");
  };
  useOutsideClick(rootRef, open, close);

  const loadFields = async () => {
    // The known fields are fetched only while there are none; a failure leaves them empty, so the
    // next opening tries again.
    if (fetching.current || useColumnsStore.getState().availableFields.length > 0) return;
    fetching.current = true;
    setLoading(true);
    try {
      useColumnsStore.getState().setAvailableFields(await getAvailableFields());
    } catch (error) {
      console.error("Failed to load available fields:", error);
    } finally {
      fetching.current = false;
      setLoading(false);
    }
  };

  const toggle = () => {
    if (open) {
      close();
      return;
    }
    setFilter("");
    setOpen(true);
    void loadFields();
  };

  const shown = filterFields(availableFields, filter);
  const setPinned = (name: string, pinned: boolean) => {
    const store = useColumnsStore.getState();
    if (pinned) store.addColumn(name);
    else store.removeColumn(name);
  };
  const clearAll = () => {
    for (const name of useColumnsStore.getState().pinnedColumns) useColumnsStore.getState().removeColumn(name);
  };

  return (
    <div ref={rootRef} className="relative">
      <Button
        variant="bordered"
        active={open}
        aria-label="Columns"
        aria-expanded={open}
        onClick={toggle}
        className="rounded-[var(--radius-sm)] px-3 py-1.5"
      >
        <Columns3 size={13} strokeWidth={1.75} />
      </Button>
      {open && (
        <div
          data-testid="columns-dropdown"
          className="absolute right-0 top-full z-[200] mt-1 w-max min-w-[200px] max-w-[280px] overflow-hidden rounded-[var(--radius-md)] border border-[var(--popup-border)] bg-[var(--popup-bg)] shadow-[var(--popup-shadow)]"
        >
          <div className="border-b border-[var(--border-subtle)] px-3 pt-2 pb-1.5 text-[length:var(--font-sm)] font-medium tracking-wide text-[var(--text-faint)]">
            Columns
          </div>
          {availableFields.length > FILTER_THRESHOLD && (
            <div className="px-3 pt-2">
              <input
                autoFocus
                type="text"
                value={filter}
                placeholder="Filter columns…"
                onChange={(e) => setFilter(e.target.value)}
                className="w-full rounded-[var(--radius-sm)] border border-[var(--border-subtle)] bg-[var(--bg-input)] px-2 py-1 text-[length:var(--font-base)] text-[var(--text-primary)] outline-none focus:border-[var(--border-focus)]"
              />
            </div>
          )}
          <div className="max-h-[240px] overflow-y-auto py-1">
            {loading || shown.length === 0 ? (
              <div className="px-3 py-2.5 text-[length:var(--font-base)] text-[var(--text-faint)]">
                {loading ? "Loading…" : "No columns found"}
              </div>
            ) : (
              shown.map((name) => (
                <label
                  key={name}
                  className="flex cursor-pointer items-center gap-2 px-3 py-[3px] hover:bg-[var(--bg-hover)]"
                >
                  <Checkbox checked={pinnedColumns.includes(name)} onCheckedChange={(next) => setPinned(name, next)} />
                  <span
                    title={name}
                    className="min-w-0 truncate font-mono text-[length:var(--font-base)] text-[var(--text-primary)]"
                  >
                    {name}
                  </span>
                </label>
              ))
            )}
          </div>
          {pinnedColumns.length > 0 && (
            <div className="border-t border-[var(--border-subtle)] px-3 pt-1.5 pb-2">
              <button
                type="button"
                onClick={clearAll}
                className="cursor-pointer border-0 bg-transparent p-0 text-[length:var(--font-sm)] text-[var(--text-muted)] hover:text-[var(--text-primary)]"
              >
                Clear all
              </button>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
