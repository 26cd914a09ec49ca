// Turns log text into styled runs: ANSI SGR colours and flags become style objects, links are split
// out. Nothing here produces markup; the result is rendered as text nodes only.
import type { CSSProperties } from "react";
import { LruMap } from "@/controls/lruMap";

export interface StyledSegment {
  text: string;
  style?: CSSProperties;
  /** Set only for a link; always an http or https URL. */
  href?: string;
}

export const ANSI_PALETTE: readonly string[] = [
  "#000000", "#cd0000", "#00cd00", "#cdcd00", "#0000ee", "#cd00cd", "#00cdcd", "#e5e5e5",
  "#7f7f7f", "#ff0000", "#00ff00", "#ffff00", "#5c5cff", "#ff00ff", "#00ffff", "#ffffff",
];

interface AnsiState {
  fg?: string;
  bg?: string;
  bold: boolean;
  dim: boolean;
  italic: boolean;
  underline: boolean;
  strike: boolean;
}

const plainState = (): AnsiState => ({ bold: false, dim: false, italic: false, underline: false, strike: false });

// Only SGR (colours and flags) and erase-line sequences of digits and semicolons are understood;
// anything else (other CSI commands, private "?" modes, OSC, a lone ESC) is left in the text as
// it is, so it stays visible.
const CSI = /\x1b\[([0-9;]*)([mK])/g;

/** The colour of entry k of the 256-colour table. */
export function color256(k: number): string | undefined {
  if (!Number.isInteger(k) || k < 0 || k > 255) return undefined;
  if (k < 16) return ANSI_PALETTE[k];
  if (k < 232) {
    const t = k - 16;
    return `rgb(${Math.floor(t / 36) * 51},${Math.floor((t % 36) / 6) * 51},${(t % 6) * 51})`;
  }
  const g = 8 + 10 * (k - 232);
  return `rgb(${g},${g},${g})`;
}

function applySgr(state: AnsiState, params: string): AnsiState {
  let s = { ...state };
  const codes = params === "" ? [0] : params.split(";").map((p) => (p === "" ? 0 : Number(p)));
  for (let i = 0; i < codes.length; i++) {
    const p = codes[i];
    if (p === 0) s = plainState();
    else if (p === 1) s.bold = true;
    else if (p === 2) s.dim = true;
    else if (p === 3) s.italic = true;
    else if (p === 4) s.underline = true;
    else if (p === 9) s.strike = true;
    else if (p === 22) s.bold = s.dim = false;
    else if (p === 23) s.italic = false;
    else if (p === 24) s.underline = false;
    else if (p === 29) s.strike = false;
    else if (p >= 30 && p <= 37) s.fg = ANSI_PALETTE[p - 30];
    else if (p >= 90 && p <= 97) s.fg = ANSI_PALETTE[p - 82];
    else if (p === 39) s.fg = undefined;
    else if (p >= 40 && p <= 47) s.bg = ANSI_PALETTE[p - 40];
    else if (p >= 100 && p <= 107) s.bg = ANSI_PALETTE[p - 92];
    else if (p === 49) s.bg = undefined;
    else if (p === 38 || p === 48) {
      const key = p === 38 ? "fg" : "bg";
      if (codes[i + 1] === 5 && i + 2 < codes.length) {
        const c = color256(codes[i + 2]);
        if (c !== undefined) s[key] = c;
        i += 2;
      } else if (codes[i + 1] === 2 && i + 4 < codes.length) {
        s[key] = `rgb(${codes[i + 2]},${codes[i + 3]},${codes[i + 4]})`;
        i += 4;
      }
      // An incomplete tail: the 38/48 alone is ignored and the rest read as codes of their own.
    }
  }
  return s;
}

function styleOf(s: AnsiState): CSSProperties | undefined {
  const style: CSSProperties = {};
  if (s.fg) style.color = s.fg;
  if (s.bg) style.backgroundColor = s.bg;
  if (s.bold) style.fontWeight = "bold";
  if (s.dim) style.opacity = 0.5;
  if (s.italic) style.fontStyle = "italic";
  const decorations = [s.underline && "underline", s.strike && "line-through"].filter(Boolean);
  if (decorations.length > 0) style.textDecoration = decorations.join(" ");
  return Object.keys(style).length > 0 ? style : undefined;
}

/** Splits text at its SGR and erase-line sequences; those sequences themselves are dropped. */
export function parseAnsi(text: string): StyledSegment[] {
  const out: StyledSegment[] = [];
  let state = plainState();
  let last = 0;
  const push = (chunk: string) => {
    if (chunk === "") return;
    const style = styleOf(state);
    out.push(style ? { text: chunk, style } : { text: chunk });
  };
  for (const m of text.matchAll(CSI)) {
    push(text.slice(last, m.index));
    if (m[2] === "m") state = applySgr(state, m[1]);
    last = m.index + m[0].length;
  }
  push(text.slice(last));
  return out;
}

const URL_PATTERN = /https?:\/\/\S+/g;
const PARTNERS: Record<string, string> = { ")": "(", "]": "[", "}": "{" };

const count = (s: string, ch: string) => s.split(ch).length - 1;

/** Splits trailing punctuation off a matched URL: [link, tail]. */
export function trimUrl(match: string): [string, string] {
  let end = match.length;
  while (end > 0) {
    const ch = match[end - 1];
    if (ch === "," || ch === ".") {
      end--;
      continue;
    }
    const open = PARTNERS[ch];
    if (open) {
      const body = match.slice(0, end);
      if (count(body, ch) > count(body, open)) {
        end--;
        continue;
      }
    }
    break;
  }
  return [match.slice(0, end), match.slice(end)];
}

/** Splits each segment at the URLs inside it (a URL never spans two segments). */
export function linkify(segments: StyledSegment[]): StyledSegment[] {
  const out: StyledSegment[] = [];
  for (const seg of segments) {
    const base = seg.style ? { style: seg.style } : {};
    let last = 0;
    for (const m of seg.text.matchAll(URL_PATTERN)) {
      const [link, tail] = trimUrl(m[0]);
      if (m.index > last) out.push({ text: seg.text.slice(last, m.index), ...base });
      if (link !== "") out.push({ text: link, href: link, ...base });
      if (tail !== "") out.push({ text: tail, ...base });
      last = m.index + m[0].length;
    }
    if (last === 0) out.push(seg);
    else if (last < seg.text.length) out.push({ text: seg.text.slice(last), ...base });
  }
  return out;
}

// A text is parsed once however many rows show it; bounded so a long session cannot grow it forever.
const PARSE_CACHE_LIMIT = 10_000;
const parsed = new LruMap<string, StyledSegment[]>(PARSE_CACHE_LIMIT);

export function segmentsOf(text: string): StyledSegment[] {
  let segments = parsed.get(text);
  if (!segments) {
    segments = linkify(parseAnsi(text));
    parsed.set(text, segments);
  }
  return segments;
}
