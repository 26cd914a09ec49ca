import type { SourceStatus } from "@/bridge/types";

interface StatusFields {
  status: SourceStatus | string;
  progress?: number | null;
  entryCount: number;
  /** What the back end said with the status, such as how a command ended. */
  statusMessage?: string;
}

function statusWord({ status, progress, entryCount }: StatusFields): string {
  switch (status) {
    case "loading":
      return typeof progress === "number" ? `Loading ${Math.round(progress * 100)}%…` : "Loading…";
    case "waiting":
      return "Waiting for connection…";
    case "stopped":
      return "Stopped";
    case "error":
      return "Error";
    default:
      return entryCount > 0 ? entryCount.toLocaleString() : "";
  }
}

/** What a source row shows at its right edge; empty when there is nothing worth saying. */
export function sourceStatusText(fields: StatusFields): string {
  const word = statusWord(fields);
  const message = fields.statusMessage ?? "";
  if (message === "") return word;
  return word === "" ? message : `${word} · ${message}`;
}
