// Whether Shift is held, followed from the window's key events. A key-up that happens while the
// window is in the background never arrives, so losing focus counts as a release.
import { useEffect, useState } from "react";

export class ShiftTracker {
  #held = false;
  #listeners = new Set<(held: boolean) => void>();
  #target: Window;

  constructor(target: Window = window) {
    this.#target = target;
  }

  get held(): boolean {
    return this.#held;
  }

  /** Starts listening; the returned function stops. */
  attach(): () => void {
    const down = (e: KeyboardEvent) => {
      if (e.key === "Shift") this.#set(true);
    };
    const up = (e: KeyboardEvent) => {
      if (e.key === "Shift") this.#set(false);
    };
    const blur = () => this.#set(false);
    this.#target.addEventListener("keydown", down);
    this.#target.addEventListener("keyup", up);
    this.#target.addEventListener("blur", blur);
    return () => {
      this.#target.removeEventListener("keydown", down);
      this.#target.removeEventListener("keyup", up);
      this.#target.removeEventListener("blur", blur);
    };
  }

  subscribe(listener: (held: boolean) => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  #set(held: boolean) {
    if (held === this.#held) return;
    this.#held = held;
    for (const listener of [...this.#listeners]) listener(held);
  }
}

/** True while Shift is held, for as long as the calling component is mounted. */
export function useShiftHeld(): boolean {
  const [held, setHeld] = useState(false);
  useEffect(() => {
    const tracker = new ShiftTracker();
    const unsubscribe = tracker.subscribe(setHeld);
    const detach = tracker.attach();
    return () => {
      detach();
      unsubscribe();
    };
  }, []);
  return held;
}
