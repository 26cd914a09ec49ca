import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  attachContainer,
  openFileFromDialog,
  removeOpenSource,
  restartCommand,
  runCommand,
  stopCommand,
} from "@/bridge/sourceHooks";
import { channelFor } from "@/bridge/sourceChannels";
import { ALL_LEVELS, useLogViewStore } from "@/stores/logViewStore";
import { useNoticeStore } from "@/stores/noticeStore";
import { useSourcesStore } from "@/stores/sourcesStore";
import { useTabsStore } from "@/stores/tabsStore";
import { deferred } from "../support/deferred";
import { installFakeShell, settle, type FakeChannel, type FakeShell } from "../support/fakeShell";
import { resetStores, status } from "./resetStores";

let fake: FakeShell;
const sources = () => useSourcesStore.getState().sources;
const rejectWith = (text: string) => () => {
  throw text;
};

beforeEach(() => {
  fake = installFakeShell()
    .on("set_view_filter", 0)
    .on("set_time_filter", 0)
    .on("get_total_count", 0)
    .on("list_sources", []);
  resetStores();
});

describe("opening a file", () => {
  it("chooser, open, filters, in order; messages sent before the answer still apply", async () => {
    fake.on("plugin:dialog|open", "/var/log/app.log");
    fake.on("open_file_source", (args: Record<string, unknown>) => {
      (args.onMessage as FakeChannel).push(status("f1", "active"));
      return "f1";
    });
    fake.on("set_time_filter", 250);
    await openFileFromDialog();
    expect(fake.calls.slice(0, 4)).toEqual([
      { cmd: "plugin:dialog|open", args: { multiple: false } },
      { cmd: "open_file_source", args: { path: "/var/log/app.log", onMessage: expect.anything() } },
      { cmd: "set_view_filter", args: { levels: [...ALL_LEVELS], sourceIds: [] } },
      { cmd: "set_time_filter", args: { startMs: null, endMs: null } },
    ]);
    expect(sources().get("f1")).toMatchObject({ name: "app.log", sourceType: "file", status: "active", entryCount: 0 });
    expect(useSourcesStore.getState().sourceColors.get("f1")).toBe("#6366f1");
    expect(useLogViewStore.getState().totalCount).toBe(250);
  });

  it("a cancelled chooser sends nothing else and changes nothing", async () => {
    fake.on("plugin:dialog|open", null);
    await openFileFromDialog();
    expect(fake.names()).toEqual(["plugin:dialog|open"]);
    expect(sources().size).toBe(0);
  });

  it.each([
    ["/var/log/app.log", "app.log"],
    ["/var/log/", "/var/log/"],
    ["plain.txt", "plain.txt"],
  ])("a path %s is listed as %s", async (path, name) => {
    fake.on("plugin:dialog|open", path).on("open_file_source", "f1");
    await openFileFromDialog();
    expect(sources().get("f1")?.name).toBe(name);
  });

  it("a failure is logged, adds nothing and leaves a notice with the back end's text", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    useNoticeStore.setState({ notices: [] });
    fake.on("plugin:dialog|open", "/nope").on("open_file_source", rejectWith("File not found: /nope"));
    await openFileFromDialog();
    expect(log).toHaveBeenCalledWith("Failed to open file:", "File not found: /nope");
    expect(sources().size).toBe(0);
    expect(fake.names()).not.toContain("set_view_filter");
    expect(useNoticeStore.getState().notices).toMatchObject([{ title: "Could not open the file:", text: "File not found: /nope" }]);
  });
});

describe("command sources", () => {
  it("a blank name sends null and lists the command text", async () => {
    fake.on("start_command_source", "c1");
    const id = await runCommand("   ", "tail -f x.log", undefined);
    expect(id).toBe("c1");
    expect(fake.calls[0].args).toMatchObject({ name: null, command: "tail -f x.log", cwd: null });
    expect(sources().get("c1")).toMatchObject({
      name: "tail -f x.log",
      sourceType: "command",
      status: "active",
      commandConfig: { name: "tail -f x.log", command: "tail -f x.log" },
    });
  });

  it("a failed start is logged and rejects with the back end's text", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.on("start_command_source", rejectWith("spawn failed"));
    await expect(runCommand("web", "nope", "/tmp")).rejects.toBe("spawn failed");
    expect(log).toHaveBeenCalledWith("Failed to start command source:", "spawn failed");
    expect(sources().size).toBe(0);
  });

  it("a started command whose filter update fails is still listed and answered", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.on("start_command_source", "c1").on("set_view_filter", rejectWith("busy"));
    expect(await runCommand("web", "make run", undefined)).toBe("c1");
    expect(sources().get("c1")?.status).toBe("active");
    expect(String(log.mock.calls[0]?.[0])).toMatch(/^Failed to/);
  });

  it("stopCommand sends the stop and leaves the record to the channel", async () => {
    fake.on("start_command_source", "c1");
    await runCommand("web", "npm start");
    const before = sources().get("c1");
    await stopCommand("c1");
    expect(fake.calls.at(-1)).toEqual({ cmd: "stop_command_source", args: { sourceId: "c1" } });
    expect(sources().get("c1")).toBe(before);
    (channelFor("c1") as unknown as FakeChannel).push(status("c1", "stopped"));
    expect(sources().get("c1")?.status).toBe("stopped");
  });

  it("a failed stop is logged", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.on("stop_command_source", rejectWith("bad id"));
    await stopCommand("x");
    expect(log).toHaveBeenCalledWith("Failed to stop command source:", "bad id");
  });

  async function startTwo() {
    fake.once("start_command_source", "c1").once("start_command_source", "c2");
    await runCommand("one", "cmd1");
    await runCommand("two", "cmd2");
    const oldChannel = channelFor("c1") as unknown as FakeChannel;
    oldChannel.push(status("c1", "stopped"));
    return oldChannel;
  }

  it("a restart keeps id, colour and place, is active at once, and ignores the old channel", async () => {
    const oldChannel = await startTwo();
    const colour = useSourcesStore.getState().sourceColors.get("c1");
    fake.calls = [];
    await restartCommand("c1", "  renamed ", "cmd1 --again", "/srv");
    expect(fake.calls).toEqual([
      {
        cmd: "restart_command_source",
        args: { sourceId: "c1", name: "renamed", command: "cmd1 --again", cwd: "/srv", onMessage: expect.anything() },
      },
    ]);
    expect([...sources().keys()]).toEqual(["c1", "c2"]);
    expect(useSourcesStore.getState().sourceColors.get("c1")).toBe(colour);
    expect(sources().get("c1")).toMatchObject({
      status: "active",
      name: "renamed",
      commandConfig: { name: "renamed", command: "cmd1 --again", cwd: "/srv" },
    });
    oldChannel.push(status("c1", "stopped"));
    expect(sources().get("c1")?.status).toBe("active");
    const newChannel = fake.channelOf("restart_command_source")!;
    expect(channelFor("c1")).toBe(newChannel);
    newChannel.push(status("c1", "done"));
    expect(sources().get("c1")?.status).toBe("done");
  });

  it("a failed restart re-attaches the old channel, with what it said meanwhile", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const oldChannel = await startTwo();
    fake.on("restart_command_source", (args: Record<string, unknown>) => {
      oldChannel.push(status("c1", "stopped"));
      (args.onMessage as FakeChannel).push(status("c1", "active"));
      throw "spawn failed";
    });
    await expect(restartCommand("c1", "one", "cmd1")).rejects.toBe("spawn failed");
    expect(log).toHaveBeenCalledWith("Failed to restart command source:", "spawn failed");
    expect(channelFor("c1")).toBe(oldChannel);
    expect(sources().get("c1")?.status).toBe("stopped");
    oldChannel.push(status("c1", "done"));
    expect(sources().get("c1")?.status).toBe("done");
    fake.channelOf("restart_command_source")!.push(status("c1", "active"));
    expect(sources().get("c1")?.status).toBe("done");
  });
});

describe("actions on one source wait for each other", () => {
  // Answers each call of `cmd` when the test says so, in order.
  function heldAnswers(cmd: string) {
    const answers: ReturnType<typeof deferred>[] = [];
    fake.on(cmd, () => {
      const answer = deferred();
      answers.push(answer);
      return answer.promise;
    });
    return answers;
  }
  const restarts = () => fake.calls.filter((c) => c.cmd === "restart_command_source");

  it("a second restart is sent after the first has answered, and the first run's stop is not applied", async () => {
    fake.once("start_command_source", "c1");
    await runCommand("web", "npm start");
    const answers = heldAnswers("restart_command_source");
    const first = restartCommand("c1", "web", "npm start");
    const second = restartCommand("c1", "web", "npm start");
    await settle();
    expect(restarts()).toHaveLength(1);
    const firstChannel = restarts()[0].args.onMessage as FakeChannel;
    firstChannel.push(status("c1", "active"));
    answers[0].resolve(null);
    await first;
    await settle();
    expect(restarts()).toHaveLength(2);
    const secondChannel = restarts()[1].args.onMessage as FakeChannel;
    // The second restart stops the first run: its channel says so, late.
    secondChannel.push(status("c1", "active"));
    answers[1].resolve(null);
    await second;
    firstChannel.push(status("c1", "stopped"));
    expect(sources().get("c1")?.status).toBe("active");
    expect(channelFor("c1")).toBe(secondChannel);
  });

  it("a removal waits for the restart in flight, then closes the restart's channel and removes", async () => {
    fake.once("start_command_source", "c1").on("stop_source", 0);
    await runCommand("web", "npm start");
    const answers = heldAnswers("restart_command_source");
    const restarted = restartCommand("c1", "web", "npm start");
    const removed = removeOpenSource("c1");
    await settle();
    expect(fake.names().slice(-1)).toEqual(["restart_command_source"]);
    answers[0].resolve(null);
    await Promise.all([restarted, removed]);
    expect(fake.names().slice(-2)).toEqual(["restart_command_source", "stop_source"]);
    expect(sources().has("c1")).toBe(false);
    expect(channelFor("c1")).toBeUndefined();
    // Nothing that the removed source's channels still say brings it back.
    (restarts()[0].args.onMessage as FakeChannel).push(status("c1", "active"));
    expect(sources().has("c1")).toBe(false);
  });

  it("after a removal is asked for, a restart or stop of the source is not sent", async () => {
    fake.once("start_command_source", "c1");
    await runCommand("web", "npm start");
    const answers = heldAnswers("stop_source");
    const removed = removeOpenSource("c1");
    const restarted = restartCommand("c1", "web", "npm start");
    const stopped = stopCommand("c1");
    await settle();
    answers[0].resolve(0);
    await Promise.all([removed, restarted, stopped]);
    expect(fake.names().filter((n) => n !== "set_view_filter" && n !== "set_time_filter")).toEqual([
      "start_command_source",
      "stop_source",
    ]);
    expect(sources().has("c1")).toBe(false);
  });

  it("a failed action does not hold the ones after it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.once("start_command_source", "c1").once("restart_command_source", rejectWith("busy")).on("stop_source", 0);
    await runCommand("web", "npm start");
    await Promise.all([restartCommand("c1", "web", "npm start").catch(() => {}), removeOpenSource("c1")]);
    expect(fake.names().slice(-2)).toEqual(["restart_command_source", "stop_source"]);
    expect(sources().has("c1")).toBe(false);
  });
});

describe("removing a source", () => {
  async function openThree() {
    for (const id of ["a", "b", "c"]) {
      fake.once("plugin:dialog|open", `/logs/${id}.log`).once("open_file_source", id);
      await openFileFromDialog();
    }
  }

  it("closes the channel, stops, drops the record and search, and unhides it in every tab", async () => {
    await openThree();
    const tabs = useTabsStore.getState();
    const second = tabs.addTab();
    const third = tabs.addTab();
    tabs.saveTabState(tabs.tabs[0].id, { hiddenSourceIds: ["b", "c"] });
    tabs.saveTabState(second.id, { hiddenSourceIds: ["b"] });
    useLogViewStore.setState({ searchQuery: "x", searchStatus: "scanning", newLineCount: 4, totalCount: 300 });
    const oldChannel = channelFor("b") as unknown as FakeChannel;
    fake.calls = [];
    fake.on("stop_source", 200);
    await removeOpenSource("b");
    expect(fake.calls).toEqual([{ cmd: "stop_source", args: { sourceId: "b" } }]);
    expect([...sources().keys()]).toEqual(["a", "c"]);
    expect(useLogViewStore.getState()).toMatchObject({ searchStatus: "idle", searchQuery: "", newLineCount: 0, totalCount: 200 });
    expect(useTabsStore.getState().tabs.map((t) => t.hiddenSourceIds)).toEqual([["c"], [], []]);
    expect(useTabsStore.getState().tabs[2].id).toBe(third.id);
    oldChannel.push(status("b", "active"));
    expect(sources().has("b")).toBe(false);
    expect(channelFor("b")).toBeUndefined();
  });

  it("a failed stop is logged, keeps the source and re-attaches its channel", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await openThree();
    useLogViewStore.setState({ searchQuery: "x", searchStatus: "done" });
    const channel = channelFor("b") as unknown as FakeChannel;
    fake.on("stop_source", (args: Record<string, unknown>) => {
      channel.push(status(args.sourceId as string, "done"));
      throw "bad id";
    });
    await removeOpenSource("b");
    expect(log).toHaveBeenCalledWith("Failed to stop source:", "bad id");
    expect(sources().get("b")?.status).toBe("done");
    expect(channelFor("b")).toBe(channel);
    expect(useLogViewStore.getState().searchStatus).toBe("done");
  });
});

describe("docker", () => {
  const container = { id: "abc123", name: "web", image: "nginx", status: "Up 2 hours" };

  it("attaches under the container's name", async () => {
    fake.on("start_docker_source", "d1");
    await attachContainer(container);
    expect(fake.calls[0]).toEqual({
      cmd: "start_docker_source",
      args: { containerId: "abc123", containerName: "web", onMessage: expect.anything() },
    });
    expect(sources().get("d1")).toMatchObject({ name: "web", sourceType: "docker", status: "active" });
  });

  it("lets a failure reach the caller", async () => {
    fake.on("start_docker_source", rejectWith("no docker"));
    await expect(attachContainer(container)).rejects.toBe("no docker");
    await settle();
    expect(sources().size).toBe(0);
  });
});
