import { useEffect } from "react";
import { X } from "lucide-react";
import { Button } from "@/controls/Button";
import { useEscapeKey } from "@/controls/useEscapeKey";
import { requestEntryDetail } from "@/components/table/EntryCache";
import { EntryDetail } from "./EntryDetail";
import styles from "./details.module.css";

export interface DetailsPanelProps {
  seq: number | null;
  open: boolean;
  onClose: () => void;
}

export function DetailsPanel({ seq, open, onClose }: DetailsPanelProps) {
  // Escape closes the panel wherever the focus is, unless a dialog or a menu takes it.
  useEscapeKey(open, onClose);

  useEffect(() => {
    if (open && seq !== null) void requestEntryDetail(seq);
  }, [open, seq]);

  if (!open || seq === null) return null;
  return (
    <div className={styles.layer}>
      <aside aria-label="Log Details" className={styles.panel}>
        <div className={styles.header}>
          <Button variant="ghost" size="md" title="Close details" aria-label="Close details" onClick={onClose}>
            <X size={15} />
          </Button>
        </div>
        <div tabIndex={0} className={styles.body}>
          <EntryDetail seq={seq} />
        </div>
      </aside>
    </div>
  );
}
