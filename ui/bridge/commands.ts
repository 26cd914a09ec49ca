// One thin wrapper per back-end command. Wrappers do not catch: each caller decides what a failure means.
import { invoke, type ShellChannel } from "./shell";
import type {
  ChannelMessage,
  ContextResult,
  DisplayEntry,
  DockerContainerInfo,
  EntryFieldValues,
  FeedbackResult,
  HistogramBucket,
  LogEntry,
  PipeSourceResult,
  SearchMessage,
  SourceInfo,
} from "./types";

export type SourceChannel = ShellChannel<ChannelMessage>;
export type SearchChannel = ShellChannel<SearchMessage>;

/** Optional texts are sent as null when blank. */
function orNull(text: string | null | undefined, trim = false): string | null {
  if (text == null) return null;
  const value = trim ? text.trim() : text;
  return value.trim() === "" ? null : value;
}

// ---- sources ----

export function openFileSource(path: string, onMessage: SourceChannel): Promise<string> {
  return invoke<string>("open_file_source", { path, onMessage });
}

export function createPipeSource(name: string, onMessage: SourceChannel): Promise<PipeSourceResult> {
  return invoke<PipeSourceResult>("create_pipe_source", { name, onMessage });
}

export function startCommandSource(
  name: string | null | undefined,
  command: string,
  cwd: string | null | undefined,
  onMessage: SourceChannel,
): Promise<string> {
  return invoke<string>("start_command_source", { name: orNull(name, true), command, cwd: orNull(cwd), onMessage });
}

export function stopCommandSource(sourceId: string): Promise<void> {
  return invoke<void>("stop_command_source", { sourceId });
}

export function restartCommandSource(
  sourceId: string,
  name: string | null | undefined,
  command: string,
  cwd: string | null | undefined,
  onMessage: SourceChannel,
): Promise<void> {
  return invoke<void>("restart_command_source", {
    sourceId,
    name: orNull(name, true),
    command,
    cwd: orNull(cwd),
    onMessage,
  });
}

export function stopSource(sourceId: string): Promise<number> {
  return invoke<number>("stop_source", { sourceId });
}

/** Sends a running source's messages to `onMessage` from now on: its detected format, status and the count first. */
export function attachSourceChannel(sourceId: string, onMessage: SourceChannel): Promise<void> {
  return invoke<void>("attach_source_channel", { sourceId, onMessage });
}

export function listSources(): Promise<SourceInfo[]> {
  return invoke<SourceInfo[]>("list_sources");
}

export function listDockerContainers(): Promise<DockerContainerInfo[]> {
  return invoke<DockerContainerInfo[]>("list_docker_containers");
}

export function startDockerSource(containerId: string, containerName: string, onMessage: SourceChannel): Promise<string> {
  return invoke<string>("start_docker_source", { containerId, containerName, onMessage });
}

// ---- helpers on the user's machine ----

export function checkCliInstalled(): Promise<boolean> {
  return invoke<boolean>("check_cli_installed");
}

export function checkLocalBinInPath(): Promise<boolean> {
  return invoke<boolean>("check_local_bin_in_path");
}

export async function installCliHelper(): Promise<void> {
  await invoke<string>("install_cli_helper");
}

export function checkTrawlexCliInstalled(): Promise<boolean> {
  return invoke<boolean>("check_trawlex_cli_installed");
}

export async function installTrawlexCli(): Promise<void> {
  await invoke<string>("install_trawlex_cli");
}

// ---- the active view ----

export function getTotalCount(): Promise<number> {
  return invoke<number>("get_total_count");
}

export function getDisplayWindow(fromIndex: number, limit: number): Promise<DisplayEntry[]> {
  return invoke<DisplayEntry[]>("get_display_window", { fromIndex, limit });
}

export function getEntryDetail(seq: number): Promise<LogEntry> {
  return invoke<LogEntry>("get_entry_detail", { seq });
}

/** The entry's raw text whole, where the details may carry it cut. */
export function getEntryRawText(seq: number): Promise<string> {
  return invoke<string>("get_entry_raw_text", { seq });
}

export function setViewFilter(levels: string[], sourceIds: string[]): Promise<number> {
  return invoke<number>("set_view_filter", { levels, sourceIds });
}

export function setTimeFilter(startMs: number | null, endMs: number | null): Promise<number> {
  return invoke<number>("set_time_filter", { startMs, endMs });
}

export function getEntriesBySeqs(seqs: number[]): Promise<DisplayEntry[]> {
  return invoke<DisplayEntry[]>("get_entries_by_seqs", { seqs });
}

export function getContextForSeqs(seqs: number[]): Promise<ContextResult[]> {
  return invoke<ContextResult[]>("get_context_for_seqs", { seqs });
}

export function getLogHistogram(bucketCount: number): Promise<HistogramBucket[]> {
  return invoke<HistogramBucket[]>("get_log_histogram", { bucketCount });
}

export function getAvailableFields(): Promise<string[]> {
  return invoke<string[]>("get_available_fields");
}

export function getEntriesFields(seqs: number[], fields: string[]): Promise<EntryFieldValues[]> {
  return invoke<EntryFieldValues[]>("get_entries_fields", { seqs, fields });
}

// ---- search ----

/** `query` is the query tree as JSON text; the call ends only when the search has ended. */
export async function searchEntries(query: string, onResult: SearchChannel): Promise<void> {
  await invoke<null>("search_entries", { query, onResult });
}

/**
 * Reads and compiles the query tree (JSON text) as a search would, without running it: null when
 * it can run, else the reason its search would end with.
 */
export function validateQuery(query: string): Promise<string | null> {
  return invoke<string | null>("validate_query", { query });
}

export async function cancelSearch(): Promise<void> {
  await invoke<null>("cancel_search");
}

// ---- tabs ----

export async function createTabView(tabId: string): Promise<void> {
  await invoke<null>("create_tab_view", { tabId });
}

export async function destroyTabView(tabId: string): Promise<void> {
  await invoke<null>("destroy_tab_view", { tabId });
}

export function switchTab(tabId: string): Promise<number> {
  return invoke<number>("switch_tab", { tabId });
}

// ---- feedback ----

export function submitFeedback(
  message: string,
  category: string,
  filePaths: string[],
  email: string | null | undefined,
): Promise<FeedbackResult> {
  return invoke<FeedbackResult>("submit_feedback", { message, category, filePaths, email: email ?? "" });
}
