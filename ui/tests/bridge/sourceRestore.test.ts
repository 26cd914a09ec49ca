import { beforeEach, expect, it, vi } from "vitest";
import { restoreSources } from "@/bridge/sourceRestore";
import type { ChannelMessage, SourceInfo } from "@/bridge/types";
import { useSourcesStore } from "@/stores/sourcesStore";
import { installFakeShell, settle, type FakeChannel, type FakeShell } from "../support/fakeShell";
import { resetStores, status } from "./resetStores";

let fake: FakeShell;
const sources = () => useSourcesStore.getState().sources;
const listed = (id: string, sourceType: string, status: string, entryCount: number): SourceInfo => ({
  id,
  name: `${id}.log`,
  sourceType,
  status,
  entryCount,
});
const format = (name: string): ChannelMessage => ({ type: "formatDetected", displayFields: [], hasLevel: true, format: name });

// The back end's attach: the source's format, status and total, at once on the new channel.
const attachSending = (said: Record<string, ChannelMessage[]>) => (args: Record<string, unknown>) => {
  const channel = args.onMessage as FakeChannel;
  for (const message of said[args.sourceId as string] ?? []) channel.push(message);
  return null;
};

beforeEach(() => {
  resetStores();
  fake = installFakeShell().on("get_total_count", 0);
});

it("takes every listed source with its count and status, and hears each on a new channel", async () => {
  fake.on("list_sources", [listed("f1", "file", "done", 120), listed("c1", "command", "active", 5)]);
  fake.on(
    "attach_source_channel",
    attachSending({
      f1: [format("apache_error"), status("f1", "done"), { type: "totalCount", total: 125 }],
      c1: [status("c1", "active")],
    }),
  );
  await restoreSources();

  const attached = fake.calls.filter((c) => c.cmd === "attach_source_channel");
  expect(attached.map((c) => c.args.sourceId)).toEqual(["f1", "c1"]);
  expect(new Set(attached.map((c) => c.args.onMessage)).size).toBe(2);
  expect([...sources().values()]).toMatchObject([
    { id: "f1", name: "f1.log", sourceType: "file", status: "done", entryCount: 120, detectedFormat: "apache_error", hasLevel: true },
    { id: "c1", name: "c1.log", sourceType: "command", status: "active", entryCount: 5 },
  ]);
  expect(sources().get("c1")).not.toHaveProperty("detectedFormat");
  expect([...useSourcesStore.getState().sourceColors.keys()]).toEqual(["f1", "c1"]);

  // Live: what the source says from now on reaches the page.
  (attached[1].args.onMessage as FakeChannel).push(status("c1", "done"));
  expect(sources().get("c1")?.status).toBe("done");
});

it.each([
  ["a source gone meanwhile is dropped", "Source not found: s1", false, false],
  ["any other failure keeps the listed source and logs", "Command attach_source_channel not found", true, true],
])("%s", async (_, error, kept, logged) => {
  const logs = vi.spyOn(console, "error").mockImplementation(() => {});
  fake.on("list_sources", [listed("s1", "pipe", "waiting", 0), listed("s2", "file", "active", 9)]);
  fake.on("attach_source_channel", (args: Record<string, unknown>) => {
    if (args.sourceId === "s1") throw error;
    return null;
  });
  await restoreSources();

  expect([...sources().keys()]).toEqual(kept ? ["s1", "s2"] : ["s2"]);
  if (kept) expect(sources().get("s1")?.status).toBe("waiting");
  expect(logs.mock.calls.length > 0).toBe(logged);
  // The failed channel hears nothing.
  (fake.calls.find((c) => c.args.sourceId === "s1")?.args.onMessage as FakeChannel).push(status("s1", "active"));
  await settle();
  if (kept) expect(sources().get("s1")?.status).toBe("waiting");
});
