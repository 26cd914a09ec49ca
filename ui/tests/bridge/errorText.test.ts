import { describe, expect, it } from "vitest";
import { errorKind, errorText, isTextGone } from "@/bridge/errorText";

const withKind = (text: string, kind: unknown) => Object.assign(new Error(text), { kind });

describe("the back end's errors", () => {
  it.each([
    ["a rejection of that kind", withKind("text no longer in the file", "textGone"), true],
    ["that kind in other words", withKind("gone", "textGone"), true],
    ["the same words as plain text", "text no longer in the file", false],
    ["the same words in an Error without a kind", new Error("text no longer in the file"), false],
    ["another kind", withKind("text no longer in the file", "other"), false],
    ["a kind that is not text", withKind("text no longer in the file", 1), false],
    ["nothing", undefined, false],
  ])("tells a gone text by the kind: %s", (_name, error, gone) => {
    expect(isTextGone(error)).toBe(gone);
  });

  it("shows the text of a rejection with a kind as of one without", () => {
    expect(errorText(withKind("text no longer in the file", "textGone"))).toBe("text no longer in the file");
    expect(errorText("File not found: /x")).toBe("File not found: /x");
    expect(errorKind("File not found: /x")).toBeUndefined();
  });
});
