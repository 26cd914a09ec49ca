// Which parts of a log text a query marks: the positive terms of the query, found in the text.
import type { QueryNode } from "@/bridge/types";
import { LruMap } from "@/controls/lruMap";
import { compileLinearRegex, type LinearRegex, type MatchBudget } from "./linearRegex";
import { parseQuery } from "./parseQuery";

export type HighlightTerm = { kind: "text"; value: string } | { kind: "regex"; regex: LinearRegex };

/** Character offsets into the plain text; `end` is exclusive. */
export interface HighlightRange {
  start: number;
  end: number;
}

/** At most this many matches are collected for one text, so a pattern that matches everywhere stays cheap. */
export const MAX_HIGHLIGHTS_PER_TEXT = 1000;
/**
 * Matcher steps allowed for one text: a fixed part and a part per character. A text whose
 * patterns need more is shown without highlights rather than holding the page.
 */
export const HIGHLIGHT_STEPS_BASE = 100_000;
export const HIGHLIGHT_STEPS_PER_CHAR = 200;
/** Entries kept by each of the two caches below before the oldest is dropped. */
export const HIGHLIGHT_CACHE_LIMIT = 1000;

const MESSAGE_FIELDS = new Set(["message", "msg", "text"]);

function regexTerm(pattern: string, flags: string): HighlightTerm | null {
  // g and y are dropped so that any flags the search accepted still give one global expression.
  // A pattern the linear matcher cannot run (lookaround, back-references) marks nothing.
  const base = flags === "" ? "i" : flags.replace(/[gy]/g, "");
  try {
    const regex = compileLinearRegex(pattern, base + "g");
    return regex ? { kind: "regex", regex } : null;
  } catch {
    return null;
  }
}

/** The terms to mark, in tree order; nothing under a NOT is marked. */
export function collectHighlightTerms(node: QueryNode): HighlightTerm[] {
  const terms: HighlightTerm[] = [];
  const walk = (n: QueryNode): void => {
    switch (n.type) {
      case "and":
      case "or":
        n.children.forEach(walk);
        break;
      case "not":
        break;
      case "text":
        if (n.value !== "") terms.push({ kind: "text", value: n.value });
        break;
      case "regex": {
        const term = regexTerm(n.pattern, n.flags);
        if (term) terms.push(term);
        break;
      }
      case "fieldMatch":
        if (MESSAGE_FIELDS.has(n.field.toLowerCase()) && n.value !== "") terms.push({ kind: "text", value: n.value });
        break;
    }
  };
  walk(node);
  return terms;
}

// Lower-casing may change the length of a few characters (İ becomes two); such characters are
// kept as they are so that offsets in the folded text are offsets in the original.
function fold(text: string): string {
  const lower = text.toLowerCase();
  if (lower.length === text.length) return lower;
  let out = "";
  for (const ch of text) {
    const l = ch.toLowerCase();
    out += l.length === ch.length ? l : ch;
  }
  return out;
}

/**
 * Ranges of all terms in `text`, sorted and merged (touching ranges merge); none at all when the
 * text's matching budget runs out.
 */
export function findHighlightRanges(text: string, terms: readonly HighlightTerm[]): HighlightRange[] {
  if (terms.length === 0 || text === "") return [];
  const budget: MatchBudget = { left: HIGHLIGHT_STEPS_BASE + HIGHLIGHT_STEPS_PER_CHAR * text.length };
  const ranges: HighlightRange[] = [];
  let folded: string | null = null;
  for (const term of terms) {
    if (ranges.length >= MAX_HIGHLIGHTS_PER_TEXT) break;
    if (term.kind === "text") {
      folded ??= fold(text);
      const needle = fold(term.value);
      let from = 0;
      while (ranges.length < MAX_HIGHLIGHTS_PER_TEXT) {
        const at = folded.indexOf(needle, from);
        if (at < 0) break;
        ranges.push({ start: at, end: at + needle.length });
        from = at + needle.length;
      }
    } else {
      let from = 0;
      while (ranges.length < MAX_HIGHLIGHTS_PER_TEXT) {
        const m = term.regex.exec(text, from, budget);
        if (budget.left < 0) return [];
        if (m === null) break;
        if (m.end === m.index) {
          // An empty match marks one character and the search moves on by one.
          if (m.index >= text.length) break;
          ranges.push({ start: m.index, end: m.index + 1 });
          from = m.index + 1;
        } else {
          ranges.push({ start: m.index, end: m.end });
          from = m.end;
        }
      }
    }
  }
  ranges.sort((a, b) => a.start - b.start);
  const merged: HighlightRange[] = [];
  for (const r of ranges) {
    const last = merged[merged.length - 1];
    if (last && r.start <= last.end) last.end = Math.max(last.end, r.end);
    else merged.push({ start: r.start, end: r.end });
  }
  return merged;
}

function cached<V>(map: LruMap<string, V>, key: string, make: () => V): V {
  const hit = map.get(key);
  if (hit !== undefined) return hit;
  const value = make();
  map.set(key, value);
  return value;
}

const termsByQuery = new LruMap<string, HighlightTerm[]>(HIGHLIGHT_CACHE_LIMIT);
const rangesByPair = new LruMap<string, HighlightRange[]>(HIGHLIGHT_CACHE_LIMIT);

/** The terms of a query text; an empty or unparsable query has none. */
export function highlightTermsFor(query: string): HighlightTerm[] {
  return cached(termsByQuery, query, () => {
    const parsed = parseQuery(query);
    return parsed.ok ? collectHighlightTerms(parsed.ast) : [];
  });
}

/**
 * The ranges to mark in a plain text (escape sequences already removed) for a query text,
 * computed once per distinct pair. The returned array is shared: do not change it.
 */
export function highlightRanges(text: string, query: string | null | undefined): HighlightRange[] {
  if (!query || text === "") return [];
  const terms = highlightTermsFor(query);
  if (terms.length === 0) return [];
  return cached(rangesByPair, `${query.length}:${query}\u0000${text}`, () => findHighlightRanges(text, terms));
}

/** Empties both caches (for tests). */
export function clearHighlightCaches(): void {
  termsByQuery.clear();
  rangesByPair.clear();
}
