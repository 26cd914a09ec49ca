// The roads that open sources and the sequences that stop, restart and remove them. Each step waits
// for the previous answer; the stop, restart and removal of one source also wait for each other.
import { openFileDialog } from "./shell";
import {
  createPipeSource,
  openFileSource as openFileSourceCommand,
  restartCommandSource,
  startCommandSource,
  startDockerSource,
  stopCommandSource,
  stopSource,
} from "./commands";
import { errorText } from "./errorText";
import { runSourceAction } from "./sourceActions";
import { closeChannel, createChannel, discardChannel, registerChannel } from "./sourceChannels";
import { syncActiveTabFilters } from "./tabFilters";
import type { DockerContainerInfo, PipeSourceResult } from "./types";
import { useSourcesStore, type CommandConfig, type SourceRecord } from "@/stores/sourcesStore";
import { useLogViewStore } from "@/stores/logViewStore";
import { useTabsStore } from "@/stores/tabsStore";
import { useNoticeStore } from "@/stores/noticeStore";

/** The text after the path's last "/", or the whole path when that is empty. */
export function fileNameOf(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  return name === "" ? path : name;
}

/**
 * Adds the record, attaches the channel and re-sends the active tab's filters so the new source shows.
 * The record comes first: the channel replays what it held since the open, which needs the record.
 */
async function adoptSource(record: SourceRecord, channel: ReturnType<typeof createChannel>): Promise<void> {
  useSourcesStore.getState().addSource(record);
  registerChannel(record.id, channel);
  await syncActiveTabFilters();
}

/**
 * Opens a file chosen in the file chooser; a cancelled chooser does nothing. No dialog of the page
 * is open to say why an open failed, so a notice does.
 */
export async function openFileFromDialog(): Promise<void> {
  let channel: ReturnType<typeof createChannel> | null = null;
  try {
    const chosen = await openFileDialog({ multiple: false });
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (path == null || path === "") return;
    channel = createChannel();
    const id = await openFileSourceCommand(path, channel);
    const opened = channel;
    channel = null;
    await adoptSource(
      { id, name: fileNameOf(path), sourceType: "file", status: "loading", entryCount: 0 },
      opened,
    );
  } catch (error) {
    if (channel) discardChannel(channel);
    console.error("Failed to open file:", error);
    useNoticeStore.getState().addNotice("Could not open the file:", errorText(error));
  }
}

/** Creates a pipe source; a failure is logged and rejects with the back end's error. */
export async function createPipe(name: string): Promise<PipeSourceResult> {
  const channel = createChannel();
  let result: PipeSourceResult;
  try {
    result = await createPipeSource(name, channel);
  } catch (error) {
    discardChannel(channel);
    console.error("Failed to create pipe source:", error);
    throw error;
  }
  try {
    await adoptSource({ id: result.sourceId, name, sourceType: "pipe", status: "waiting", entryCount: 0 }, channel);
  } catch (error) {
    // The pipe exists and is listed; only the filter update failed.
    console.error("Failed to create pipe source:", error);
  }
  return result;
}

/** Display name of a command source: the trimmed name, or the command text when that is blank. */
export function commandDisplayName(name: string | null | undefined, command: string): string {
  const trimmed = (name ?? "").trim();
  return trimmed === "" ? command : trimmed;
}

function commandConfigOf(name: string | null | undefined, command: string, cwd: string | null | undefined): CommandConfig {
  const config: CommandConfig = { name: commandDisplayName(name, command), command };
  if (cwd != null && cwd !== "") config.cwd = cwd;
  return config;
}

/** Starts a command source and answers its id; a failed start is logged and rejects with the back end's error. */
export async function runCommand(
  name: string | null | undefined,
  command: string,
  cwd?: string | null,
): Promise<string> {
  const channel = createChannel();
  let id: string;
  try {
    id = await startCommandSource(name, command, cwd, channel);
  } catch (error) {
    discardChannel(channel);
    console.error("Failed to start command source:", error);
    throw error;
  }
  try {
    const config = commandConfigOf(name, command, cwd);
    await adoptSource(
      { id, name: config.name, sourceType: "command", status: "active", entryCount: 0, commandConfig: config },
      channel,
    );
  } catch (error) {
    // The command runs and is listed; only the filter update failed, so the id still stands.
    console.error("Failed to apply the tab's filters:", error);
  }
  return id;
}

/** Stops a command's process; the back end reports "stopped" on the source's channel. */
export function stopCommand(sourceId: string): Promise<void> {
  return runSourceAction(sourceId, "stop", async () => {
    try {
      await stopCommandSource(sourceId);
    } catch (error) {
      console.error("Failed to stop command source:", error);
    }
  });
}

/**
 * Restarts a command source under the same id on a new channel (Resume, Restart, Save & Restart).
 * A failed restart is logged and rejects with the back end's error.
 */
export function restartCommand(
  sourceId: string,
  name: string | null | undefined,
  command: string,
  cwd?: string | null,
): Promise<void> {
  return runSourceAction(sourceId, "restart", () => restartNow(sourceId, name, command, cwd));
}

async function restartNow(
  sourceId: string,
  name: string | null | undefined,
  command: string,
  cwd: string | null | undefined,
): Promise<void> {
  // The old channel's late messages (its "stopped") must not land after the restart.
  const oldChannel = closeChannel(sourceId);
  const channel = createChannel();
  const config = commandConfigOf(name, command, cwd);
  try {
    await restartCommandSource(sourceId, name, command, cwd, channel);
  } catch (error) {
    discardChannel(channel);
    // The source keeps being heard on its old channel, including what it said meanwhile.
    if (oldChannel) registerChannel(sourceId, oldChannel);
    console.error("Failed to restart command source:", error);
    throw error;
  }
  if (oldChannel) discardChannel(oldChannel);
  const sources = useSourcesStore.getState();
  sources.updateSourceStatus(sourceId, "active");
  sources.updateSourceConfig(sourceId, config.name, config);
  // Attached last, so what the new run already reported (say, "done") is not overwritten by "active".
  registerChannel(sourceId, channel);
}

/** Follows a container's logs; a failure rejects to the caller. */
export async function attachContainer(container: DockerContainerInfo): Promise<void> {
  const channel = createChannel();
  let id: string;
  try {
    id = await startDockerSource(container.id, container.name, channel);
  } catch (error) {
    discardChannel(channel);
    throw error;
  }
  await adoptSource({ id, name: container.name, sourceType: "docker", status: "active", entryCount: 0 }, channel);
}

/**
 * Stops and removes a source of any kind, and drops it from every tab's hidden list; after the
 * source's restart or stop in flight, if any, has answered.
 */
export function removeOpenSource(sourceId: string): Promise<void> {
  return runSourceAction(sourceId, "remove", () => removeNow(sourceId));
}

async function removeNow(sourceId: string): Promise<void> {
  const oldChannel = closeChannel(sourceId);
  const view = useLogViewStore.getState();
  // Totals reported while the source stops may still hold its rows; the answer is the view without them.
  const change = view.beginViewChange();
  let total: number;
  try {
    total = await stopSource(sourceId);
  } catch (error) {
    view.endViewChange(change);
    // The source is still there: keep hearing it.
    if (oldChannel) registerChannel(sourceId, oldChannel);
    console.error("Failed to stop source:", error);
    return;
  }
  if (oldChannel) discardChannel(oldChannel);
  useSourcesStore.getState().removeSource(sourceId);
  view.resetNewLineCount();
  view.clearSearch();
  view.endViewChange(change, total);
  const tabs = useTabsStore.getState();
  for (const tab of tabs.tabs) {
    if (tab.hiddenSourceIds.includes(sourceId)) {
      tabs.saveTabState(tab.id, { hiddenSourceIds: tab.hiddenSourceIds.filter((id) => id !== sourceId) });
    }
  }
}

// ---- hooks (the actions are page-wide; the hooks only hand them out) ----

export function useOpenFileSource(): () => Promise<void> {
  return openFileFromDialog;
}

export function usePipeSource() {
  return { createPipe };
}

export function useCommandSource() {
  return { runCommand, stopCommand, restartCommand };
}

export function useDockerSource() {
  return { attachContainer };
}

export function useRemoveSource(): (sourceId: string) => Promise<void> {
  return removeOpenSource;
}
