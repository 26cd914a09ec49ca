// What the back end says of a query the page's parser accepts: its search engine takes a narrower
// regular-expression dialect than the page's (no backreferences or lookaround, say), and it limits
// how deep a tree may nest. Asked once the typing pauses, so that the editor marks such a query
// as it marks its own parse errors; the page keeps no list of what the back end refuses.
import { useEffect, useState } from "react";
import { validateQuery } from "@/bridge/commands";
import { parseQuery } from "@/query/parseQuery";
import { serializeQuery } from "@/query/serializeQuery";

export const QUERY_CHECK_DELAY_MS = 300;

interface Verdict {
  text: string;
  error: string | null;
}

/**
 * The back end's reason why `text` cannot run, or null: while the text is empty or does not parse,
 * until its answer has come, when it can run, and when the check itself fails. An answer for a
 * text the user has since changed is dropped.
 */
export function useBackendQueryError(text: string): string | null {
  const [verdict, setVerdict] = useState<Verdict | null>(null);

  useEffect(() => {
    if (text.trim() === "") return;
    const parsed = parseQuery(text);
    if (!parsed.ok) return;
    const tree = serializeQuery(parsed.ast);
    // Cleared when the text changes or the editor goes: an answer still on its way is then dropped.
    let current = true;
    const timer = setTimeout(() => {
      validateQuery(tree).then(
        (error) => {
          if (current) setVerdict({ text, error });
        },
        () => {
          // Nothing is known of the query then; its search will still say why it fails.
          if (current) setVerdict({ text, error: null });
        },
      );
    }, QUERY_CHECK_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [text]);

  return verdict !== null && verdict.text === text ? verdict.error : null;
}
