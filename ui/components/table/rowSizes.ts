// The heights of a list's rows, for lists of millions of rows. Nearly every row is one line high,
// so only the rows drawn at another height are kept, in index order; any other row is
// `rowHeight` high, and a row's offset is arithmetic plus the differences of the kept rows above
// it. Holding no state per row, a list that grows or is laid out again costs nothing per row.

export class RowSizes {
  // Indexes of the rows whose height is not rowHeight, ascending, and those heights.
  #index: number[] = [];
  #size: number[] = [];
  // #before[k]: how much taller than rowHeight the kept rows before the k-th are together.
  #before: number[] | null = null;

  constructor(readonly rowHeight: number) {}

  /** How many rows have a height of their own. */
  get kept(): number {
    return this.#index.length;
  }

  clear(): void {
    this.#index = [];
    this.#size = [];
    this.#before = null;
  }

  /** Forgets the heights of the rows from `count` on. */
  truncate(count: number): void {
    const k = this.#lowerBound(count);
    if (k === this.#index.length) return;
    this.#index.length = k;
    this.#size.length = k;
    this.#before = null;
  }

  sizeOf(index: number): number {
    const k = this.#lowerBound(index);
    return this.#index[k] === index ? this.#size[k] : this.rowHeight;
  }

  set(index: number, size: number): void {
    const k = this.#lowerBound(index);
    const held = this.#index[k] === index;
    if (size === this.rowHeight) {
      if (!held) return;
      this.#index.splice(k, 1);
      this.#size.splice(k, 1);
    } else if (held) {
      if (this.#size[k] === size) return;
      this.#size[k] = size;
    } else {
      this.#index.splice(k, 0, index);
      this.#size.splice(k, 0, size);
    }
    this.#before = null;
  }

  /** The row's offset from the first row's top. */
  start(index: number): number {
    return index * this.rowHeight + this.#prefix()[this.#lowerBound(index)];
  }

  /** The height of the first `count` rows. */
  total(count: number): number {
    return this.start(count);
  }

  /** The row at `offset` from the first row's top, within the first `count` rows. */
  indexAt(offset: number, count: number): number {
    if (count <= 0) return 0;
    const before = this.#prefix();
    const h = this.rowHeight;
    // The last kept row that starts at or above the offset.
    let lo = 0;
    let hi = this.#index.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (this.#index[mid] * h + before[mid] <= offset) lo = mid + 1;
      else hi = mid;
    }
    let index;
    if (lo === 0) {
      index = Math.floor(offset / h);
    } else {
      const k = lo - 1;
      const end = this.#index[k] * h + before[k] + this.#size[k];
      index = offset < end ? this.#index[k] : this.#index[k] + 1 + Math.floor((offset - end) / h);
    }
    return Math.min(Math.max(index, 0), count - 1);
  }

  #lowerBound(index: number): number {
    let lo = 0;
    let hi = this.#index.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (this.#index[mid] < index) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  #prefix(): number[] {
    if (this.#before === null) {
      const before = new Array<number>(this.#index.length + 1);
      before[0] = 0;
      for (let k = 0; k < this.#index.length; k++) before[k + 1] = before[k] + this.#size[k] - this.rowHeight;
      this.#before = before;
    }
    return this.#before;
  }
}
