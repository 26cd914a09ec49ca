import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  closeChannel,
  createChannel,
  ENTRY_COUNT_INTERVAL_MS,
  registerChannel,
  TOTAL_COUNT_INTERVAL_MS,
  useSourceChannels,
} from "@/bridge/sourceChannels";
import type { ChannelMessage } from "@/bridge/types";
import { registerTableController, type TableController } from "@/bridge/viewBridge";
import { useColumnsStore } from "@/stores/columnsStore";
import { useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore } from "@/stores/sourcesStore";
import { installFakeShell, type FakeChannel, type FakeShell } from "../support/fakeShell";
import { deferred } from "../support/deferred";
import { resetStores, sourceRecord, status } from "./resetStores";

let fake: FakeShell;
const sources = () => useSourcesStore.getState().sources;
const format = (fields: string[], hasLevel: boolean): ChannelMessage => ({
  type: "formatDetected",
  displayFields: fields,
  hasLevel,
  format: "json_generic",
});

function openChannel(id: string): FakeChannel {
  useSourcesStore.getState().addSource(sourceRecord(id, { status: "loading" }));
  const channel = createChannel();
  registerChannel(id, channel);
  return channel as unknown as FakeChannel;
}

beforeEach(() => {
  fake = installFakeShell().on("list_sources", []).on("get_total_count", 0);
  resetStores();
});
afterEach(() => {
  vi.useRealTimers();
});

it("replays in order the messages that arrived before the handler was attached", () => {
  useSourcesStore.getState().addSource(sourceRecord("s1", { status: "loading" }));
  const channel = createChannel() as unknown as FakeChannel;
  channel.push(status("s1", "loading", 0.5));
  channel.push(format(["userId"], false));
  channel.push(status("s1", "active"));
  expect(sources().get("s1")?.status).toBe("loading");
  registerChannel("s1", channel);
  expect(sources().get("s1")).toMatchObject({ status: "active", detectedFormat: "json_generic" });
  expect(sources().get("s1")).not.toHaveProperty("progress");
  expect(useLogViewStore.getState().hasLevel).toBe(false);
  expect(useColumnsStore.getState().pinnedColumns).toEqual(["userId"]);
});

describe("applying messages", () => {
  it("a status for a source the page does not hold changes nothing", () => {
    const channel = openChannel("s1");
    const before = sources();
    channel.push(status("other", "done"));
    expect(sources()).toBe(before);
  });

  it("a status applies to the message's source id, a format to the channel's", () => {
    useSourcesStore.getState().addSource(sourceRecord("s2"));
    const channel = openChannel("s1");
    channel.push(status("s2", "done"));
    channel.push(format([], true));
    expect(sources().get("s2")?.status).toBe("done");
    expect(sources().get("s1")?.detectedFormat).toBe("json_generic");
    expect(sources().get("s2")?.detectedFormat).toBeUndefined();
  });

  it("keeps a status's message with the source until a status without one", () => {
    const channel = openChannel("s1");
    channel.push({ ...status("s1", "done"), message: "exited with code 3" } as ChannelMessage);
    expect(sources().get("s1")).toMatchObject({ status: "done", statusMessage: "exited with code 3" });
    channel.push(status("s1", "active"));
    expect(sources().get("s1")).not.toHaveProperty("statusMessage");
  });

  it("ignores unknown message types", () => {
    const channel = openChannel("s1");
    const before = useSourcesStore.getState();
    channel.push({ type: "somethingElse" } as unknown as ChannelMessage);
    expect(useSourcesStore.getState()).toBe(before);
    expect(fake.calls).toEqual([]);
  });

  it("after closeChannel a late format changes neither the level flag nor the columns", () => {
    const channel = openChannel("s1");
    closeChannel("s1");
    channel.push(format(["a", "b"], false));
    expect(useLogViewStore.getState().hasLevel).toBe(true);
    expect(useColumnsStore.getState().pinnedColumns).toEqual([]);
  });

  it("a channel replaced under its source id delivers nothing more", () => {
    const first = openChannel("s1");
    const second = createChannel() as unknown as FakeChannel;
    registerChannel("s1", second);
    first.push(status("s1", "stopped"));
    first.push(format(["a"], false));
    expect(sources().get("s1")?.status).toBe("loading");
    expect(useLogViewStore.getState().hasLevel).toBe(true);
    second.push(status("s1", "active"));
    first.push(status("s1", "stopped"));
    expect(sources().get("s1")?.status).toBe("active");
    expect(useSourceChannels().closeChannel("s1")).toBe(second);
  });

  it("closeChannel for an unknown id does nothing", () => {
    expect(useSourceChannels().closeChannel("nobody")).toBeUndefined();
  });
});

describe("totalCount", () => {
  const count = (total: number): ChannelMessage => ({ type: "totalCount", total });
  const callsOf = (name: string) => fake.names().filter((n) => n === name).length;

  it("asks get_total_count and stores its answer; a failure keeps the total", async () => {
    vi.useFakeTimers();
    const channel = openChannel("s1");
    fake.once("get_total_count", 120);
    channel.push(count(999));
    await vi.advanceTimersByTimeAsync(0);
    expect(useLogViewStore.getState().totalCount).toBe(120);
    fake.once("get_total_count", () => {
      throw "boom";
    });
    channel.push(count(1000));
    await vi.advanceTimersByTimeAsync(TOTAL_COUNT_INTERVAL_MS);
    expect(callsOf("get_total_count")).toBe(2);
    expect(useLogViewStore.getState().totalCount).toBe(120);
  });

  it("asks one at a time, once more after a burst, so the newest answer wins", async () => {
    vi.useFakeTimers();
    const channel = openChannel("s1");
    const answers: ((n: number) => void)[] = [];
    fake.on("get_total_count", () => new Promise<number>((resolve) => answers.push(resolve)));
    channel.push(count(1));
    await vi.advanceTimersByTimeAsync(0);
    channel.push(count(2));
    channel.push(count(3));
    await vi.advanceTimersByTimeAsync(TOTAL_COUNT_INTERVAL_MS * 3);
    expect(answers).toHaveLength(1);
    answers[0](10);
    await vi.advanceTimersByTimeAsync(0);
    expect(useLogViewStore.getState().totalCount).toBe(10);
    await vi.advanceTimersByTimeAsync(TOTAL_COUNT_INTERVAL_MS);
    expect(answers).toHaveLength(2);
    answers[1](30);
    await vi.advanceTimersByTimeAsync(TOTAL_COUNT_INTERVAL_MS * 3);
    expect(useLogViewStore.getState().totalCount).toBe(30);
    expect(answers).toHaveLength(2);
  });

  it("counts of many sources within a frame make one get_total_count and one list_sources", async () => {
    vi.useFakeTimers();
    const channels = Array.from({ length: 20 }, (_, i) => openChannel(`s${i}`));
    let total = 0;
    fake.on("get_total_count", () => total);
    // Four deliveries within one frame, every source's count in each, each answered at once.
    for (let delivery = 0; delivery < 4; delivery++) {
      for (const channel of channels) channel.push(count(++total));
      await vi.advanceTimersByTimeAsync(4);
    }
    expect(callsOf("get_total_count")).toBe(1);
    expect(callsOf("list_sources")).toBe(1);
    // What came after the first asks is asked once more, not once per message.
    await vi.advanceTimersByTimeAsync(ENTRY_COUNT_INTERVAL_MS);
    expect(callsOf("get_total_count")).toBe(2);
    expect(callsOf("list_sources")).toBe(2);
    expect(useLogViewStore.getState().totalCount).toBe(80);
    await vi.advanceTimersByTimeAsync(ENTRY_COUNT_INTERVAL_MS * 4);
    expect(callsOf("get_total_count")).toBe(2);
    expect(callsOf("list_sources")).toBe(2);
  });

  it.each<[string, number, () => void]>([
    [
      "a source's removal",
      0,
      () => {
        // The removal answers first with the view's length without the source.
        closeChannel("s1");
        useSourcesStore.getState().removeSource("s1");
        useLogViewStore.getState().setTotalCount(40);
      },
    ],
    [
      "a view change that leaves the view as long",
      40,
      () => {
        const view = useLogViewStore.getState();
        view.endViewChange(view.beginViewChange(), 40);
      },
    ],
  ])("a total asked before %s is not applied after it: the total is asked again", async (_, before, change) => {
    vi.useFakeTimers();
    const channel = openChannel("s1");
    useLogViewStore.setState({ totalCount: before });
    const asked = deferred<number>();
    fake.once("get_total_count", () => asked.promise).on("get_total_count", 40);
    channel.push(count(100));
    await vi.advanceTimersByTimeAsync(0);
    change();
    asked.resolve(100);
    await vi.advanceTimersByTimeAsync(0);
    expect(useLogViewStore.getState().totalCount).toBe(40);
    await vi.advanceTimersByTimeAsync(TOTAL_COUNT_INTERVAL_MS);
    expect(callsOf("get_total_count")).toBe(2);
    expect(useLogViewStore.getState().totalCount).toBe(40);
  });

  it("a grown total is set once the table has fetched what it will show", async () => {
    vi.useFakeTimers();
    const channel = openChannel("s1");
    useLogViewStore.setState({ totalCount: 10 });
    const fetched = deferred<void>();
    const prepared: number[][] = [];
    const unregister = registerTableController({
      prepareGrowth: (from: number, to: number) => {
        prepared.push([from, to]);
        return fetched.promise;
      },
      handleTotalCountChange: () => {},
      loadVisiblePages: () => {},
      scrollToBottom: () => {},
    } as unknown as TableController);
    fake.on("get_total_count", 50);
    channel.push(count(50));
    await vi.advanceTimersByTimeAsync(0);
    expect(prepared).toEqual([[10, 50]]);
    expect(useLogViewStore.getState().totalCount).toBe(10);
    fetched.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(useLogViewStore.getState().totalCount).toBe(50);
    unregister();
  });

  it("lists the entry counts with the total and applies both in the same turn", async () => {
    vi.useFakeTimers();
    const channel = openChannel("s1");
    const total = deferred<number>();
    fake.on("get_total_count", () => total.promise);
    fake.on("list_sources", [{ id: "s1", name: "s1", sourceType: "file", status: "active", entryCount: 12 }]);
    channel.push(count(12));
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.names().filter((n) => n === "list_sources" || n === "get_total_count").sort()).toEqual([
      "get_total_count",
      "list_sources",
    ]);
    expect(sources().get("s1")?.entryCount).toBe(0);
    let countWithTotal: number | undefined;
    const unsubscribe = useLogViewStore.subscribe(() => (countWithTotal = sources().get("s1")?.entryCount));
    total.resolve(12);
    await vi.advanceTimersByTimeAsync(0);
    unsubscribe();
    expect(useLogViewStore.getState().totalCount).toBe(12);
    expect(countWithTotal).toBe(12);
  });

  it.each(["done", "error"])("status \"%s\" shows even when counts follow it", async (last) => {
    vi.useFakeTimers();
    const channel = openChannel("s1");
    fake.on("list_sources", () => [{ id: "s1", name: "s1", sourceType: "command", status: "active", entryCount: 7 }]);
    channel.push(count(5));
    channel.push({ ...status("s1", last), message: "exited with code 3" } as ChannelMessage);
    channel.push(count(7));
    channel.push(count(7));
    await vi.advanceTimersByTimeAsync(ENTRY_COUNT_INTERVAL_MS * 2);
    expect(sources().get("s1")).toMatchObject({ status: last, statusMessage: "exited with code 3", entryCount: 7 });
  });

  it("after closeChannel, neither statuses nor counts of the source are applied", async () => {
    vi.useFakeTimers();
    const channel = openChannel("s1");
    channel.push(count(3));
    closeChannel("s1");
    useSourcesStore.getState().removeSource("s1");
    channel.push(status("s1", "active"));
    channel.push(count(9));
    await vi.advanceTimersByTimeAsync(ENTRY_COUNT_INTERVAL_MS * 2);
    expect(sources().has("s1")).toBe(false);
    // Only the count sent before the removal was asked for.
    expect(callsOf("get_total_count")).toBe(1);
  });

  it("refreshes each source's own entry count from list_sources, at most once per interval", async () => {
    vi.useFakeTimers();
    useSourcesStore.getState().addSource(sourceRecord("s2"));
    const channel = openChannel("s1");
    fake.on("list_sources", () => [
      { id: "s1", name: "a", sourceType: "file", status: "active", entryCount: 70 },
      { id: "s2", name: "b", sourceType: "file", status: "active", entryCount: 30 },
    ]);
    for (let i = 0; i < 20; i++) channel.push({ type: "totalCount", total: 100 + i });
    await vi.advanceTimersByTimeAsync(0);
    const listCalls = () => fake.names().filter((n) => n === "list_sources").length;
    expect(listCalls()).toBe(1);
    expect(sources().get("s1")?.entryCount).toBe(70);
    expect(sources().get("s2")?.entryCount).toBe(30);
    // Later messages within the interval wait for it, then ask once.
    for (let i = 0; i < 5; i++) channel.push({ type: "totalCount", total: 200 + i });
    await vi.advanceTimersByTimeAsync(ENTRY_COUNT_INTERVAL_MS / 2);
    expect(listCalls()).toBe(1);
    await vi.advanceTimersByTimeAsync(ENTRY_COUNT_INTERVAL_MS);
    expect(listCalls()).toBe(2);
  });
});
