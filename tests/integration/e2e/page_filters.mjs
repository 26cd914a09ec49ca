// The sidebar's level and date filters and the histogram strip, on search.log (5,000 JSON lines made
// by the runner: line i is stamped 2026-03-16T10:00:00Z + i × 100 ms, says "search line i …", and is
// an error when i is a multiple of 5, else info). Also the sidebar's width across a restart.
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { openFile, removeAllSources, scrollTable, setTheme, sourceRowNamed, visibleRows } from "./page_actions.mjs";
import { attempt, byTestId, click, findShown, screenshot, waitFor, waitGone } from "./ui.mjs";

const LINES = 5000;
const T0 = Date.UTC(2026, 2, 16, 10, 0, 0);
const stampOf = (line) => T0 + line * 100;
const LEVELS = ["Trace", "Debug", "Info", "Warn", "Error", "Fatal", "Unknown"];
const TRUE_COUNTS = { Trace: 0, Debug: 0, Info: 4000, Warn: 0, Error: 1000, Fatal: 0, Unknown: 0 };
// The strip asks for this many buckets; a non-empty view answers exactly as many.
const BUCKETS = 80;
// The drawing's left margin for the value labels.
const MARGIN = 30;

const lineOf = (text) => Number(text?.match(/search line (\d+) /)?.[1] ?? NaN);

// The lines of search.log whose stamp lies in [start, end].
function linesWithin(start, end) {
  const first = Math.max(1, Math.ceil((start - T0) / 100));
  const last = Math.min(LINES, Math.floor((end - T0) / 100));
  return { first, last, count: Math.max(0, last - first + 1) };
}

/** Scrolls the table to `where` ("top" or "bottom") and answers the rows fetched in view. */
async function rowsAt(driver, where) {
  return waitFor(`rows at the ${where}`, async () => {
    await scrollTable(driver, where === "top" ? 0 : 1);
    const v = (await visibleRows(driver))?.rows;
    if (!v || v.length === 0 || v.some((r) => r.text === null || Number.isNaN(lineOf(r.text)))) return null;
    // Rows of the previous position may still be drawn right after the scroll.
    if (where === "top" && v[0].index !== 0) return null;
    return v;
  }, 10000);
}

/** What the table shows: the first and last line and the number of rows. */
async function tableSpan(driver) {
  const top = await rowsAt(driver, "top");
  const bottom = await rowsAt(driver, "bottom");
  const last = bottom[bottom.length - 1];
  return { first: lineOf(top[0].text), last: lineOf(last.text), count: last.index + 1 };
}

async function waitSpan(driver, expected, what) {
  let seen = null;
  return waitFor(what, async () => {
    seen = await tableSpan(driver).catch(() => null);
    return seen && seen.first === expected.first && seen.last === expected.last && seen.count === expected.count;
  }, 15000).catch((e) => {
    throw new Error(`${e.message}; expected ${JSON.stringify(expected)}, table ${JSON.stringify(seen)}`);
  });
}

const WHOLE = { first: 1, last: LINES, count: LINES };

/** Each level's checkbox state ("checked", "unchecked", "mixed") and the count on its row. */
async function levelPanel(driver) {
  return driver.executeScript(`
    const state = (el) => !el ? null : el.hasAttribute('data-indeterminate') || el.getAttribute('aria-checked') === 'mixed'
      ? 'mixed' : el.hasAttribute('data-checked') || el.getAttribute('aria-checked') === 'true' ? 'checked' : 'unchecked';
    const levels = {};
    for (const name of arguments[0]) {
      const box = document.querySelector('[data-testid="level-filter-' + name + '"]');
      const count = document.querySelector('[data-testid="level-count-' + name + '"]');
      levels[name] = { state: state(box), count: count ? Number(count.textContent.replace(/[^0-9]/g, '') || NaN) : null };
    }
    return { all: state(document.querySelector('[data-testid="level-filter-select-all"]')), levels };`, LEVELS);
}

async function waitCounts(driver, expected, what) {
  let seen = null;
  return waitFor(what, async () => {
    seen = await levelPanel(driver);
    return LEVELS.every((l) => seen.levels[l].count === expected[l]);
  }, 15000).catch((e) => {
    throw new Error(`${e.message}; panel ${JSON.stringify(seen)}`);
  });
}

// The histogram's tooltip: the hovered bucket's start (UTC) and its rows.
async function tooltip(driver) {
  return driver.executeScript(`
    const stamp = /^\\s*(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})/;
    const el = document.querySelector('[data-testid="histogram-tooltip"]');
    if (!el || el.getBoundingClientRect().width === 0) return null;
    const text = el.innerText;
    const m = text.match(stamp);
    if (!m) return null;
    const rows = [...text.slice(m[0].length).matchAll(/(Fatal|Error|Warn|Info|Debug|Trace|Unknown|Entries)\\s*([0-9][0-9,]*)/gi)]
      .map((r) => [r[1][0].toUpperCase() + r[1].slice(1).toLowerCase(), Number(r[2].replace(/,/g, ''))]);
    return { start: Date.parse(m[1].replace(' ', 'T') + 'Z'), rows };`);
}

async function drawing(driver) {
  const svg = await findShown(driver, byTestId("histogram-svg"), 15000);
  const rect = await driver.executeScript(
    `const r = arguments[0].getBoundingClientRect(); return { width: r.width, height: r.height };`, svg);
  return { svg, ...rect };
}

// An offset from the drawing's centre (WebDriver's origin) to the middle of bucket i's slot.
function slotOffset(d, i) {
  const slot = (d.width - MARGIN) / BUCKETS;
  return { x: Math.round(MARGIN + (i + 0.5) * slot - d.width / 2), y: Math.round(40 - d.height / 2) };
}

async function hoverBucket(driver, d, i, previousStart) {
  await driver.actions().move({ origin: d.svg, ...slotOffset(d, i) }).perform();
  return waitFor(`the tooltip of bucket ${i}`, async () => {
    const t = await tooltip(driver);
    return t && t.start !== previousStart ? t : null;
  }, 5000, 20);
}

// Away from the drawing, so no tooltip stays open.
async function moveAway(driver) {
  await driver.actions().move({ origin: await findShown(driver, byTestId("toolbar")) }).perform();
}

async function chipText(driver) {
  return driver.executeScript(`
    const chip = document.querySelector('[data-testid="histogram-range-chip"]');
    return chip && chip.getBoundingClientRect().width > 0 ? chip.textContent : null;`);
}

function parseChip(text) {
  const m = [...text.matchAll(/(\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d\.\d{3})/g)];
  if (m.length !== 2) throw new Error(`chip reads ${JSON.stringify(text)}`);
  return { start: Date.parse(`${m[0][1]}T${m[0][2]}Z`), end: Date.parse(`${m[1][1]}T${m[1][2]}Z`) };
}

const pad = (n) => String(n).padStart(2, "0");
const localTime = (ms) => {
  const d = new Date(ms);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
};

async function dateTrigger(driver) {
  const found = await driver.findElements(byTestId("date-range-trigger"));
  return found.length ? found[0] : null;
}

async function rangeLabel(driver) {
  const trigger = await dateTrigger(driver);
  return trigger ? (await trigger.getAttribute("textContent")).trim() : null;
}

const POPOVER = byTestId("date-range-popover");

// Sets a time field as the user's typing would end; WebKit's time fields take keys per segment,
// which WebDriver cannot aim at reliably.
async function setField(driver, input, value) {
  await driver.executeScript(`
    const input = arguments[0];
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[1]);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));`, input, value);
}

async function openPopover(driver) {
  const trigger = await waitFor("the Date range trigger", () => dateTrigger(driver), 10000);
  await trigger.click();
  return findShown(driver, POPOVER, 5000);
}

async function timeFields(popover) {
  return waitFor("the From and To fields", async () => {
    const inputs = await popover.findElements(By.css("input"));
    return inputs.length === 2 ? inputs : null;
  }, 5000);
}

async function bothThemes(driver, work, name) {
  await screenshot(driver, work, `${name}-light`);
  await setTheme(driver, "dark");
  await screenshot(driver, work, `${name}-dark`);
  await setTheme(driver, "light");
}

export async function filterScenarios(ctx) {
  const { driver, check, work } = ctx;
  const file = join(work, "search.log");

  const loaded = await attempt(check, "filters: search.log is open with its 5,000 lines", async () => {
    await openFile(ctx, file);
    await waitFor("count 5,000", async () => {
      const r = await sourceRowNamed(driver, "search.log");
      return r.status.replace(/\D/g, "") === String(LINES);
    }, 30000);
    await waitSpan(driver, WHOLE, "the whole file in the table");
  });
  if (!loaded) return;

  await attempt(check, "level panel: the counts of the view's levels, all boxes checked", async () => {
    await findShown(driver, byTestId("level-filter-select-all"), 10000);
    await waitCounts(driver, TRUE_COUNTS, "the counts of search.log");
    const panel = await levelPanel(driver);
    const unchecked = LEVELS.filter((l) => panel.levels[l].state !== "checked");
    if (panel.all !== "checked" || unchecked.length) throw new Error(JSON.stringify(panel));
  });

  // The tooltip of every bar, summed, gives the panel's counts; the starts are the bucket edges.
  let starts = null;
  await attempt(check, "histogram: the bars' tooltips add up to the level panel's counts", async () => {
    const d = await drawing(driver);
    const sums = Object.fromEntries(LEVELS.map((l) => [l, 0]));
    const seen = [];
    let previous = null;
    for (let i = 0; i < BUCKETS; i++) {
      const t = await hoverBucket(driver, d, i, previous);
      previous = t.start;
      seen.push(t.start);
      const names = t.rows.map(([name]) => name);
      const order = ["Fatal", "Error", "Warn", "Info", "Debug", "Trace", "Unknown"].filter((n) => names.includes(n));
      if (JSON.stringify(order) !== JSON.stringify(names)) throw new Error(`bucket ${i} rows out of order: ${names}`);
      for (const [name, count] of t.rows) sums[name] += count;
    }
    for (let i = 1; i < seen.length; i++) {
      if (!(seen[i] > seen[i - 1])) throw new Error(`bucket starts not increasing at ${i}: ${seen[i - 1]}, ${seen[i]}`);
    }
    // The tooltip shows UTC: read as UTC, the first bucket starts at the first entry.
    if (Math.abs(seen[0] - stampOf(1)) > 100) throw new Error(`first bucket at ${new Date(seen[0]).toISOString()}`);
    const panel = await levelPanel(driver);
    const differ = LEVELS.filter((l) => sums[l] !== panel.levels[l].count || sums[l] !== TRUE_COUNTS[l]);
    if (differ.length) throw new Error(`tooltips ${JSON.stringify(sums)}, panel ${JSON.stringify(panel.levels)}`);
    starts = seen;
  });
  await attempt(check, "histogram: the time axis is in local time", async () => {
    if (!starts) throw new Error("no bucket starts");
    const labels = await driver.executeScript(`
      return [...document.querySelectorAll('[data-testid="histogram-svg"] text')].map((t) => t.textContent)
        .filter((t) => /^\\d\\d:\\d\\d$/.test(t));`);
    // Labels at buckets 0, 20, 40, 59 and 79.
    const expected = [0, 20, 40, 59, 79].map((i) => localTime(starts[i]).slice(0, 5));
    if (JSON.stringify(labels) !== JSON.stringify(expected)) throw new Error(`labels ${labels}, expected ${expected}`);
  });
  await attempt(check, "histogram: a tooltip is shown for a hovered bar (screenshots)", async () => {
    const d = await drawing(driver);
    await moveAway(driver);
    await waitFor("no tooltip", async () => (await tooltip(driver)) === null, 5000);
    await hoverBucket(driver, d, 40, null);
    await bothThemes(driver, work, "page-histogram-tooltip");
  });
  await moveAway(driver);

  // Each step clicks one box; the panel's boxes and the table follow.
  const levelSteps = [
    { click: "level-filter-Info", all: "mixed", checked: LEVELS.filter((l) => l !== "Info"), span: { first: 5, last: LINES, count: 1000 },
      counts: { ...TRUE_COUNTS, Info: 0 } },
    { click: "level-filter-select-all", all: "checked", checked: LEVELS, span: WHOLE, counts: TRUE_COUNTS },
    // No level at all shows every level.
    { click: "level-filter-select-all", all: "unchecked", checked: [], span: WHOLE, counts: TRUE_COUNTS },
    { click: "level-filter-Error", all: "mixed", checked: ["Error"], span: { first: 5, last: LINES, count: 1000 },
      counts: { ...TRUE_COUNTS, Info: 0 } },
    { click: "level-filter-select-all", all: "checked", checked: LEVELS, span: WHOLE, counts: TRUE_COUNTS },
  ];
  for (const step of levelSteps) {
    await attempt(check, `level panel: clicking ${step.click} leaves [${step.checked.join(", ")}] checked`, async () => {
      await click(driver, byTestId(step.click));
      await waitFor("the boxes", async () => {
        const p = await levelPanel(driver);
        return p.all === step.all && LEVELS.every((l) => (p.levels[l].state === "checked") === step.checked.includes(l));
      }, 5000).catch(async (e) => { throw new Error(`${e.message}; ${JSON.stringify(await levelPanel(driver))}`); });
      await waitSpan(driver, step.span, "the table follows the levels");
      await waitCounts(driver, step.counts, "the counts follow the view");
    });
  }

  // 10:02:00 to 10:03:59 UTC, chosen in local time; the To second is included whole.
  const from = Date.UTC(2026, 2, 16, 10, 2, 0);
  const to = Date.UTC(2026, 2, 16, 10, 3, 59);
  await attempt(check, "date range: Apply narrows the table to the chosen times, the last second whole", async () => {
    if ((await rangeLabel(driver)) !== "All time") throw new Error(`label ${await rangeLabel(driver)}`);
    const popover = await openPopover(driver);
    await bothThemes(driver, work, "page-date-popover");
    const day = String(new Date(from).getDate());
    const cell = await waitFor(`day ${day}`, async () => {
      for (const b of await popover.findElements(By.xpath(`.//button[normalize-space(.)="${day}"]`))) {
        if ((await b.isDisplayed()) && (await b.isEnabled())) return b;
      }
      return null;
    }, 5000);
    await cell.click();
    const [fromField, toField] = await timeFields(popover);
    await setField(driver, fromField, localTime(from));
    await setField(driver, toField, localTime(to));
    await screenshot(driver, work, "page-date-popover-times");
    await (await popover.findElement(By.xpath(`.//button[normalize-space(.)="Apply"]`))).click();
    await waitGone(driver, POPOVER, 5000);
    await waitSpan(driver, linesWithin(from, to + 999), "the table holds 10:02:00.000–10:03:59.999");
    const label = await rangeLabel(driver);
    const hhmm = (ms) => localTime(ms).slice(0, 5);
    if (!label.includes(hhmm(from)) || !label.includes(hhmm(to))) throw new Error(`label ${JSON.stringify(label)}`);
  });
  await attempt(check, "date range: reopening shows the range's times; Clear restores the table", async () => {
    const popover = await openPopover(driver);
    const fields = await timeFields(popover);
    const values = [await fields[0].getAttribute("value"), await fields[1].getAttribute("value")];
    if (values[0] !== localTime(from) || values[1] !== localTime(to)) throw new Error(`fields ${JSON.stringify(values)}`);
    await (await popover.findElement(By.xpath(`.//button[normalize-space(.)="Clear"]`))).click();
    await waitGone(driver, POPOVER, 5000);
    await waitSpan(driver, WHOLE, "the whole file again");
    await waitFor('"All time"', async () => (await rangeLabel(driver)) === "All time", 5000);
  });

  // Gestures that must select nothing; the tooltip coming back shows the page has handled them.
  const noSelection = [
    { name: "a drag without Shift", shift: false, from: 10, to: 19 },
    { name: "a Shift-click without movement", shift: true, from: 10, to: 10 },
  ];
  for (const g of noSelection) {
    await attempt(check, `histogram: ${g.name} selects nothing`, async () => {
      const d = await drawing(driver);
      let a = driver.actions();
      if (g.shift) a = a.keyDown(Key.SHIFT);
      a = a.move({ origin: d.svg, ...slotOffset(d, g.from) }).press().move({ origin: d.svg, ...slotOffset(d, g.to) }).release();
      if (g.shift) a = a.keyUp(Key.SHIFT);
      await a.perform();
      await moveAway(driver);
      await hoverBucket(driver, d, 30, null);
      if ((await chipText(driver)) !== null) throw new Error(`chip ${await chipText(driver)}`);
      if ((await rangeLabel(driver)) !== "All time") throw new Error(`label ${await rangeLabel(driver)}`);
      await moveAway(driver);
    });
  }

  await attempt(check, "histogram: a Shift-drag over buckets 10…19 filters the table and shows the range chip", async () => {
    const d = await drawing(driver);
    await driver.actions().keyDown(Key.SHIFT)
      .move({ origin: d.svg, ...slotOffset(d, 10) }).press()
      .move({ origin: d.svg, ...slotOffset(d, 14) })
      .move({ origin: d.svg, ...slotOffset(d, 19) }).release()
      .keyUp(Key.SHIFT).perform();
    const text = await waitFor("the range chip", () => chipText(driver), 5000);
    const range = parseChip(text);
    if (starts) {
      const width = starts[1] - starts[0];
      if (range.start !== starts[10] || range.end !== starts[19] + width - 1) {
        throw new Error(`chip ${text}; buckets 10 and 19 start at ${starts[10]}, ${starts[19]} (width ${width})`);
      }
    }
    await waitSpan(driver, linesWithin(range.start, range.end), `the table holds ${text}`);
    await moveAway(driver);
    await bothThemes(driver, work, "page-histogram-selection");
  });
  await attempt(check, "histogram: the chip's ✕ clears the range", async () => {
    const chip = await findShown(driver, byTestId("histogram-range-chip"), 5000);
    const cross = await chip.findElements(By.xpath(`.//*[normalize-space(.)="✕"]`));
    await (cross.length ? cross[cross.length - 1] : chip).click();
    await waitFor("no chip", async () => (await chipText(driver)) === null, 5000);
    await waitSpan(driver, WHOLE, "the whole file again");
    await waitFor('"All time"', async () => (await rangeLabel(driver)) === "All time", 5000);
  });
  await attempt(check, "histogram: the strip goes with the last source", async () => {
    await removeAllSources(driver);
    await waitGone(driver, byTestId("histogram-strip"), 10000);
  });
}

const sidebarWidth = (driver) => driver.executeScript(
  `const s = document.querySelector('[data-testid="sidebar"]'); return s ? s.getBoundingClientRect().width : null;`);

/** Before a restart: drags the sidebar's handle 100 px to the right; answers the width to expect. */
export async function widenSidebar(ctx) {
  const { driver, check } = ctx;
  return attempt(check, "sidebar: dragging the handle widens it and stores the width", async () => {
    const before = await sidebarWidth(driver);
    const handle = await findShown(driver, byTestId("sidebar-resize-handle"));
    await driver.actions().move({ origin: handle }).press().move({ origin: handle, x: 100 }).release().perform();
    const expected = Math.min(500, before + 100);
    await waitFor(`width ${expected}`, async () => Math.round(await sidebarWidth(driver)) === Math.round(expected), 5000);
    const stored = await driver.executeScript(`return localStorage.getItem("sidebar-width")`);
    if (Math.round(Number(stored)) !== Math.round(expected)) throw new Error(`stored ${JSON.stringify(stored)}`);
    return expected;
  });
}

/** After the restart: the sidebar has the width it was dragged to. */
export async function checkSidebarWidth(ctx, expected) {
  const { driver, check } = ctx;
  await attempt(check, "sidebar: the width survives a restart", async () => {
    if (typeof expected !== "number") throw new Error("the sidebar was not widened before the restart");
    await findShown(driver, byTestId("sidebar"));
    const width = await sidebarWidth(driver);
    if (Math.round(width) !== Math.round(expected)) throw new Error(`width ${width}, expected ${expected}`);
  });
}
