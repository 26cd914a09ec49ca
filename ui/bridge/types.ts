// The records that cross between the page and the back end, with the back end's own keys.

export type LogLevel = "Trace" | "Debug" | "Info" | "Warn" | "Error" | "Fatal" | "Unknown";

/** One table row. */
export interface DisplayEntry {
  seq: number;
  timestampMs: number;
  level: LogLevel;
  message: string;
  /** Bytes of the message the back end left out; present only when it cut the message. */
  messageOmittedBytes?: number;
  /** The entry's text is no longer in its file (truncated, or rotated past what is kept open); present only when true. */
  textGone?: boolean;
  sourceId: string;
}

export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };

export type FieldMap = Record<string, JsonValue>;

/** Per field name, the bytes the back end left out of its value; only cut values are listed. */
export type OmittedByField = Record<string, number>;

/** One entry in full, as the details panel reads it (other keys are not read). */
export interface LogEntry {
  message: string;
  fields: FieldMap;
  raw: string;
  /** The bytes left out of texts the back end cut; present only for a cut text. */
  messageOmittedBytes?: number;
  rawOmittedBytes?: number;
  fieldsOmittedBytes?: OmittedByField;
  seq?: number;
  timestamp?: string | number | null;
  timestampRaw?: string | null;
  level?: LogLevel;
  sourceId?: string;
  format?: string;
}

export type SourceStatus = "loading" | "waiting" | "active" | "stopped" | "done" | "error";

/** One registered source as `list_sources` lists it. */
export interface SourceInfo {
  id: string;
  name: string;
  sourceType: string;
  status: string;
  entryCount: number;
}

export interface SourceStatusMessage {
  type: "sourceStatus";
  sourceId: string;
  status: SourceStatus | string;
  progress: number | null;
  /** Said beside the status (say, "exited with code 3"); null when there is nothing to say. */
  message: string | null;
}

/** `total` is the active view's length over all sources, not the sender's own count. */
export interface TotalCountMessage {
  type: "totalCount";
  total: number;
}

export interface FormatDetectedMessage {
  type: "formatDetected";
  displayFields: string[];
  hasLevel: boolean;
  format: string;
}

export type ChannelMessage = SourceStatusMessage | TotalCountMessage | FormatDetectedMessage;

export type SearchMessage =
  | { type: "batch"; seqs: number[]; linesScanned: number }
  | { type: "complete"; totalMatches: number; linesScanned: number }
  | { type: "cancelled" }
  | { type: "error"; message: string };

export interface ContextResult {
  matchSeq: number;
  before: DisplayEntry[];
  after: DisplayEntry[];
}

export interface EntryFieldValues {
  seq: number;
  values: FieldMap;
  valuesOmittedBytes?: OmittedByField;
}

export interface HistogramBucket {
  timestampMs: number;
  trace: number;
  debug: number;
  info: number;
  warn: number;
  error: number;
  fatal: number;
  unknown: number;
}

export interface PipeSourceResult {
  sourceId: string;
  socketPath: string;
}

export interface DockerContainerInfo {
  id: string;
  name: string;
  image: string;
  status: string;
}

export interface FeedbackResult {
  issue_url: string;
  team_id: string;
}

export type FieldOp = "eq" | "notEq" | "contains" | "gt" | "lt" | "gte" | "lte";

/** The query tree that `search_entries` reads (sent as its JSON text). */
export type QueryNode =
  | { type: "text"; value: string }
  | { type: "and"; children: QueryNode[] }
  | { type: "or"; children: QueryNode[] }
  | { type: "not"; child: QueryNode }
  | { type: "fieldMatch"; field: string; op: FieldOp; value: string }
  | { type: "regex"; pattern: string; flags: string };
