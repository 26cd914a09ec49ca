// Reads one line of query text into the tree that the search takes, or into one error message.
import type { FieldOp, QueryNode } from "@/bridge/types";

export type QueryTokenKind = "REGEX" | "QUOTED" | "LPAREN" | "RPAREN" | "OP" | "AND" | "OR" | "NOT" | "IDENT" | "EOF";

export interface QueryToken {
  kind: QueryTokenKind;
  value: string;
  /** Flags of a `REGEX` token, empty when none; absent for other kinds. */
  flags?: string;
}

export type ParseResult = { ok: true; ast: QueryNode } | { ok: false; error: string };

export class QueryParseError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "QueryParseError";
  }
}

const FIELD_OPS: Record<string, FieldOp> = {
  "=": "eq",
  "!=": "notEq",
  ":": "contains",
  ">": "gt",
  "<": "lt",
  ">=": "gte",
  "<=": "lte",
};

export function toFieldOp(op: string): FieldOp {
  const name = FIELD_OPS[op];
  if (name === undefined) throw new QueryParseError(`Unknown operator "${op}"`);
  return name;
}

// JavaScript's \s is exactly the white space set of the language (Unicode spaces, line
// separators and the byte-order mark included).
const isSpace = (c: string) => /\s/.test(c);
const isWordStart = (c: string) => /[A-Za-z_]/.test(c);
const isWordChar = (c: string) => /[A-Za-z0-9_.-]/.test(c);
const NOT_FREE = "()'\"=!:<>";
const isFree = (c: string) => !isSpace(c) && !NOT_FREE.includes(c);

const KEYWORDS: Record<string, QueryTokenKind> = { and: "AND", or: "OR", not: "NOT" };

export function tokenizeQuery(text: string): QueryToken[] {
  const tokens: QueryToken[] = [];
  const n = text.length;
  let i = 0;
  while (i < n) {
    const c = text[i];
    if (isSpace(c)) {
      i++;
    } else if (c === "/") {
      let pattern = "";
      i++;
      while (i < n && text[i] !== "/") {
        // An escaped character (a slash included) stays in the pattern with its backslash.
        if (text[i] === "\\" && i + 1 < n) {
          pattern += text[i] + text[i + 1];
          i += 2;
        } else {
          pattern += text[i++];
        }
      }
      let flags = "";
      if (i < n) {
        i++;
        while (i < n && isWordChar(text[i])) flags += text[i++];
      }
      tokens.push({ kind: "REGEX", value: pattern, flags });
    } else if (c === '"') {
      let value = "";
      i++;
      while (i < n && text[i] !== '"') {
        if (text[i] === "\\") {
          if (i + 1 < n) value += text[i + 1];
          i += 2;
        } else {
          value += text[i++];
        }
      }
      i++; // the closing quote, or past the end
      tokens.push({ kind: "QUOTED", value });
    } else if (c === "(") {
      tokens.push({ kind: "LPAREN", value: "(" });
      i++;
    } else if (c === ")") {
      tokens.push({ kind: "RPAREN", value: ")" });
      i++;
    } else if ((c === "!" || c === ">" || c === "<") && text[i + 1] === "=") {
      tokens.push({ kind: "OP", value: c + "=" });
      i += 2;
    } else if (c === "=" || c === ":" || c === ">" || c === "<") {
      tokens.push({ kind: "OP", value: c });
      i++;
    } else if (isWordStart(c)) {
      const start = i;
      while (i < n && isWordChar(text[i])) i++;
      const word = text.slice(start, i);
      tokens.push({ kind: KEYWORDS[word.toLowerCase()] ?? "IDENT", value: word });
    } else if (isFree(c)) {
      const start = i;
      while (i < n && isFree(text[i])) i++;
      tokens.push({ kind: "IDENT", value: text.slice(start, i) });
    } else {
      // A single quote, or a "!" without "=".
      i++;
    }
  }
  tokens.push({ kind: "EOF", value: "" });
  return tokens;
}

/** Recursive descent over the tokens; NOT binds tighter than AND, AND tighter than OR. */
export class QueryParser {
  private pos = 0;

  constructor(private readonly tokens: QueryToken[]) {}

  parse(): QueryNode {
    if (this.peek().kind === "EOF") throw new QueryParseError("Empty query");
    const node = this.parseOr();
    const next = this.peek();
    if (next.kind !== "EOF") throw new QueryParseError(`Unexpected token "${next.value}"`);
    return node;
  }

  parseOr(): QueryNode {
    let left = this.parseAnd();
    while (this.peek().kind === "OR") {
      this.consume();
      const right = this.parseAnd();
      left = left.type === "or" ? { type: "or", children: [...left.children, right] } : { type: "or", children: [left, right] };
    }
    return left;
  }

  parseAnd(): QueryNode {
    let left = this.parseNot();
    while (this.peek().kind === "AND") {
      this.consume();
      const right = this.parseNot();
      left =
        left.type === "and" ? { type: "and", children: [...left.children, right] } : { type: "and", children: [left, right] };
    }
    return left;
  }

  parseNot(): QueryNode {
    if (this.peek().kind === "NOT") {
      this.consume();
      return { type: "not", child: this.parsePrimary() };
    }
    return this.parsePrimary();
  }

  parsePrimary(): QueryNode {
    const token = this.peek();
    switch (token.kind) {
      case "LPAREN": {
        this.consume();
        const inner = this.parseOr();
        this.expect("RPAREN");
        return inner;
      }
      case "REGEX": {
        this.consume();
        const flags = token.flags ?? "";
        try {
          new RegExp(token.value, flags);
        } catch (e) {
          throw new QueryParseError(`Invalid regex: ${e instanceof Error ? e.message : String(e)}`);
        }
        return { type: "regex", pattern: token.value, flags };
      }
      case "QUOTED":
        this.consume();
        return { type: "text", value: token.value };
      case "IDENT": {
        if (this.peekAt(1).kind === "OP") {
          this.consume();
          const op = this.consume();
          const value = this.peek();
          if (value.kind !== "IDENT" && value.kind !== "QUOTED") {
            throw new QueryParseError(`Expected value after "${token.value}${op.value}"`);
          }
          this.consume();
          return { type: "fieldMatch", field: token.value, op: toFieldOp(op.value), value: value.value };
        }
        this.consume();
        return { type: "text", value: token.value };
      }
      default:
        throw new QueryParseError(`Unexpected token "${token.value}"`);
    }
  }

  peek(): QueryToken {
    return this.peekAt(0);
  }

  consume(): QueryToken {
    const token = this.peek();
    if (this.pos < this.tokens.length - 1) this.pos++;
    return token;
  }

  expect(kind: QueryTokenKind): QueryToken {
    const token = this.peek();
    if (token.kind !== kind) throw new QueryParseError(`Expected ${kind} but got ${token.kind}`);
    return this.consume();
  }

  // The token list always ends with EOF; reading past it keeps giving EOF.
  private peekAt(offset: number): QueryToken {
    return this.tokens[Math.min(this.pos + offset, this.tokens.length - 1)] ?? { kind: "EOF", value: "" };
  }
}

/** Never throws: every problem in the text comes back as `ok` false with its message. */
export function parseQuery(text: string): ParseResult {
  const trimmed = text.trim();
  if (trimmed === "") return { ok: false, error: "Empty query" };
  try {
    return { ok: true, ast: new QueryParser(tokenizeQuery(trimmed)).parse() };
  } catch (e) {
    if (e instanceof QueryParseError) return { ok: false, error: e.message };
    // Thousands of nested parentheses can exhaust the call stack; that is a bad query too.
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
}
