import { describe, expect, it } from "vitest";
import { compileLinearRegex } from "@/query/linearRegex";

// Every match of a global scan, as [start, end] pairs, moving on by one after an empty match.
function scan(text: string, pattern: string, flags: string): [number, number][] {
  const regex = compileLinearRegex(pattern, flags + "g");
  if (!regex) throw new Error(`not compiled: ${pattern}`);
  const found: [number, number][] = [];
  const budget = { left: 1_000_000 };
  let from = 0;
  while (from <= text.length) {
    const m = regex.exec(text, from, budget);
    if (!m) break;
    found.push([m.index, m.end]);
    from = m.end === m.index ? m.index + 1 : m.end;
  }
  expect(budget.left).toBeGreaterThan(0);
  return found;
}

// The same scan with the web view's own engine: what the matcher must agree with.
function nativeScan(text: string, pattern: string, flags: string): [number, number][] {
  const re = new RegExp(pattern, flags + "g");
  const found: [number, number][] = [];
  let m: RegExpExecArray | null;
  while ((m = re.exec(text)) !== null) {
    found.push([m.index, m.index + m[0].length]);
    if (m[0].length === 0) re.lastIndex = m.index + 1;
  }
  return found;
}

const TEXTS = [
  "",
  "abc",
  "aaa ab abab abb",
  "Error: connection refused at 10.0.0.1:5432 (attempt 3/5)",
  "GET /api/users?id=42 HTTP/1.1 200 1532ms",
  "first line\nsecond Line\r\nthird\u2028fourth",
  "Straße İstanbul ÉCOLE école ſ K",
  "emoji 😀 and 𝒳 beside x",
  "user_id=alice-01 user_id=bob_02 x.y.z",
  "{}[]()^$.*+?|/\\ literal braces {2} and {a}",
];

describe("compileLinearRegex agrees with RegExp", () => {
  it.each<[string, string]>([
    ["a", ""],
    ["ab|a", ""],
    ["a|ab", ""],
    ["a+", ""],
    ["a+?", ""],
    ["a*", ""],
    ["a*?b", ""],
    ["a??b", ""],
    ["(ab)+", ""],
    ["(?:ab|a)*b", ""],
    ["a{2}", ""],
    ["a{1,2}", ""],
    ["a{1,2}?", ""],
    ["b{2,}", ""],
    ["(a*)*b", ""],
    ["(a|)*", ""],
    ["(|a)+", ""],
    ["x*y*z*", ""],
    ["\\d+", ""],
    ["\\d{1,3}(?:\\.\\d{1,3}){3}", ""],
    ["\\w+=\\w+", ""],
    ["\\W+", ""],
    ["\\s\\S", ""],
    ["\\bab\\b", ""],
    ["\\Bb", ""],
    ["^\\w+", ""],
    ["^\\w+", "m"],
    ["\\w+$", ""],
    ["\\w+$", "m"],
    ["^$", "m"],
    ["line.", ""],
    ["line.", "s"],
    ["[a-c]+", ""],
    ["[^a-z ]+", ""],
    ["[\\]\\[(){}]+", ""],
    ["[]", ""],
    ["[^]", ""],
    ["[.-/]", ""],
    ["\\x41|\\u0062|\\0", "i"],
    ["\\/api\\/\\w+", ""],
    ["\\{2\\}|{a}|}", ""],
    ["error", "i"],
    ["ERROR|refused", "i"],
    ["strasse|straße", "i"],
    ["[é]cole", "i"],
    ["s", "i"],
    ["k", "i"],
    ["k", "iu"],
    ["s", "iu"],
    ["İ", "i"],
    [".", "u"],
    ["\\p{L}+", "u"],
    ["\\P{L}", "u"],
    ["[😀𝒳]", "u"],
    ["\\u{1F600}", "u"],
    ["\\uD83D\\uDE00", "u"],
    ["😀", ""],
    [".", ""],
    ["[\\p{L}--[a-z]]+", "v"],
    ["(?<word>\\w+)@?", ""],
    ["id=(\\d+)", ""],
    ["(\\w+\\s?)+:", ""],
    ["(?:)", ""],
    ["a|b|c|", ""],
  ])("/%s/%s", (pattern, flags) => {
    for (const text of TEXTS) {
      expect(scan(text, pattern, flags), JSON.stringify(text)).toEqual(nativeScan(text, pattern, flags));
    }
  });

  it.each([
    ["a lookahead", "a(?=b)"],
    ["a negative lookahead", "a(?!b)"],
    ["a lookbehind", "(?<=a)b"],
    ["a negative lookbehind", "(?<!a)b"],
    ["a back-reference", "(a)\\1"],
    ["a named back-reference", "(?<x>a)\\k<x>"],
    ["a repetition too large to unroll", "(?:abc){30000}"],
  ])("declines %s", (_what, pattern) => {
    expect(compileLinearRegex(pattern, "g")).toBeNull();
  });

  it("throws the RegExp error for an invalid pattern", () => {
    expect(() => compileLinearRegex("(", "g")).toThrow(SyntaxError);
  });

  it("runs a pattern that backtracks for ever in time linear in the text", () => {
    const regex = compileLinearRegex("(\\w+\\s?)+:", "gi")!;
    const text = Array.from({ length: 21 }, (_, i) => `word${i}`).join(" ");
    const budget = { left: 1_000_000 };
    expect(regex.exec(text, 0, budget)).toBeNull();
    const steps = 1_000_000 - budget.left;
    const longer = { left: 1_000_000 };
    regex.exec(text + " " + text, 0, longer);
    // Twice the text costs about twice the steps, not the square or worse.
    expect(1_000_000 - longer.left).toBeLessThan(2.5 * steps);
  });

  it("stops when its budget is spent", () => {
    const regex = compileLinearRegex("(a|aa)*b", "g")!;
    const budget = { left: 50 };
    expect(regex.exec("a".repeat(1000), 0, budget)).toBeNull();
    expect(budget.left).toBeLessThan(0);
  });
});
