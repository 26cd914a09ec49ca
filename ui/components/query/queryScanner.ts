// Cuts one line of query text into coloured tokens. Deliberately looser than the parser:
// it colours what is typed, while the parser's error box says what is wrong.

export type QueryTokenStyle =
  | "keyword"
  | "field"
  | "operator"
  | "value"
  | "number"
  | "regex"
  | "paren"
  | "text"
  | "error";

export interface StyledToken {
  from: number;
  to: number;
  style: QueryTokenStyle;
}

const isSpace = (c: string) => /\s/.test(c);
const NOT_FREE = "()'\"=!:<>";
const isFree = (c: string) => !isSpace(c) && !NOT_FREE.includes(c);
const OPERATORS = ["!=", ">=", "<=", "=", ":", ">", "<"];
const KEYWORD = /^(and|or|not)$/i;
const NUMBER = /^\d+(\.\d+)?$/;
const STARTS_WITH_OPERATOR = /^\s*[=!:<>]/;

/** Tokens in order; white space gets none. */
export function scanQueryLine(line: string): StyledToken[] {
  const tokens: StyledToken[] = [];
  const n = line.length;
  let valueExpected = false;
  let i = 0;
  const push = (from: number, to: number, style: QueryTokenStyle) => tokens.push({ from, to, style });

  while (i < n) {
    const c = line[i];
    const start = i;
    if (isSpace(c)) {
      i++;
      continue;
    }
    if (c === "/" || c === '"') {
      i++;
      while (i < n && line[i] !== c) i += line[i] === "\\" ? 2 : 1;
      if (i >= n) {
        i = n;
      } else {
        i++;
        if (c === "/") while (i < n && /[a-z]/.test(line[i])) i++;
      }
      push(start, i, c === "/" ? "regex" : "value");
      valueExpected = false;
      continue;
    }
    if (c === "(" || c === ")") {
      i++;
      push(start, i, "paren");
      valueExpected = false;
      continue;
    }
    const op = OPERATORS.find((o) => line.startsWith(o, i));
    if (op) {
      i += op.length;
      push(start, i, "operator");
      valueExpected = true;
      continue;
    }
    if (isFree(c)) {
      while (i < n && isFree(line[i])) i++;
      const word = line.slice(start, i);
      let style: QueryTokenStyle;
      if (KEYWORD.test(word)) style = "keyword";
      else if (valueExpected) style = NUMBER.test(word) ? "number" : "value";
      else if (STARTS_WITH_OPERATOR.test(line.slice(i))) style = "field";
      else style = "text";
      push(start, i, style);
      valueExpected = false;
      continue;
    }
    // A single quote, or "!" without "=".
    i++;
    push(start, i, "error");
  }
  return tokens;
}
