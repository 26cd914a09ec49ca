// The one page-wide registry of source channels and the handling of their messages.
import { createChannel as createShellChannel } from "./shell";
import { getTotalCount, listSources, type SourceChannel } from "./commands";
import { pacedCall } from "./pacedCall";
import { prepareTableGrowth } from "./viewBridge";
import type { ChannelMessage, SourceStatus } from "./types";
import { useLogViewStore } from "@/stores/logViewStore";
import { useSourcesStore } from "@/stores/sourcesStore";
// The active tab's level flag and default columns follow the formats recorded here.
import "./tabSourceTraits";

type Mode = "holding" | "live" | "ignoring";

/**
 * A channel's handler state. A new channel holds its messages until a handler is attached (a small
 * file can finish loading before the open command answers), and so does a closed one, so that a
 * failed stop or restart can attach it again without losing what it said meanwhile.
 */
interface ChannelState {
  mode: Mode;
  held: ChannelMessage[];
  sourceId: string | null;
}

const states = new WeakMap<SourceChannel, ChannelState>();
const registry = new Map<string, SourceChannel>();

function stateOf(channel: SourceChannel): ChannelState {
  let state = states.get(channel);
  if (!state) {
    state = { mode: "holding", held: [], sourceId: null };
    states.set(channel, state);
    channel.onmessage = (message) => receive(channel, message);
  }
  return state;
}

function receive(channel: SourceChannel, message: ChannelMessage) {
  const state = stateOf(channel);
  if (state.mode === "holding") state.held.push(message);
  else if (state.mode === "live" && state.sourceId !== null) applyChannelMessage(state.sourceId, message);
}

/** A new source channel; its messages are held until `registerChannel`. */
export function createChannel(): SourceChannel {
  const channel = createShellChannel<ChannelMessage>();
  stateOf(channel);
  return channel;
}

/**
 * Attaches the message handling for `sourceId`, replays what the channel held, and records it. A
 * channel recorded before under the id is discarded: it can deliver nothing more.
 */
export function registerChannel(sourceId: string, channel: SourceChannel): void {
  const replaced = registry.get(sourceId);
  if (replaced !== undefined && replaced !== channel) discardChannel(replaced);
  const state = stateOf(channel);
  state.sourceId = sourceId;
  state.mode = "live";
  registry.set(sourceId, channel);
  const held = state.held;
  state.held = [];
  for (const message of held) {
    // A handler may close the channel again while replaying.
    if (state.mode !== "live") {
      state.held.push(message);
      continue;
    }
    applyChannelMessage(sourceId, message);
  }
}

/**
 * Silences and forgets the channel recorded under `sourceId` and returns it (undefined when none).
 * Its messages are held from now on: pass it to `registerChannel` to hear the source again, or to
 * `discardChannel` once it is no longer wanted.
 */
export function closeChannel(sourceId: string): SourceChannel | undefined {
  const channel = registry.get(sourceId);
  if (!channel) return undefined;
  registry.delete(sourceId);
  stateOf(channel).mode = "holding";
  return channel;
}

/** Makes a closed channel ignore every message for good. */
export function discardChannel(channel: SourceChannel): void {
  const state = stateOf(channel);
  state.mode = "ignoring";
  state.held = [];
}

/** The channel recorded under a source id, if any. */
export function channelFor(sourceId: string): SourceChannel | undefined {
  return registry.get(sourceId);
}

// ---- applying messages ----

/**
 * Applies one message of a source's channel. Statuses and formats are applied at once and in order;
 * counts only ask for a refresh, which runs at its own pace however many sources send them.
 */
export function applyChannelMessage(sourceId: string, message: ChannelMessage): void {
  switch (message?.type) {
    case "totalCount":
      // The message's number is the active view's length, not this source's: ask for both.
      countsRefresh.request();
      return;
    case "sourceStatus":
      useSourcesStore
        .getState()
        .updateSourceStatus(
          message.sourceId,
          message.status as SourceStatus,
          message.progress ?? undefined,
          typeof message.message === "string" ? message.message : null,
        );
      return;
    case "formatDetected":
      useSourcesStore.getState().updateSourceFormat(sourceId, message.format, {
        hasLevel: message.hasLevel === true,
        displayFields: Array.isArray(message.displayFields) ? message.displayFields : [],
      });
      return;
    default:
      return;
  }
}

/** Shortest time between two refreshes of the total and the entry counts made for the sources' counts. */
export const TOTAL_COUNT_INTERVAL_MS = 250;
/** Entry counts come with the total: each frame drawn for a refresh shows both. */
export const ENTRY_COUNT_INTERVAL_MS = TOTAL_COUNT_INTERVAL_MS;

// One refresh at a time, so answers are applied in order and the newest total wins. A total that
// another road set while the ask was under way (a removal, a filter or tab change) may be newer
// than the answer: the answer is dropped and the total asked again. A grown total waits for the
// table to fetch the rows it will show, so a table following the end never shows them blank. The
// sources' own entry counts are listed meanwhile and applied in the same turn, in one update.
const countsRefresh = pacedCall(async () => {
  const { totalCount: before, viewGeneration } = useLogViewStore.getState();
  const listing = listSources().then(
    (infos) => infos ?? [],
    (error: unknown) => {
      console.error("Failed to list sources:", error);
      return null;
    },
  );
  let total: unknown;
  try {
    total = await getTotalCount();
  } catch {
    // A failed ask leaves the page's total unchanged.
    total = null;
  }
  if (typeof total === "number" && total > before && useLogViewStore.getState().totalCount === before) {
    await prepareTableGrowth(before, total);
  }
  const infos = await listing;
  if (infos !== null) useSourcesStore.getState().updateEntryCounts(infos.map((info) => [info.id, info.entryCount]));
  if (typeof total !== "number") return;
  const view = useLogViewStore.getState();
  // A view changed meanwhile may have the same length: its generation tells it apart.
  if (view.totalCount !== before || view.viewGeneration !== viewGeneration) {
    countsRefresh.request();
    return;
  }
  view.setTotalCount(total);
}, TOTAL_COUNT_INTERVAL_MS);

/** Refreshes every source's own entry count from `list_sources` (with the total), at most once per interval. */
export function refreshEntryCounts(): void {
  countsRefresh.request();
}

/** The registry as a hook; every user shares the one registry. */
export function useSourceChannels() {
  return { createChannel, registerChannel, closeChannel, discardChannel };
}

/** Forgets every channel and pending refresh (for tests). */
export function resetSourceChannels(): void {
  registry.clear();
  countsRefresh.reset();
}
