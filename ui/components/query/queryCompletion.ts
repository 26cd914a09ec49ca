// Completion options from the text before the cursor; the editor hands them to its widget.

export type QueryCompletionKind = "keyword" | "field" | "level";

export interface QueryCompletionOption {
  label: string;
  kind: QueryCompletionKind;
  /** Text inserted when the option is chosen. */
  apply: string;
}

export interface QueryCompletionList {
  /** Offset in the prefix where the replaced text starts (the prefix length when inserting at the cursor). */
  from: number;
  options: QueryCompletionOption[];
}

export const LEVEL_VALUES = ["trace", "debug", "info", "warn", "error", "fatal", "unknown"] as const;
const BUILT_IN_FIELDS = ["level", "message", "source"];
const KEYWORDS = ["AND", "OR", "NOT"];

const NAME = "[A-Za-z0-9_][A-Za-z0-9_.\\-]*";
const AFTER_OPERATOR = new RegExp(`(${NAME})[=!:<>]+\\s*([A-Za-z0-9_]*)$`);
const WORD_AT_END = new RegExp(`${NAME}$`);
const TERM_EXPECTED = /(?:^|\s)(?:and|or|not|\()\s*$/i;

/** The known names in their order, then the built-in ones, each name once. */
export function completionFieldNames(knownFields: readonly string[]): string[] {
  return [...new Set([...knownFields, ...BUILT_IN_FIELDS])];
}

function fieldOption(name: string): QueryCompletionOption {
  return { label: name, kind: "field", apply: `${name}=` };
}

export function queryCompletions(prefix: string, knownFields: readonly string[] = []): QueryCompletionList | null {
  const afterOperator = AFTER_OPERATOR.exec(prefix);
  if (afterOperator) {
    if (afterOperator[1].toLowerCase() !== "level") return null;
    const partial = afterOperator[2].toLowerCase();
    const options = LEVEL_VALUES.filter((v) => v.startsWith(partial)).map(
      (v): QueryCompletionOption => ({ label: v, kind: "level", apply: v }),
    );
    return options.length ? { from: prefix.length - afterOperator[2].length, options } : null;
  }

  const word = WORD_AT_END.exec(prefix);
  if (word) {
    const from = word.index;
    const upper = word[0].toUpperCase();
    const keywords = KEYWORDS.filter((k) => k.startsWith(upper));
    if (keywords.length) return { from, options: keywords.map((k) => ({ label: k, kind: "keyword", apply: k })) };
    const lower = word[0].toLowerCase();
    // Field names compare without regard to case, so "Us" finds a known field "User".
    const fields = completionFieldNames(knownFields).filter((f) => f.toLowerCase().startsWith(lower));
    return fields.length ? { from, options: fields.map(fieldOption) } : null;
  }

  if (prefix.trim() === "" || TERM_EXPECTED.test(prefix)) {
    return {
      from: prefix.length,
      options: [...completionFieldNames(knownFields).map(fieldOption), { label: "NOT", kind: "keyword", apply: "NOT" }],
    };
  }
  return null;
}
