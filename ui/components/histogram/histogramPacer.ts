// When the histogram of the active view is asked for. While entries arrive, one request at a time,
// each a pause after the previous answer: the strip and the level counts follow a stream, a newer
// total never cancels the request that would show it, and the scan of a large view never runs back
// to back. An answer counts only for the view it was asked for.
import type { HistogramBucket } from "@/bridge/types";
import { FETCH_DELAY_MS } from "./histogramMath";

export interface PacedView {
  total: number;
  /** Changes with every change of the view that is not mere growth (filters, tab). */
  generation: number;
  /** A change of the view is under way: the back end may still answer for the previous one. */
  changing: boolean;
}

export interface PacerPorts {
  view(): PacedView;
  fetch(): Promise<HistogramBucket[]>;
  store(buckets: HistogramBucket[]): void;
  /** True while the current view has had no answer yet ("Loading histogram"). */
  pending(flag: boolean): void;
  failed(error: unknown): void;
}

export class HistogramPacer {
  readonly #ports: PacerPorts;
  readonly #minPauseMs: number;
  #pauseMs: number;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #inFlight = false;
  /** The view grew or changed since the last request went out. */
  #dirty = false;
  /** The generation of the view the last answer counted for. */
  #answered: number | null = null;
  #stopped = false;
  #pendingShown: boolean | null = null;

  constructor(ports: PacerPorts, minPauseMs = FETCH_DELAY_MS) {
    this.#ports = ports;
    this.#minPauseMs = minPauseMs;
    this.#pauseMs = minPauseMs;
  }

  /** To be called whenever the view's total, generation or change mark moves. */
  changed(): void {
    if (this.#stopped) return;
    const view = this.#ports.view();
    if (view.total === 0) {
      // An empty view has nothing to draw: no request, and no wait for one.
      this.#cancelTimer();
      this.#dirty = false;
      this.#answered = null;
      this.#ports.store([]);
      this.#showPending(false);
      return;
    }
    this.#dirty = true;
    this.#showPending(this.#answered !== view.generation);
    this.#schedule();
  }

  stop(): void {
    this.#stopped = true;
    this.#cancelTimer();
  }

  #schedule(): void {
    if (this.#stopped || this.#timer !== null || this.#inFlight || !this.#dirty) return;
    // The change's end moves the mark and schedules again.
    if (this.#ports.view().changing) return;
    this.#timer = setTimeout(() => {
      this.#timer = null;
      this.#send();
    }, this.#pauseMs);
  }

  #send(): void {
    const sent = this.#ports.view();
    if (sent.total === 0 || sent.changing || !this.#dirty) return;
    this.#dirty = false;
    this.#inFlight = true;
    const started = Date.now();
    const forThisView = () => {
      const now = this.#ports.view();
      return !this.#stopped && now.total > 0 && now.generation === sent.generation;
    };
    this.#ports
      .fetch()
      .then(
        (buckets) => {
          if (!forThisView()) return;
          this.#ports.store(buckets);
          this.#answered = sent.generation;
        },
        (error: unknown) => {
          if (!forThisView()) return;
          // The buckets stay as they were; the view counts as answered.
          this.#ports.failed(error);
          this.#answered = sent.generation;
        },
      )
      .finally(() => {
        this.#inFlight = false;
        if (this.#stopped) return;
        // A scan that took longer than the pause is followed by a pause as long as it.
        this.#pauseMs = Math.max(this.#minPauseMs, Date.now() - started);
        const now = this.#ports.view();
        this.#showPending(now.total > 0 && this.#answered !== now.generation);
        this.#schedule();
      });
  }

  // Told only when it flips: a state set to its own value can still cost its readers a render.
  #showPending(flag: boolean): void {
    if (flag === this.#pendingShown) return;
    this.#pendingShown = flag;
    this.#ports.pending(flag);
  }

  #cancelTimer(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }
}
