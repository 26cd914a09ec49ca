// A page loaded while the back end already holds sources (after the window's web process died)
// takes them as they are: their records, counts and status, and a new channel for each, on which
// the back end sends the source's format, status and total again and then goes on as before.
import { attachSourceChannel, listSources } from "./commands";
import { createChannel, discardChannel, registerChannel } from "./sourceChannels";
import type { SourceStatus } from "./types";
import { useSourcesStore, type SourceType } from "@/stores/sourcesStore";

/** The back end's answer for a source that went away between the listing and the attach. */
const isNotFound = (error: unknown) => String(error).startsWith("Source not found");

/** Adds every source the back end lists, in its order, each heard on a channel of this page. */
export async function restoreSources(): Promise<void> {
  const infos = (await listSources()) ?? [];
  const store = useSourcesStore.getState();
  for (const info of infos) {
    // The record comes first: the channel replays what it held, which needs the record.
    store.addSource({
      id: info.id,
      name: info.name,
      sourceType: info.sourceType as SourceType,
      status: info.status as SourceStatus,
      entryCount: info.entryCount,
    });
    const channel = createChannel();
    try {
      await attachSourceChannel(info.id, channel);
    } catch (error) {
      discardChannel(channel);
      if (isNotFound(error)) useSourcesStore.getState().removeSource(info.id);
      // Otherwise the source is still listed, without the updates a channel would bring.
      else console.error("Failed to attach source channel:", error);
      continue;
    }
    registerChannel(info.id, channel);
  }
}
