import { beforeEach, expect, it } from "vitest";
import * as commands from "@/bridge/commands";
import { installFakeShell, type FakeShell } from "../support/fakeShell";

let fake: FakeShell;
beforeEach(() => {
  fake = installFakeShell();
});

const ch = () => new fake.Channel();

it.each([
  ["start_command_source", () => commands.startCommandSource("  web  ", "npm run dev", "/srv", ch()), { name: "web", command: "npm run dev", cwd: "/srv" }],
  ["start_command_source", () => commands.startCommandSource("   ", "ls", "", ch()), { name: null, command: "ls", cwd: null }],
  ["start_command_source", () => commands.startCommandSource(undefined, "ls", undefined, ch()), { name: null, command: "ls", cwd: null }],
  ["restart_command_source", () => commands.restartCommandSource("id1", " ", "ls", null, ch()), { sourceId: "id1", name: null, command: "ls", cwd: null }],
  ["attach_source_channel", () => commands.attachSourceChannel("id1", ch()), { sourceId: "id1" }],
  ["set_time_filter", () => commands.setTimeFilter(null, 5), { startMs: null, endMs: 5 }],
  ["set_view_filter", () => commands.setViewFilter(["Info"], []), { levels: ["Info"], sourceIds: [] }],
  ["get_display_window", () => commands.getDisplayWindow(100, 50), { fromIndex: 100, limit: 50 }],
  ["get_entries_fields", () => commands.getEntriesFields([1, 2], ["userId"]), { seqs: [1, 2], fields: ["userId"] }],
  ["start_docker_source", () => commands.startDockerSource("abc", "web", ch()), { containerId: "abc", containerName: "web" }],
  ["submit_feedback", () => commands.submitFeedback("hi", "bug", [], undefined), { message: "hi", category: "bug", filePaths: [], email: "" }],
  ["get_total_count", () => commands.getTotalCount(), {}],
  ["get_entry_raw_text", () => commands.getEntryRawText(7), { seq: 7 }],
  ["validate_query", () => commands.validateQuery('{"type":"text","value":"x"}'), { query: '{"type":"text","value":"x"}' }],
])("%s is sent with exactly its keys", async (cmd, call, expected) => {
  await call();
  const sent = fake.calls[0];
  expect(sent.cmd).toBe(cmd);
  const { onMessage, ...rest } = sent.args;
  expect(rest).toEqual(expected);
  const takesChannel = (cmd.endsWith("_source") && cmd !== "stop_source") || cmd === "attach_source_channel";
  if (takesChannel) expect(onMessage).toBeInstanceOf(fake.Channel);
});

it("rejects with the back end's error text", async () => {
  fake.on("open_file_source", () => {
    throw "File not found: /nope";
  });
  await expect(commands.openFileSource("/nope", ch())).rejects.toBe("File not found: /nope");
});
