// A back-end call that many events ask for but that runs at a steady pace: one at a time, at most
// once per interval, and once more after any ask that came while it waited or ran. However many
// asks arrive, it holds one flag, never a queue.

export interface PacedCall {
  /** Asks for a run: now, once the interval since the last start has passed, or after the one under way. */
  request(): void;
  /** Forgets the pending run and the pace; a run under way finishes without asking again. */
  reset(): void;
}

export function pacedCall(run: () => Promise<unknown>, intervalMs: number): PacedCall {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running = false;
  let again = false;
  let lastStart = -Infinity;
  // Bumped by reset, so that a run started before it does not schedule another.
  let generation = 0;

  const start = () => {
    timer = null;
    running = true;
    again = false;
    lastStart = Date.now();
    const mine = generation;
    run()
      // A run reports its own failures; anything else it threw is logged and the pace goes on.
      .catch((error: unknown) => console.error(error))
      .finally(() => {
        if (mine !== generation) return;
        running = false;
        if (again) request();
      });
  };

  function request(): void {
    if (running) {
      again = true;
      return;
    }
    if (timer !== null) return;
    timer = setTimeout(start, Math.max(0, lastStart + intervalMs - Date.now()));
  }

  return {
    request,
    reset() {
      generation++;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      running = false;
      again = false;
      lastStart = -Infinity;
    },
  };
}
