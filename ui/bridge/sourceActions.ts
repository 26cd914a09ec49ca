// One stop, restart or removal at a time per source: each waits for the answer of the one before
// it, so a restart's new channel is in place before a stop or a removal acts on it, and a source
// being removed takes no further action. The rows hold their buttons meanwhile.
import { useSourceActionsStore } from "@/stores/sourceActionsStore";

export type SourceAction = "stop" | "restart" | "remove";

interface Queue {
  tail: Promise<void>;
  count: number;
  removing: boolean;
}

const queues = new Map<string, Queue>();

/**
 * Runs `body` for the source once every action queued before it for that source has ended.
 * While a removal is queued or running, further actions are not run: the call answers when the
 * removal has ended.
 */
export function runSourceAction(sourceId: string, action: SourceAction, body: () => Promise<void>): Promise<void> {
  let queue = queues.get(sourceId);
  if (queue?.removing) return queue.tail;
  if (!queue) {
    queue = { tail: Promise.resolve(), count: 0, removing: false };
    queues.set(sourceId, queue);
  }
  const own = queue;
  own.count += 1;
  if (action === "remove") own.removing = true;
  useSourceActionsStore.getState().setPending(sourceId, own.removing ? "removing" : "busy");
  const run = own.tail.then(body).finally(() => {
    own.count -= 1;
    if (own.count > 0) return;
    queues.delete(sourceId);
    useSourceActionsStore.getState().setPending(sourceId, null);
  });
  // A failed action does not keep the ones after it from running.
  own.tail = run.catch(() => {});
  return run;
}

/** Forgets every queue (for tests). */
export function resetSourceActions(): void {
  queues.clear();
  useSourceActionsStore.setState({ pending: new Map() });
}
