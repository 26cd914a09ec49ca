import { describe, expect, it } from "vitest";
import { completionFieldNames, queryCompletions } from "@/components/query/queryCompletion";
import { singleLinePaste } from "@/components/query/singleLine";

const labels = (prefix: string, fields: string[] = []) =>
  queryCompletions(prefix, fields)?.options.map((o) => o.label) ?? null;

const ALL_LEVELS = ["trace", "debug", "info", "warn", "error", "fatal", "unknown"];

describe("queryCompletions", () => {
  it.each<[string, string[] | null]>([
    ["", ["level", "message", "source", "NOT"]],
    ["  ", ["level", "message", "source", "NOT"]],
    ["level:er", ["error"]],
    ["LEVEL=", ALL_LEVELS],
    ["Level!=D", ["debug"]],
    ["level= in", ["info"]],
    ["level=x", null],
    ["message=", null],
    ["message=ti", null],
    ["n", ["NOT"]],
    ["no", ["NOT"]],
    ["a", ["AND"]],
    ["o", ["OR"]],
    ["x=1 and", ["AND"]],
    ["m", ["message"]],
    ["s", ["source"]],
    ["LE", ["level"]],
    ["x", null],
    ["level=error AND ", ["level", "message", "source", "NOT"]],
    ["a or ", ["level", "message", "source", "NOT"]],
    ["NOT ", ["level", "message", "source", "NOT"]],
    ["(", ["level", "message", "source", "NOT"]],
    ["a AND (", ["level", "message", "source", "NOT"]],
    ["foo(", null],
    ["band ", null],
    ["level=error ", null],
    ["a)", null],
  ])("%j", (prefix, expected) => {
    expect(labels(prefix)).toEqual(expected);
  });

  it.each<[string, number]>([
    ["level:er", 6],
    ["level= in", 7],
    ["LEVEL=", 6],
    ["x=1 an", 4],
    ["a AND me", 6],
    ["a AND ", 6],
  ])("replaces from the partial word in %j", (prefix, from) => {
    expect(queryCompletions(prefix)?.from).toBe(from);
  });

  it("inserts a field with its operator and other options as labelled", () => {
    const pick = (prefix: string) => queryCompletions(prefix)!.options.map((o) => [o.kind, o.apply]);
    expect(pick("le")).toEqual([["field", "level="]]);
    expect(pick("level=w")).toEqual([["level", "warn"]]);
    expect(pick("n")).toEqual([["keyword", "NOT"]]);
  });

  it("offers known fields first, each name once, matching without regard to case", () => {
    const known = ["host", "level", "Status"];
    expect(completionFieldNames(known)).toEqual(["host", "level", "Status", "message", "source"]);
    expect(labels("", known)).toEqual(["host", "level", "Status", "message", "source", "NOT"]);
    expect(labels("st", known)).toEqual(["Status"]);
    expect(labels("h", known)).toEqual(["host"]);
  });
});

describe("singleLinePaste", () => {
  it.each<[string, string | null]>([
    ["plain text", null],
    ["  spaced  ", null],
    ["one\ntwo\nthree", "one two three"],
    ["\n  level=error\r\nAND x\n", "level=error AND x"],
  ])("%j", (text, expected) => {
    expect(singleLinePaste(text)).toBe(expected);
  });
});
