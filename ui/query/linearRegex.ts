// A matcher for the user's regular expressions whose time grows linearly with the text: the web
// view's own engine backtracks, and a pattern such as /(\w+\s?)+:/ holds the page for seconds on
// a few rows (a running RegExp cannot be interrupted). The pattern's structure (sequence,
// alternation, groups, quantifiers) is compiled into a small program run as a Pike VM, which
// keeps its threads in priority order and so finds the same leftmost match as a backtracking
// engine. Single characters, classes and assertions are still tested by a RegExp of their own,
// one character or one position at a time, so their meaning (case folding, Unicode classes, line
// ends) is exactly the web view's. Lookaround and back-references have no linear form here:
// `compileLinearRegex` answers null for them.

type CharTest = (ch: string, code: number) => boolean;
type PositionTest = (text: string, pos: number) => boolean;

type Node =
  | { kind: "char"; test: CharTest }
  | { kind: "assert"; test: PositionTest }
  | { kind: "seq"; items: Node[] }
  | { kind: "alt"; options: Node[] }
  | { kind: "repeat"; node: Node; min: number; max: number; greedy: boolean };

// Instructions; a split tries `a` first, then `b`.
const Op = { Char: 0, Assert: 1, Split: 2, Jmp: 3, Match: 4 } as const;

interface Inst {
  op: (typeof Op)[keyof typeof Op];
  char?: CharTest;
  assert?: PositionTest;
  a?: number;
  b?: number;
}

/** Program size beyond which a pattern (say, a large counted repetition) is not compiled. */
export const MAX_PROGRAM_SIZE = 20_000;

class Unsupported extends Error {}

/** Steps left for one text; `exec` stops once they are spent. */
export interface MatchBudget {
  left: number;
}

export interface LinearMatch {
  index: number;
  end: number;
}

const SYNTAX_CHARS = "^$\\.*+?()[]{}|/";
// Properties of strings match more than one character; the v flag allows them.
const STRING_PROPERTY = /\\[pP]\{(?:Basic_Emoji|Emoji_Keycap_Sequence|RGI_[A-Za-z_]*)\}/;
const MEMO_LIMIT = 4096;

class Parser {
  pos = 0;
  private readonly unicode: boolean;
  private readonly sets: boolean;
  private readonly foldCase: boolean;
  private readonly atomFlags: string;

  constructor(
    private readonly src: string,
    flags: string,
  ) {
    this.sets = flags.includes("v");
    this.unicode = this.sets || flags.includes("u");
    this.foldCase = flags.includes("i");
    this.atomFlags = flags.replace(/[gyd]/g, "") + "y";
  }

  parse(): Node {
    const node = this.disjunction();
    if (this.pos < this.src.length) throw new Unsupported("unbalanced pattern");
    return node;
  }

  private disjunction(): Node {
    const options = [this.alternative()];
    while (this.src[this.pos] === "|") {
      this.pos += 1;
      options.push(this.alternative());
    }
    return options.length === 1 ? options[0] : { kind: "alt", options };
  }

  private alternative(): Node {
    const items: Node[] = [];
    while (this.pos < this.src.length && this.src[this.pos] !== "|" && this.src[this.pos] !== ")") {
      items.push(this.term());
    }
    return items.length === 1 ? items[0] : { kind: "seq", items };
  }

  private term(): Node {
    const c = this.src[this.pos];
    if (c === "^" || c === "$") {
      this.pos += 1;
      return { kind: "assert", test: this.nativePosition(c) };
    }
    if (c === "\\" && (this.src[this.pos + 1] === "b" || this.src[this.pos + 1] === "B")) {
      this.pos += 2;
      return { kind: "assert", test: this.nativePosition(c + this.src[this.pos - 1]) };
    }
    return this.quantified(this.atom());
  }

  private atom(): Node {
    const c = this.src[this.pos];
    if (c === "(") return this.group();
    if (c === ".") {
      this.pos += 1;
      return this.nativeChar(".");
    }
    if (c === "[") return this.nativeChar(this.classText());
    if (c === "\\") return this.nativeChar(this.escapeText());
    const literal = this.unicode ? String.fromCodePoint(this.src.codePointAt(this.pos)!) : c;
    this.pos += literal.length;
    if (!this.foldCase) {
      const code = this.unicode ? literal.codePointAt(0)! : literal.charCodeAt(0);
      return { kind: "char", test: (_ch, at) => at === code };
    }
    return this.nativeChar(SYNTAX_CHARS.includes(literal) ? "\\" + literal : literal);
  }

  private group(): Node {
    const rest = this.src.slice(this.pos, this.pos + 4);
    if (rest.startsWith("(?:")) {
      this.pos += 3;
    } else if (rest.startsWith("(?<") && rest[3] !== "=" && rest[3] !== "!") {
      const close = this.src.indexOf(">", this.pos);
      if (close < 0) throw new Unsupported("group name");
      this.pos = close + 1;
    } else if (rest.startsWith("(?")) {
      throw new Unsupported("lookaround or modifiers");
    } else {
      this.pos += 1;
    }
    const inner = this.disjunction();
    if (this.src[this.pos] !== ")") throw new Unsupported("unclosed group");
    this.pos += 1;
    return inner;
  }

  private quantified(node: Node): Node {
    const c = this.src[this.pos];
    let min: number;
    let max: number;
    if (c === "*" || c === "+" || c === "?") {
      this.pos += 1;
      min = c === "+" ? 1 : 0;
      max = c === "?" ? 1 : Infinity;
    } else if (c === "{") {
      const counted = /^\{(\d+)(?:(,)(\d*))?\}/.exec(this.src.slice(this.pos));
      if (!counted) return node; // a literal brace (outside the u flag)
      this.pos += counted[0].length;
      min = Number(counted[1]);
      max = counted[2] === undefined ? min : counted[3] === "" ? Infinity : Number(counted[3]);
      if (min > MAX_PROGRAM_SIZE || (max !== Infinity && max > MAX_PROGRAM_SIZE)) throw new Unsupported("count");
    } else {
      return node;
    }
    let greedy = true;
    if (this.src[this.pos] === "?") {
      this.pos += 1;
      greedy = false;
    }
    return { kind: "repeat", node, min, max, greedy };
  }

  /** The text of a class, from its "[" to its own "]". */
  private classText(): string {
    const start = this.pos;
    let i = start + 1;
    if (this.src[i] === "^") i += 1;
    let depth = 1;
    while (i < this.src.length) {
      const c = this.src[i];
      if (c === "\\") {
        i += 2;
        continue;
      }
      if (c === "[" && this.sets) depth += 1;
      else if (c === "]" && --depth === 0) break;
      i += 1;
    }
    if (i >= this.src.length) throw new Unsupported("unclosed class");
    this.pos = i + 1;
    const text = this.src.slice(start, this.pos);
    if (this.sets && (text.includes("\\q{") || STRING_PROPERTY.test(text))) throw new Unsupported("strings");
    return text;
  }

  /** The text of an escape outside a class that stands for one character. */
  private escapeText(): string {
    const start = this.pos;
    const c = this.src[start + 1];
    if (c === undefined) throw new Unsupported("lone backslash");
    const rest = this.src.slice(start + 2);
    let length = 2;
    if ("dDwWsS".includes(c)) {
      length = 2;
    } else if ((c === "p" || c === "P") && this.unicode) {
      const close = this.src.indexOf("}", start);
      if (close < 0) throw new Unsupported("property");
      length = close + 1 - start;
      if (this.sets && STRING_PROPERTY.test(this.src.slice(start, close + 1))) throw new Unsupported("strings");
    } else if (c >= "0" && c <= "9") {
      if (c !== "0" || /^\d/.test(rest)) throw new Unsupported("back-reference or octal escape");
    } else if (c === "k") {
      throw new Unsupported("named back-reference");
    } else if (c === "x") {
      if (/^[0-9a-fA-F]{2}/.test(rest)) length = 4;
    } else if (c === "u") {
      const braced = this.unicode ? /^\{[0-9a-fA-F]+\}/.exec(rest) : null;
      if (braced) length = 2 + braced[0].length;
      else if (/^[0-9a-fA-F]{4}/.test(rest)) {
        length = 6;
        // Under the u flag an escaped surrogate pair is one character.
        const lead = parseInt(rest.slice(0, 4), 16);
        if (this.unicode && lead >= 0xd800 && lead <= 0xdbff && /^\\u[dD][c-fC-F][0-9a-fA-F]{2}/.test(rest.slice(4))) {
          length = 12;
        }
      }
    } else if (c === "c") {
      if (!/^[A-Za-z]/.test(rest)) throw new Unsupported("control escape");
      length = 3;
    } else if (this.unicode) {
      length = 1 + String.fromCodePoint(this.src.codePointAt(start + 1)!).length;
    }
    this.pos = start + length;
    return this.src.slice(start, this.pos);
  }

  private nativeChar(source: string): Node {
    const re = new RegExp(source, this.atomFlags);
    const memo = new Map<number, boolean>();
    return {
      kind: "char",
      test: (ch, code) => {
        let hit = memo.get(code);
        if (hit === undefined) {
          re.lastIndex = 0;
          hit = re.test(ch) && re.lastIndex === ch.length;
          if (memo.size >= MEMO_LIMIT) memo.clear();
          memo.set(code, hit);
        }
        return hit;
      },
    };
  }

  private nativePosition(source: string): PositionTest {
    const re = new RegExp(source, this.atomFlags);
    return (text, pos) => {
      re.lastIndex = pos;
      return re.test(text);
    };
  }
}

function emit(node: Node, prog: Inst[]): void {
  if (prog.length > MAX_PROGRAM_SIZE) throw new Unsupported("program size");
  switch (node.kind) {
    case "char":
      prog.push({ op: Op.Char, char: node.test });
      return;
    case "assert":
      prog.push({ op: Op.Assert, assert: node.test });
      return;
    case "seq":
      for (const item of node.items) emit(item, prog);
      return;
    case "alt": {
      const jumps: Inst[] = [];
      node.options.forEach((option, i) => {
        const last = i === node.options.length - 1;
        const split: Inst = { op: Op.Split, a: prog.length + 1 };
        if (!last) prog.push(split);
        emit(option, prog);
        if (!last) {
          const jump: Inst = { op: Op.Jmp };
          prog.push(jump);
          jumps.push(jump);
          split.b = prog.length;
        }
      });
      for (const jump of jumps) jump.a = prog.length;
      return;
    }
    case "repeat": {
      for (let i = 0; i < node.min; i++) emit(node.node, prog);
      if (node.max === Infinity) {
        const loop = prog.length;
        const split: Inst = { op: Op.Split };
        prog.push(split);
        emit(node.node, prog);
        prog.push({ op: Op.Jmp, a: loop });
        branch(split, loop + 1, prog.length, node.greedy);
        return;
      }
      const splits: Inst[] = [];
      for (let i = node.min; i < node.max; i++) {
        const split: Inst = { op: Op.Split };
        prog.push(split);
        splits.push(split);
        split.a = prog.length;
        emit(node.node, prog);
      }
      for (const split of splits) branch(split, split.a!, prog.length, node.greedy);
      return;
    }
  }
}

function branch(split: Inst, body: number, exit: number, greedy: boolean): void {
  split.a = greedy ? body : exit;
  split.b = greedy ? exit : body;
}

/** A compiled pattern; `source` and `flags` are those of the equivalent RegExp. */
export class LinearRegex {
  private readonly clist: Int32Array;
  private readonly cstart: Int32Array;
  private readonly nlist: Int32Array;
  private readonly nstart: Int32Array;
  private readonly marks: Int32Array;
  private readonly stack: Int32Array;
  private generation = 0;

  constructor(
    readonly source: string,
    readonly flags: string,
    private readonly prog: Inst[],
    private readonly unicode: boolean,
  ) {
    const n = prog.length;
    this.clist = new Int32Array(n);
    this.cstart = new Int32Array(n);
    this.nlist = new Int32Array(n);
    this.nstart = new Int32Array(n);
    this.marks = new Int32Array(n);
    this.stack = new Int32Array(2 * n + 2);
  }

  /**
   * The leftmost match at or after `from`, as a RegExp with the g flag would find it, or null.
   * Also null once the budget is spent (then `budget.left` is below zero).
   */
  exec(text: string, from: number, budget: MatchBudget): LinearMatch | null {
    let clist = this.clist;
    let cstart = this.cstart;
    let nlist = this.nlist;
    let nstart = this.nstart;
    const length = text.length;
    let pos = from;
    let best: LinearMatch | null = null;
    if (this.generation > 0x3fffffff) {
      this.marks.fill(0);
      this.generation = 0;
    }
    this.generation += 1;
    let count = this.follow(clist, cstart, 0, 0, pos, pos, text, budget);
    for (;;) {
      if (budget.left < 0) return null;
      let width = 0;
      let code = 0;
      if (pos < length) {
        code = this.unicode ? text.codePointAt(pos)! : text.charCodeAt(pos);
        width = code > 0xffff ? 2 : 1;
      }
      const ch = width === 0 ? "" : width === 1 ? text[pos] : text.slice(pos, pos + 2);
      this.generation += 1;
      let next = 0;
      for (let i = 0; i < count; i++) {
        budget.left -= 1;
        const inst = this.prog[clist[i]];
        if (inst.op === Op.Match) {
          // Threads after this one have lower priority: the match stands over them.
          best = { index: cstart[i], end: pos };
          break;
        }
        if (width > 0 && inst.char!(ch, code)) {
          next = this.follow(nlist, nstart, next, clist[i] + 1, cstart[i], pos + width, text, budget);
        }
      }
      if (pos >= length) break;
      pos += width;
      if (best === null) next = this.follow(nlist, nstart, next, 0, pos, pos, text, budget);
      [clist, nlist] = [nlist, clist];
      [cstart, nstart] = [nstart, cstart];
      count = next;
      if (count === 0 && best !== null) break;
    }
    return budget.left < 0 ? null : best;
  }

  // Adds the thread at `pc`, and everything it reaches without reading a character, to the list
  // in priority order; an instruction already reached at this position is not added again.
  private follow(
    list: Int32Array,
    starts: Int32Array,
    count: number,
    pc: number,
    start: number,
    pos: number,
    text: string,
    budget: MatchBudget,
  ): number {
    const stack = this.stack;
    const marks = this.marks;
    const generation = this.generation;
    let top = 0;
    stack[top++] = pc;
    while (top > 0) {
      const at = stack[--top];
      if (marks[at] === generation) continue;
      marks[at] = generation;
      budget.left -= 1;
      const inst = this.prog[at];
      switch (inst.op) {
        case Op.Jmp:
          stack[top++] = inst.a!;
          break;
        case Op.Split:
          stack[top++] = inst.b!;
          stack[top++] = inst.a!;
          break;
        case Op.Assert:
          if (inst.assert!(text, pos)) stack[top++] = at + 1;
          break;
        default:
          list[count] = at;
          starts[count] = start;
          count += 1;
      }
    }
    return count;
  }
}

/**
 * Compiles a pattern that the web view accepts with these flags (g and y are ignored); null when
 * it uses what this matcher cannot run in linear time (lookaround, back-references) or is too
 * large. Throws what the RegExp constructor throws for an invalid pattern.
 */
export function compileLinearRegex(pattern: string, flags: string): LinearRegex | null {
  const native = new RegExp(pattern, flags);
  try {
    const prog: Inst[] = [];
    emit(new Parser(pattern, flags).parse(), prog);
    prog.push({ op: Op.Match });
    if (prog.length > MAX_PROGRAM_SIZE) return null;
    return new LinearRegex(native.source, native.flags, prog, flags.includes("u") || flags.includes("v"));
  } catch (error) {
    if (error instanceof Unsupported) return null;
    throw error;
  }
}
