import { describe, expect, it } from "vitest";
import { invoke } from "@/bridge/shell";
import { installFakeShell } from "./fakeShell";

describe("fake shell", () => {
  it("records calls and answers from its script", async () => {
    const fake = installFakeShell().on("get_total_count", 7);
    expect(await invoke<number>("get_total_count")).toBe(7);
    expect(fake.names()).toEqual(["get_total_count"]);
  });
  it("holds channel messages until a handler is set", () => {
    const fake = installFakeShell();
    const channel = new fake.Channel();
    channel.push({ n: 1 });
    const seen: unknown[] = [];
    channel.onmessage = (m) => seen.push(m);
    channel.push({ n: 2 });
    expect(seen).toEqual([{ n: 1 }, { n: 2 }]);
  });
});
