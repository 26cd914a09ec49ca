import { describe, expect, it, vi } from "vitest";
import { EntryCache } from "@/components/table/EntryCache";
import { installFakeShell, settle } from "../support/fakeShell";

const entry = { message: "m", fields: {}, raw: "m" };

describe("EntryCache", () => {
  it("fetches a detail once and serves it from the cache", async () => {
    const fake = installFakeShell().on("get_entry_detail", entry);
    const cache = new EntryCache();
    const seen: boolean[] = [];
    cache.subscribe(() => seen.push(cache.entryDetailFor(7).loading));
    void cache.requestEntryDetail(7);
    void cache.requestEntryDetail(7); // while loading
    await settle();
    void cache.requestEntryDetail(7); // cached
    await settle();
    expect(fake.calls).toEqual([{ cmd: "get_entry_detail", args: { seq: 7 } }]);
    expect(seen).toEqual([true, false]);
    expect(cache.entryDetailFor(7)).toEqual({ value: entry, loading: false });
  });

  it("leaves a failed detail uncached and not loading, so asking again fetches again", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const fake = installFakeShell().once("get_entry_detail", () => {
      throw "entry with seq 3 not found";
    });
    fake.on("get_entry_detail", entry);
    const cache = new EntryCache();
    await cache.requestEntryDetail(3);
    expect(cache.entryDetailFor(3)).toEqual({ value: undefined, loading: false });
    await cache.requestEntryDetail(3);
    expect(fake.names()).toEqual(["get_entry_detail", "get_entry_detail"]);
    expect(cache.entryDetailFor(3).value).toEqual(entry);
  });

  it.each([
    ["stores the first context record", [{ matchSeq: 4, before: [], after: [] }], { matchSeq: 4, before: [], after: [] }],
    ["stores nothing for an empty answer", [], undefined],
  ])("%s", async (_name, answer, stored) => {
    const fake = installFakeShell().on("get_context_for_seqs", answer);
    const cache = new EntryCache();
    await cache.requestContext(4);
    expect(fake.calls).toEqual([{ cmd: "get_context_for_seqs", args: { seqs: [4] } }]);
    expect(cache.contextFor(4)).toEqual({ value: stored, loading: false });
  });
});
