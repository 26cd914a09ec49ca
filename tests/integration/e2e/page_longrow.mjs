// A row of just over 1 MiB among short ones: a click on it shows its details at once, cut and
// marked with the bytes left out of the whole text, and the page keeps answering meanwhile. The
// time from the click to the details on screen and the page's longest stall are printed.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { DETAILS, closeDetails, openFile, removeAllSources, sourceRowNamed } from "./page_actions.mjs";
import { attempt, screenshot, waitFor, waitGone } from "./ui.mjs";

// The line is longer than what the back end sends of a detail (1 MiB), so the mark must count
// the bytes the back end left out as well as those the page does not lay out.
const LONG_LINE_BYTES = 1024 * 1024 + 4096;
// What the details lay out of a long text (SHOWN_BYTES in ui/components/details/shownPart.ts).
const SHOWN_BYTES = 32 * 1024;
const ANSWER_MS = 2000;
// How long the details may take to show (set longer only to measure a build that is slow at it).
const SHOW_MS = Number(process.env.LONG_ROW_SHOW_MS ?? 5000);

const markOf = (text) => Number(text?.match(/… ([\d,]+) more bytes/)?.[1]?.replace(/,/g, "") ?? NaN);

function writeLongRowFile(path) {
  const prefix = "2026-03-18T10:00:05.000Z INFO long row ";
  const words = "lorem ipsum dolor sit amet, consectetur adipiscing elit ";
  let body = prefix;
  while (body.length < LONG_LINE_BYTES) body += words;
  body = body.slice(0, LONG_LINE_BYTES);
  const lines = [];
  for (let i = 1; i <= 4; i++) lines.push(`2026-03-18T10:00:0${i}.000Z INFO short row ${i}`);
  lines.push(body);
  for (let i = 6; i <= 9; i++) lines.push(`2026-03-18T10:00:0${i}.000Z INFO short row ${i}`);
  writeFileSync(path, `${lines.join("\n")}\n`);
}

// Watches the page from the click on: the time the details enter the page and the start of the
// frame after that, and the longest gap between timer ticks (a stalled main thread delays them
// all).
const INSTALL_PROBE = `
  const probe = { clickAt: null, addedAt: null, shownAt: null, longestGap: 0 };
  window.__longRowProbe = probe;
  probe.onClick = () => { if (probe.clickAt === null) probe.clickAt = performance.now(); };
  document.addEventListener("click", probe.onClick, true);
  let last = performance.now();
  probe.timer = setInterval(() => {
    const now = performance.now();
    probe.longestGap = Math.max(probe.longestGap, now - last);
    last = now;
  }, 10);
  const shown = () => {
    const panel = document.querySelector('aside[aria-label="Log Details"]');
    return panel && panel.querySelector('[data-testid="omitted-mark"]');
  };
  probe.mutations = new MutationObserver(() => {
    if (probe.clickAt === null || probe.addedAt !== null || !shown()) return;
    probe.addedAt = performance.now();
    probe.shownAt = -1;
    // Painted once the frame after the change has begun.
    requestAnimationFrame(() => { probe.shownAt = performance.now(); });
  });
  probe.mutations.observe(document.body, { childList: true, subtree: true });`;

const TWO_FRAMES = "const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));";

const READ_PROBE = `
  const p = window.__longRowProbe;
  if (!p) return null;
  return { clickAt: p.clickAt, addedAt: p.addedAt, shownAt: p.shownAt, longestGap: p.longestGap };`;

const STOP_PROBE = `
  const p = window.__longRowProbe;
  if (p) { clearInterval(p.timer); p.mutations.disconnect(); document.removeEventListener("click", p.onClick, true); }
  delete window.__longRowProbe;`;

export async function longRowScenario(ctx) {
  const { driver, check, work } = ctx;
  const file = join(work, "longrow.log");
  writeLongRowFile(file);

  const opened = await attempt(check, "a 1 MiB row: the file opens with its 9 rows", async () => {
    await openFile(ctx, file);
    await waitFor("9 rows counted", async () => (await sourceRowNamed(driver, "longrow.log")).status === "9", 20000);
    return waitFor("the long row drawn", async () => {
      const rows = await driver.findElements(By.xpath('//*[@data-testid="log-row"][.//*[@data-testid="omitted-mark"]]'));
      return rows[0] ?? null;
    }, 20000);
  });
  if (!opened) return;

  await attempt(check, `a 1 MiB row: after a click the page answers within ${ANSWER_MS} ms and shows the details`, async () => {
    // The table draws the new rows first (the long one takes it a while): two frames have passed.
    await driver.executeAsyncScript(TWO_FRAMES);
    await driver.executeScript(INSTALL_PROBE);
    // The click is sent from the page itself, so the driver does not wait for it to be handled.
    await driver.executeScript("setTimeout(() => arguments[0].click(), 0)", opened);
    // Every read of the probe is a call to the page: the slowest answer is the longest stall seen
    // from outside.
    let answeredMs = 0;
    const probe = await waitFor("the details painted", async () => {
      const started = Date.now();
      const p = await driver.executeScript(READ_PROBE);
      answeredMs = Math.max(answeredMs, Date.now() - started);
      return p && p.shownAt > 0 ? p : null;
    }, SHOW_MS, 20);
    // Two frames more, so that a stall right after the details showed counts too.
    await driver.executeAsyncScript(TWO_FRAMES);
    const after = await driver.executeScript(READ_PROBE);
    const figures = {
      answeredMs,
      addedMs: Math.round(probe.addedAt - probe.clickAt),
      shownMs: Math.round(probe.shownAt - probe.clickAt),
      longestGapMs: Math.round(after.longestGap),
    };
    console.log(`  1 MiB row: details in the page ${figures.addedMs} ms and painted ${figures.shownMs} ms after the click; ` +
                `slowest call ${answeredMs} ms; longest timer gap ${figures.longestGapMs} ms`);
    if (answeredMs > ANSWER_MS) throw new Error(`the call took ${answeredMs} ms`);
  });
  await driver.executeScript(STOP_PROBE).catch(() => {});
  await screenshot(driver, work, "page-long-row-details");

  await attempt(check, `a 1 MiB row: the details lay out ${SHOWN_BYTES / 1024} KiB of message and raw text and mark the rest`, async () => {
    const got = await waitFor("message and raw marks", () =>
      driver.executeScript(`
        const panel = document.querySelector('aside[aria-label="Log Details"]');
        if (!panel) return null;
        const marks = [...panel.querySelectorAll('[data-testid="omitted-mark"]')].map((m) => m.textContent);
        const raw = panel.querySelector("pre");
        return marks.length === 2 && raw ? { marks, rawLength: raw.textContent.length - marks[1].length,
                                             panelLength: panel.textContent.length } : null;`), 5000);
    if (markOf(got.marks[1]) !== LONG_LINE_BYTES - SHOWN_BYTES) throw new Error(`raw mark ${got.marks[1]}`);
    if (got.rawLength !== SHOWN_BYTES) throw new Error(`raw text of ${got.rawLength} characters`);
    const message = markOf(got.marks[0]);
    if (!(message > LONG_LINE_BYTES - SHOWN_BYTES - 100 && message < LONG_LINE_BYTES - SHOWN_BYTES)) throw new Error(`message mark ${got.marks[0]}`);
    if (got.panelLength > 3 * SHOWN_BYTES) throw new Error(`the panel holds ${got.panelLength} characters`);
  });
  await attempt(check, "a 1 MiB row: the details close", async () => {
    await closeDetails(driver);
    await waitGone(driver, DETAILS, 5000);
  });
  await attempt(check, "a 1 MiB row: the source is removed", () => removeAllSources(driver));
}
