// The sequence numbers of a search's matches, in the order the back end reported them. A frequent
// word reports millions of them: they live in one typed array that doubles as it fills, so a match
// costs eight bytes and appending stays linear. Rows and texts are fetched for the matches shown.

/** What readers of a match list use; a plain array is one too. */
export interface SeqList extends Iterable<number> {
  readonly length: number;
  at(index: number): number | undefined;
  slice(start?: number, end?: number): number[];
}

const FIRST_CAPACITY = 1024;
const EMPTY = new Float64Array(0);

export class MatchSeqs implements SeqList {
  // Float64: sequence numbers are integers of up to 53 bits, which a 32-bit array would not hold.
  #seqs: Float64Array = EMPTY;
  #length = 0;

  static from(seqs: Iterable<number>): MatchSeqs {
    const list = new MatchSeqs();
    list.append(Array.from(seqs));
    return list;
  }

  get length(): number {
    return this.#length;
  }

  /** The slots held, used or not. */
  get capacity(): number {
    return this.#seqs.length;
  }

  at(index: number): number | undefined {
    const i = index < 0 ? this.#length + index : index;
    return i >= 0 && i < this.#length ? this.#seqs[i] : undefined;
  }

  append(seqs: ArrayLike<number>): void {
    const needed = this.#length + seqs.length;
    if (needed > this.#seqs.length) {
      let capacity = Math.max(FIRST_CAPACITY, this.#seqs.length);
      while (capacity < needed) capacity *= 2;
      const grown = new Float64Array(capacity);
      grown.set(this.#seqs.subarray(0, this.#length));
      this.#seqs = grown;
    }
    for (let i = 0; i < seqs.length; i++) this.#seqs[this.#length + i] = seqs[i];
    this.#length = needed;
  }

  /** The sequence numbers from position start up to (not including) end, as an array's slice. */
  slice(start = 0, end = this.#length): number[] {
    const clip = (i: number) => Math.min(this.#length, i < 0 ? Math.max(0, this.#length + i) : i);
    const from = clip(start);
    const to = clip(end);
    return from < to ? Array.from(this.#seqs.subarray(from, to)) : [];
  }

  /** Gives the storage back: the list is empty from then on, whoever still holds it. */
  release(): void {
    this.#seqs = EMPTY;
    this.#length = 0;
  }

  *[Symbol.iterator](): Iterator<number> {
    for (let i = 0; i < this.#length; i++) yield this.#seqs[i];
  }
}
