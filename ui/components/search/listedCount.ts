// How many matches the result list lays out. The virtualiser lays out every row again whenever its
// count changes, so a count moved on with every batch window would make a search of millions cost
// the square of its matches in work and in short-lived memory. While a search still reports, a
// long list is moved on in steps that grow with it; the counter shows every match as it arrives,
// and the list shows them all once the search has ended.

/** Up to this many matches the list follows every batch. */
export const STEPLESS_COUNT = 20_000;

/** While growing, a long list is moved on once it has this many times the rows it lays out. */
export const GROWTH_STEP = 2;

/** The count to lay out, given the one laid out so far, the matches held and whether more arrive. */
export function listedCount(listed: number, matches: number, growing: boolean): number {
  if (!growing || matches <= STEPLESS_COUNT || matches < listed) return matches;
  return matches >= listed * GROWTH_STEP ? matches : listed;
}
