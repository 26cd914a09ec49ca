import { describe, expect, it } from "vitest";
import { scanQueryLine } from "@/components/query/queryScanner";

const scan = (line: string) => scanQueryLine(line).map((t) => `${t.style}:${line.slice(t.from, t.to)}`);

describe("scanQueryLine", () => {
  it.each<[string, string[]]>([
    ["level=error AND message=timeout", ["field:level", "operator:=", "value:error", "keyword:AND", "field:message", "operator:=", "value:timeout"]],
    ["a and b Or NOT c", ["text:a", "keyword:and", "text:b", "keyword:Or", "keyword:NOT", "text:c"]],
    ["level = error", ["field:level", "operator:=", "value:error"]],
    ["status>=500", ["field:status", "operator:>=", "number:500"]],
    ["duration<=1.5", ["field:duration", "operator:<=", "number:1.5"]],
    ["a!=b", ["field:a", "operator:!=", "value:b"]],
    ["x=1.", ["field:x", "operator:=", "value:1."]],
    ["x:10.0.0.1", ["field:x", "operator::", "value:10.0.0.1"]],
    ["n=-5", ["field:n", "operator:=", "value:-5"]],
    ["a==b", ["field:a", "operator:=", "operator:=", "value:b"]],
    ["message=and", ["field:message", "operator:=", "keyword:and"]],
    ['message:"connection timeout"', ["field:message", "operator::", 'value:"connection timeout"']],
    ['"a \\"b\\" c" x', ['value:"a \\"b\\" c"', "text:x"]],
    ['"open', ['value:"open']],
    ["foo*bar", ["text:foo*bar"]],
    ["10/20", ["text:10/20"]],
    ["/abc/I", ["regex:/abc/", "text:I"]],
    ["/a\\/b/gi rest", ["regex:/a\\/b/gi", "text:rest"]],
    ["/unterminated", ["regex:/unterminated"]],
    ["/x/ 5", ["regex:/x/", "text:5"]],
    ["(a OR b)", ["paren:(", "text:a", "keyword:OR", "text:b", "paren:)"]],
    ["x= (y)", ["field:x", "operator:=", "paren:(", "text:y", "paren:)"]],
    ["'error'", ["error:'", "text:error", "error:'"]],
    ["!x", ["error:!", "text:x"]],
    ["a !b", ["field:a", "error:!", "text:b"]],
    ["   ", []],
  ])("%s", (line, expected) => {
    expect(scan(line)).toEqual(expected);
  });

  it("keeps the value flag across white space but not across a word", () => {
    expect(scan("a=\tb c")).toEqual(["field:a", "operator:=", "value:b", "text:c"]);
  });
});
