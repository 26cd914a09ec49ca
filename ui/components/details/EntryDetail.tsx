// One entry in full: message, structured fields and the raw text with a copy button. Long texts
// are drawn in part (shownPart.ts); the copy button still copies the whole raw text.
import { useEffect, useMemo, useRef, useState } from "react";
import { Check, Copy, X } from "lucide-react";
import { getEntryRawText } from "@/bridge/commands";
import type { JsonValue } from "@/bridge/types";
import { Button } from "@/controls/Button";
import { OmittedMark } from "@/controls/OmittedMark";
import { TextGoneMark } from "@/controls/TextGoneMark";
import { AnsiText } from "@/components/table/AnsiText";
import { useEntryDetail } from "@/components/table/EntryCache";
import rowStyles from "@/components/table/rows.module.css";
import styles from "./details.module.css";
import { lazyLayout } from "./lazyLayout";
import { shownPart } from "./shownPart";

const COPIED_MS = 1500;

function FieldValue({ value, omittedBytes }: { value: JsonValue; omittedBytes?: number }) {
  const nested = value !== null && typeof value === "object";
  const shown = useMemo(
    () => shownPart(typeof value === "string" ? value : JSON.stringify(value, null, nested ? 2 : undefined), omittedBytes),
    [value, nested, omittedBytes],
  );
  if (nested) {
    return (
      <pre
        className="m-0 min-w-0 flex-1 whitespace-pre-wrap wrap-anywhere font-mono text-[12px] text-(--text-muted)"
        style={lazyLayout(shown.text)}
      >
        {shown.text}
        <OmittedMark bytes={shown.omittedBytes} />
      </pre>
    );
  }
  return (
    <div className="min-w-0 flex-1" style={lazyLayout(shown.text)}>
      <AnsiText
        text={shown.text}
        linkClassName={rowStyles.textLink}
        className="block whitespace-pre-wrap break-all font-mono text-[12px] text-(--text-primary)"
        after={<OmittedMark bytes={shown.omittedBytes} />}
      />
    </div>
  );
}

/** The raw text to copy: the details carry it whole unless they say it was cut. */
function wholeRaw(seq: number, raw: string, omittedBytes: number | undefined): Promise<string> {
  return omittedBytes ? getEntryRawText(seq) : Promise.resolve(raw);
}

export function EntryDetail({ seq }: { seq: number }) {
  const { value: entry, loading, textGone } = useEntryDetail(seq);
  // What the last copy came to, shown on the button for a moment.
  const [copied, setCopied] = useState<"copied" | "failed" | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const message = useMemo(() => entry && shownPart(entry.message, entry.messageOmittedBytes), [entry]);
  const raw = useMemo(() => entry && shownPart(entry.raw, entry.rawOmittedBytes), [entry]);

  if (!entry || !message || !raw) {
    return (
      <div className="p-4 text-[13px] text-(--text-faint)">
        {loading ? "Loading…" : textGone ? <TextGoneMark /> : "Log entry unavailable"}
      </div>
    );
  }

  const copyRaw = async () => {
    let outcome: "copied" | "failed" = "copied";
    try {
      await navigator.clipboard.writeText(await wholeRaw(seq, entry.raw, entry.rawOmittedBytes));
    } catch (error) {
      // The clipboard may refuse a text (a very long one) or the whole text may not come.
      console.error("Failed to copy raw log:", error);
      outcome = "failed";
    }
    setCopied(outcome);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(null), COPIED_MS);
  };

  const keys = Object.keys(entry.fields ?? {});
  return (
    <div>
      <section className="p-4">
        {entry.message !== "" && (
          <>
            <div className={styles.caption}>Message</div>
            <div style={lazyLayout(message.text)}>
              <AnsiText
                text={message.text}
                linkClassName={rowStyles.textLink}
                className="block whitespace-pre-wrap wrap-anywhere font-mono text-[13px] leading-[1.6] text-(--text-primary)"
                after={<OmittedMark bytes={message.omittedBytes} />}
              />
            </div>
          </>
        )}
        {keys.length > 0 && (
          <div className={entry.message !== "" ? "mt-3" : undefined}>
            <div className={styles.caption}>Fields ({keys.length})</div>
            <div>
              {keys.map((key) => (
                <div
                  key={key}
                  data-testid="detail-field"
                  className="flex items-start gap-2 border-b border-(--border-subtle) py-1 last:border-b-0"
                >
                  <span
                    title={key}
                    className="w-[32%] min-w-[88px] max-w-[160px] shrink-0 truncate font-mono text-[12px] text-(--accent-blue-text)"
                  >
                    {key}
                  </span>
                  <span className="font-mono text-[12px] text-(--text-faint)">›</span>
                  <FieldValue value={entry.fields[key]} omittedBytes={entry.fieldsOmittedBytes?.[key]} />
                </div>
              ))}
            </div>
          </div>
        )}
      </section>
      <hr className="m-0 border-0 border-t border-(--border-subtle)" />
      <section className="p-4">
        <div className="flex items-center justify-between">
          <div className={styles.caption}>Raw</div>
          <Button variant="inline" title="Copy raw log" aria-label="Copy raw log" onClick={copyRaw}>
            {copied === "copied" ? (
              <Check size={13} className="text-(--status-active)" />
            ) : copied === "failed" ? (
              <span role="status" className="flex items-center gap-1 text-[11px] text-(--level-error-text)">
                <X size={13} />
                Copy failed
              </span>
            ) : (
              <Copy size={13} />
            )}
          </Button>
        </div>
        <pre
          className="m-0 whitespace-pre-wrap break-all rounded-[6px] border border-(--border-subtle) bg-(--bg-tertiary) p-[10px] font-mono text-[12px] leading-[1.55] text-(--text-secondary)"
          style={lazyLayout(raw.text)}
        >
          <AnsiText text={raw.text} linkClassName={rowStyles.textLink} after={<OmittedMark bytes={raw.omittedBytes} />} />
        </pre>
      </section>
    </div>
  );
}
