// A stand-in for the desktop shell: records every call in order, answers from a script and
// lets a test push messages on the channels the page created.
import type { ShellChannel, ShellEvent, ShellInterface } from "@/bridge/shell";

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export class FakeChannel<T = unknown> implements ShellChannel<T> {
  static nextId = 1;
  readonly id = FakeChannel.nextId++;
  #handler: ((message: T) => void) | null = null;
  #held: T[] = [];
  get onmessage() {
    return this.#handler;
  }
  set onmessage(handler: ((message: T) => void) | null) {
    this.#handler = handler;
    const held = this.#held;
    this.#held = [];
    for (const m of held) this.push(m);
  }
  /** Delivers a message as the back end would (held until a handler is set). */
  push(message: T) {
    if (typeof this.#handler !== "function") this.#held.push(message);
    else this.#handler(message);
  }
  toJSON() {
    return "__CHANNEL__:" + this.id;
  }
}

export class FakeShell implements ShellInterface {
  calls: RecordedCall[] = [];
  channels: FakeChannel[] = [];
  private answers = new Map<string, Answer[]>();
  private defaults = new Map<string, Answer>();
  private listeners: { event: string; handler: (e: ShellEvent<unknown>) => void }[] = [];
  readonly Channel: new () => FakeChannel;

  constructor() {
    const channels = this.channels;
    this.Channel = class extends FakeChannel {
      constructor() {
        super();
        channels.push(this);
      }
    };
  }

  /** Answers every call of `cmd` with `answer` (a value, or a function of the arguments; throw to reject). */
  on(cmd: string, answer: Answer): this {
    this.defaults.set(cmd, answer);
    return this;
  }

  /** Answers the next call of `cmd` only (queued before the default). */
  once(cmd: string, answer: Answer): this {
    const queue = this.answers.get(cmd) ?? [];
    queue.push(answer);
    this.answers.set(cmd, queue);
    return this;
  }

  invoke(cmd: string, args: unknown = {}): Promise<unknown> {
    const recorded = (args ?? {}) as Record<string, unknown>;
    this.calls.push({ cmd, args: recorded });
    const queue = this.answers.get(cmd);
    const answer = queue && queue.length > 0 ? queue.shift() : this.defaults.get(cmd);
    try {
      const value = typeof answer === "function" ? (answer as (a: Record<string, unknown>) => unknown)(recorded) : answer;
      return Promise.resolve(value ?? null);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  listen(event: string, handler: (e: ShellEvent<unknown>) => void): Promise<() => void> {
    const entry = { event, handler };
    this.listeners.push(entry);
    return Promise.resolve(() => {
      this.listeners = this.listeners.filter((l) => l !== entry);
    });
  }

  emit(event: string, payload: unknown) {
    for (const l of [...this.listeners]) if (l.event === event) l.handler({ event, id: 0, payload });
  }

  /** The names of the calls so far, in order. */
  names(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  /** The channel passed under `key` in the last call of `cmd`. */
  channelOf(cmd: string, key = "onMessage"): FakeChannel | undefined {
    const call = [...this.calls].reverse().find((c) => c.cmd === cmd);
    return call?.args[key] as FakeChannel | undefined;
  }
}

/** Installs a fresh fake shell on `window` and returns it. */
export function installFakeShell(): FakeShell {
  const fake = new FakeShell();
  (window as unknown as { __TRAWLEX_SHELL__: FakeShell }).__TRAWLEX_SHELL__ = fake;
  return fake;
}

/** Lets queued promise callbacks run (a few turns, for chains of awaited calls). */
export async function settle(turns = 20) {
  for (let i = 0; i < turns; i++) await Promise.resolve();
}

/** What the shell rejects a call with when the back end gave its error a kind. */
export function rejectionOfKind(text: string, kind: string): Error {
  return Object.assign(new Error(text), { kind });
}
