import { describe, expect, it } from "vitest";
import type { QueryNode } from "@/bridge/types";
import { parseQuery, tokenizeQuery } from "@/query/parseQuery";
import { serializeQuery } from "@/query/serializeQuery";

// Short form of a tree: text(v), field(f op v), regex(p; flags), not(x), and(…), or(…).
function show(node: QueryNode): string {
  switch (node.type) {
    case "text":
      return `text(${node.value})`;
    case "fieldMatch":
      return `field(${node.field} ${node.op} ${node.value})`;
    case "regex":
      return `regex(${node.pattern}; ${node.flags})`;
    case "not":
      return `not(${show(node.child)})`;
    case "and":
    case "or":
      return `${node.type}(${node.children.map(show).join(", ")})`;
  }
}

function outcome(text: string): string {
  const r = parseQuery(text);
  return r.ok ? show(r.ast) : `error ${r.error}`;
}

describe("parseQuery", () => {
  it.each([
    ["level=error AND message=timeout", "and(field(level eq error), field(message eq timeout))"],
    ["timeout", "text(timeout)"],
    ['"connection refused"', "text(connection refused)"],
    ["/x/i", "regex(x; i)"],
    ["/Connection.*refused/i", "regex(Connection.*refused; i)"],
    ["/unterminated", "regex(unterminated; )"],
    ["/error|warn/", "regex(error|warn; )"],
    ["/error|warn/i", "regex(error|warn; i)"],
    ["/a\\/b/", "regex(a\\/b; )"],
    ["NOT a", "not(text(a))"],
    ["a b", 'error Unexpected token "b"'],
    ["level=error message=timeout", 'error Unexpected token "message"'],
    ["a OR b AND c", "or(text(a), and(text(b), text(c)))"],
    ["a and b or c", "or(and(text(a), text(b)), text(c))"],
    ["a AND b AND c", "and(text(a), text(b), text(c))"],
    ["(a OR b) OR c", "or(text(a), text(b), text(c))"],
    ["a OR (b OR c)", "or(text(a), or(text(b), text(c)))"],
    ["NOT a AND b", "and(not(text(a)), text(b))"],
    ["NOT (a OR b)", "not(or(text(a), text(b)))"],
    ["NOT (NOT a)", "not(not(text(a)))"],
    [
      "(level=error OR level=fatal) AND NOT source=test",
      "and(or(field(level eq error), field(level eq fatal)), not(field(source eq test)))",
    ],
    ["level = error", "field(level eq error)"],
    ["level!=debug", "field(level notEq debug)"],
    ['message:"connection timeout"', "field(message contains connection timeout)"],
    ["duration>1000", "field(duration gt 1000)"],
    ["duration<5", "field(duration lt 5)"],
    ["resp.status>=500", "field(resp.status gte 500)"],
    ["n<=3", "field(n lte 3)"],
    ["user-id!=42", "field(user-id notEq 42)"],
    ["-level=debug", "field(-level eq debug)"],
    ["x:10.0.0.1", "field(x contains 10.0.0.1)"],
    ['path="/api/users"', "field(path eq /api/users)"],
    ['message="and"', "field(message eq and)"],
    ["10/20", "text(10/20)"],
    ["'error'", "text(error)"],
    ['""', "text()"],
    ['"a \\"b\\" c"', 'text(a "b" c)'],
    ['"a\\\\b"', "text(a\\b)"],
    ['"open', "text(open)"],
    ["!a", "text(a)"],
    ["\u00a0\u2028timeout\ufeff", "text(timeout)"],
    ["level=", 'error Expected value after "level="'],
    ["a==b", 'error Expected value after "a="'],
    ["message=and", 'error Expected value after "message="'],
    ["path=/api/users", 'error Expected value after "path="'],
    ["msg=a/b", 'error Unexpected token "b"'],
    ["a AND", 'error Unexpected token ""'],
    ["AND", 'error Unexpected token "AND"'],
    ["and", 'error Unexpected token "and"'],
    ["NOT NOT a", 'error Unexpected token "NOT"'],
    ["(a", "error Expected RPAREN but got EOF"],
    ["(a b)", "error Expected RPAREN but got IDENT"],
    ["a)", 'error Unexpected token ")"'],
    ["foo*bar", 'error Unexpected token "*bar"'],
    ["key#1", 'error Unexpected token "#1"'],
    ["a /abc/i", 'error Unexpected token "abc"'],
    ["'", "error Empty query"],
    ["   ", "error Empty query"],
    ["", "error Empty query"],
  ])("%j gives %s", (text, expected) => {
    expect(outcome(text)).toBe(expected);
  });

  it.each(["/(/", "/abc/ix", "/a/gg", "/a/uv"])("%j is an invalid regex with the engine's own reason", (text) => {
    const r = parseQuery(text);
    expect(r.ok).toBe(false);
    if (r.ok) return;
    expect(r.error).toMatch(/^Invalid regex: .+/);
  });

  it("keeps keywords as written and regex flags beside the pattern", () => {
    expect(tokenizeQuery("a And /x/im")).toEqual([
      { kind: "IDENT", value: "a" },
      { kind: "AND", value: "And" },
      { kind: "REGEX", value: "x", flags: "im" },
      { kind: "EOF", value: "" },
    ]);
  });

  it("takes a backslash that ends the text alone into the pattern", () => {
    expect(tokenizeQuery("/a\\")[0]).toEqual({ kind: "REGEX", value: "a\\", flags: "" });
  });

  it("does not throw on deeply nested parentheses", () => {
    const deep = "(".repeat(100_000) + "a" + ")".repeat(100_000);
    expect(() => parseQuery(deep)).not.toThrow();
  });
});

describe("serializeQuery", () => {
  it.each([
    [
      "level=error AND message=timeout",
      '{"type":"and","children":[{"type":"fieldMatch","field":"level","op":"eq","value":"error"},{"type":"fieldMatch","field":"message","op":"eq","value":"timeout"}]}',
    ],
    ["timeout", '{"type":"text","value":"timeout"}'],
    ["a OR NOT b", '{"type":"or","children":[{"type":"text","value":"a"},{"type":"not","child":{"type":"text","value":"b"}}]}'],
    ["/a\\/b/i", '{"type":"regex","pattern":"a\\\\/b","flags":"i"}'],
    ["/x/", '{"type":"regex","pattern":"x","flags":""}'],
    ['msg:"say \\"hi\\""', '{"type":"fieldMatch","field":"msg","op":"contains","value":"say \\"hi\\""}'],
    ["status>=500", '{"type":"fieldMatch","field":"status","op":"gte","value":"500"}'],
  ])("%j is sent as %s", (text, json) => {
    const r = parseQuery(text);
    if (!r.ok) throw new Error(r.error);
    expect(serializeQuery(r.ast)).toBe(json);
  });

  it("writes only the members of each form, in a fixed order", () => {
    const node = { value: "v", type: "text", extra: 1 } as unknown as QueryNode;
    expect(serializeQuery({ type: "not", child: node })).toBe('{"type":"not","child":{"type":"text","value":"v"}}');
  });
});
