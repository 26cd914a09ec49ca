// A command streaming ten lines a second, read from the page while it runs: the histogram strip
// draws bars instead of "Loading histogram", the sidebar's level counts grow with the stream, and
// with the tail left the new-lines pill counts only rows of the filtered view.
import { chooseAddSource, following, removeAllSources, sourceRowNamed, tailButton, turnTailOff } from "./page_actions.mjs";
import { DIALOG, attempt, byFieldLabel, byTestId, byText, click, findShown, screenshot, waitFor, waitGone } from "./ui.mjs";

// Odd lines are INFO, even lines ERROR; never WARN.
const COMMAND =
  'i=0; while :; do i=$((i+1)); if [ $((i % 2)) -eq 0 ]; then l=ERROR; else l=INFO; fi; ' +
  'echo "$(date -u +%Y-%m-%dT%H:%M:%S.%3NZ) $l live line $i"; sleep 0.1; done';

/** The strip, the level counts, the pill and the source's own count, read at one moment. */
async function reading(driver) {
  return driver.executeScript(`
    const strip = document.querySelector('[data-testid="histogram-strip"]');
    const count = (level) => {
      const el = document.querySelector('[data-testid="level-count-' + level + '"]');
      return el ? Number(el.textContent.replace(/[^0-9]/g, '') || NaN) : null;
    };
    const pill = [...document.querySelectorAll('button')].map((b) => b.textContent).find((t) => /new lines?$/.test(t ?? ''));
    return {
      loading: !!strip && [...strip.querySelectorAll('[role="status"]')].some((s) => s.textContent.includes('Loading histogram')),
      bars: strip ? strip.querySelectorAll('[data-testid="histogram-svg"] g > rect').length : 0,
      info: count('Info'), error: count('Error'), warn: count('Warn'),
      pill: pill ? Number(pill.replace(/[^0-9]/g, '')) : 0,
    };`);
}

const sourceCount = async (driver) => Number((await sourceRowNamed(driver, "live")).status.replace(/\D/g, "") || 0);

/** Samples the page every 200 ms for `ms`, the stream going on; answers the readings. */
async function samples(driver, ms) {
  const seen = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    seen.push(await reading(driver));
    await new Promise((r) => setTimeout(r, 200));
  }
  return seen;
}

export async function liveCountScenario(ctx) {
  const { driver, check, work } = ctx;
  const wasFollowing = await following(driver);

  await attempt(check, "live counts: a command streaming ten lines a second is added", async () => {
    await chooseAddSource(driver, "Run command", "Run Command");
    await (await findShown(driver, byFieldLabel("Name"))).sendKeys("live");
    await (await findShown(driver, byFieldLabel("Command"))).sendKeys(COMMAND);
    await (await findShown(driver, byFieldLabel("Working Directory"))).sendKeys(work);
    await click(driver, byText("Run", "button"));
    await waitGone(driver, DIALOG, 10000);
    await waitFor("20 lines streamed", async () => (await sourceCount(driver)) >= 20, 15000);
  });

  await attempt(check, "live counts: the histogram shows bars, not \"Loading histogram\", while the stream runs", async () => {
    await waitFor("bars drawn", async () => {
      const r = await reading(driver);
      return r.bars > 0 && !r.loading ? r : null;
    }, 10000);
    const seen = await samples(driver, 2000);
    const loading = seen.filter((r) => r.loading || r.bars === 0).length;
    if (loading > 0) throw new Error(`${loading} of ${seen.length} samples without bars or loading: ${JSON.stringify(seen)}`);
  });
  await screenshot(driver, work, "page-live-histogram");

  await attempt(check, "live counts: the level counts grow with the stream", async () => {
    const first = await waitFor("counts above 0", async () => {
      const r = await reading(driver);
      return r.info > 0 && r.error > 0 ? r : null;
    }, 10000);
    await waitFor(`counts above ${first.info} info and ${first.error} errors`, async () => {
      const r = await reading(driver);
      return r.info >= first.info + 5 && r.error >= first.error + 5 ? r : null;
    }, 10000);
  });

  await attempt(check, "live counts: with the tail left, the pill counts the lines that arrive", async () => {
    if (!(await following(driver))) await (await tailButton(driver)).click();
    await waitFor("Tail on", () => following(driver), 3000);
    await turnTailOff(driver);
    await waitFor("the pill counts 5 lines", async () => (await reading(driver)).pill >= 5, 10000);
  });

  const onlyLevel = async (level) => {
    // All checked → none (every level shown) → the one level.
    await click(driver, byTestId("level-filter-select-all"));
    await click(driver, byTestId(`level-filter-${level}`));
  };

  await attempt(check, "live counts: filtered to a level the stream never writes, the pill stays away as lines arrive", async () => {
    await onlyLevel("Warn");
    await waitFor("the pill gone", async () => (await reading(driver)).pill === 0, 5000);
    const before = await sourceCount(driver);
    const seen = await samples(driver, 2000);
    const after = await waitFor("the stream goes on", async () => {
      const n = await sourceCount(driver);
      return n >= before + 10 ? n : null;
    }, 5000);
    const shown = seen.filter((r) => r.pill !== 0);
    if (shown.length) throw new Error(`pill shown in ${shown.length} samples while ${after - before} lines came: ${JSON.stringify(shown)}`);
  });
  await screenshot(driver, work, "page-live-filtered-out");

  await attempt(check, "live counts: filtered to a level the stream writes, the pill counts its lines", async () => {
    // Warn → Warn and Error → Error.
    await click(driver, byTestId("level-filter-Error"));
    await click(driver, byTestId("level-filter-Warn"));
    const first = await waitFor("the pill counts errors", async () => {
      const r = await reading(driver);
      return r.pill > 0 ? r : null;
    }, 10000);
    await waitFor(`the pill above ${first.pill}`, async () => (await reading(driver)).pill >= first.pill + 3, 10000);
    await waitFor("level counts of the Error view only", async () => {
      const r = await reading(driver);
      return r.info === 0 && r.error > 0 ? r : null;
    }, 5000);
  });
  await screenshot(driver, work, "page-live-errors");

  await attempt(check, "live counts: every level shown again and the source removed", async () => {
    await click(driver, byTestId("level-filter-select-all"));
    await waitFor("all levels", async () => (await reading(driver)).info > 0, 10000);
    await removeAllSources(driver);
    // The next scenarios open files expecting the tail as it was; an emptied table may still settle it.
    await waitFor("Tail as it was before", async () => {
      if (wasFollowing === (await following(driver))) return true;
      await (await tailButton(driver)).click();
      return false;
    }, 5000, 500);
  });
}
