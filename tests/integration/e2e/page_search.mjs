// Searching in the page: completion and the error box of the query field, a query the back end
// refuses, the live counter while a search scans, stepping through matches, a match's context, each tab's own search, and a field
// pinned as a column. Runs on search.log (5,000 JSON lines made by the runner: line i says
// "search line i has the needle" when i is a multiple of 8, else "search line i is hay"; its level
// is error when i is a multiple of 5; its worker is "w-<i mod 4>").
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { DETAILS, openFile, removeAllSources, sourceRowNamed } from "./page_actions.mjs";
import { DIALOG, attempt, byLabel, byRole, byText, byTitle, click, findShown, screenshot, waitFor, waitGone } from "./ui.mjs";

const LINES = 5000;
const NEEDLES = 625;
const ERRORS = 1000;

const EDITOR = By.css('[data-testid="search-bar"] .cm-content');
const ERROR_BOX = By.css('[data-testid="search-bar"] [role="alert"]');
const COMPLETION = By.css(".cm-tooltip-autocomplete");

const lineOf = (text) => Number(text?.match(/search line (\d+) /)?.[1] ?? NaN);

/** The editor's text, without the placeholder. */
async function editorText(driver) {
  return driver.executeScript(`
    const content = document.querySelector('[data-testid="search-bar"] .cm-content');
    if (!content) return null;
    return [...content.querySelectorAll('.cm-line')].map((line) => {
      const copy = line.cloneNode(true);
      copy.querySelectorAll('.cm-placeholder').forEach((p) => p.remove());
      return copy.textContent;
    }).join('\\n');`);
}

async function counterText(driver) {
  return driver.executeScript(`
    const el = document.querySelector('[data-testid="search-counter"]');
    return el ? el.textContent : null;`);
}

async function waitCounter(driver, text, deadlineMs = 15000) {
  return waitFor(`the counter reads "${text}"`, async () => {
    const now = await counterText(driver);
    return now === text ? now : null;
  }, deadlineMs).catch(async (e) => {
    throw new Error(`${e.message}; editor ${JSON.stringify(await editorText(driver))}`);
  });
}

async function waitNoCounter(driver) {
  return waitFor("no counter", async () => (await counterText(driver)) === null, 10000);
}

async function focusEditor(driver) {
  const el = await findShown(driver, EDITOR);
  await el.click();
  await waitFor("the editor has the focus", () =>
    driver.executeScript(`return document.activeElement === document.querySelector('[data-testid="search-bar"] .cm-content')`), 5000);
}

/** Replaces the whole query by typing `text` into the field, as a user would. */
async function typeQuery(driver, text) {
  await focusEditor(driver);
  await driver.actions().keyDown(Key.CONTROL).sendKeys("a").keyUp(Key.CONTROL).sendKeys(Key.BACK_SPACE).perform();
  await waitFor("the editor is empty", async () => (await editorText(driver)) === "", 5000);
  await driver.actions().sendKeys(text).perform();
  await waitFor(`the editor holds ${JSON.stringify(text)}`, async () => (await editorText(driver)) === text, 5000);
}

async function pressKeys(driver, ...keys) {
  await driver.actions().sendKeys(...keys).perform();
}

async function shiftEnter(driver) {
  await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.ENTER).keyUp(Key.SHIFT).perform();
}

async function clearQuery(driver) {
  await click(driver, byLabel("Clear search"));
  await waitFor("the editor is empty", async () => (await editorText(driver)) === "", 5000);
}

async function completionLabels(driver) {
  return driver.executeScript(`
    const list = document.querySelector('.cm-tooltip-autocomplete');
    if (!list) return null;
    return [...list.querySelectorAll('li')].map((li) => {
      const label = li.querySelector('.cm-completionLabel');
      return label ? label.textContent : li.textContent;
    });`);
}

// The widget ignores keys for its first 75 ms, so that a fast typist's Enter does not pick an option.
const COMPLETION_KEY_DELAY_MS = 150;

/** Waits until the list shows `expected` and has been open long enough to take Enter. */
async function waitCompletion(driver, expected) {
  let since = null;
  return waitFor(`the completion list shows ${JSON.stringify(expected)}`, async () => {
    const labels = await completionLabels(driver);
    if (!labels || JSON.stringify(labels) !== JSON.stringify(expected)) {
      since = null;
      return null;
    }
    since ??= Date.now();
    return Date.now() - since >= COMPLETION_KEY_DELAY_MS ? labels : null;
  }, 5000, 50);
}

/**
 * The rendered rows of the result list, in index order: text, whether in the scroll area's view, and
 * the highlighted pieces with whether they are the active match's.
 */
async function resultRows(driver) {
  return driver.executeScript(`
    const list = document.querySelector('[data-testid="search-results"]');
    if (!list) return null;
    let scroller = list.parentElement;
    while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
    const box = (scroller ?? list).getBoundingClientRect();
    return [...list.querySelectorAll('[data-index]')].map((item) => {
      const row = item.querySelector('[data-testid="log-row"]');
      const r = item.getBoundingClientRect();
      return {
        index: Number(item.dataset.index),
        text: row ? row.innerText : null,
        inView: r.bottom > box.top + 1 && r.top < box.bottom - 1,
        marks: row ? [...row.querySelectorAll('[class*="highlight"]')].map((m) => ({
          text: m.textContent, active: /highlightActive/.test(m.className) })) : [],
      };
    }).sort((a, b) => a.index - b.index);`);
}

/** Waits until the row at `index` is the only active match and in view. */
async function waitActiveRow(driver, index) {
  let rows = null;
  return waitFor(`result row ${index} is the active match, in view`, async () => {
    rows = await resultRows(driver);
    if (!rows) return null;
    const active = rows.filter((r) => r.marks.some((m) => m.active));
    return active.length === 1 && active[0].index === index && active[0].inView ? active[0] : null;
  }, 10000).catch((e) => {
    const summary = rows && rows.filter((r) => r.inView || r.marks.some((m) => m.active))
      .map((r) => ({ i: r.index, line: lineOf(r.text), inView: r.inView, active: r.marks.some((m) => m.active) }));
    throw new Error(`${e.message}; rows: ${JSON.stringify(summary)}`);
  });
}

// Records every text the counter shows (null while there is none), with the time, from now on.
async function recordCounter(driver) {
  await driver.executeScript(`
    window.__counterLog = [];
    const read = () => {
      const el = document.querySelector('[data-testid="search-counter"]');
      const text = el ? el.textContent : null;
      const log = window.__counterLog;
      if (log.length === 0 || log[log.length - 1].text !== text) log.push({ text, at: performance.now() });
    };
    if (window.__counterObserver) window.__counterObserver.disconnect();
    window.__counterObserver = new MutationObserver(read);
    window.__counterObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
    read();`);
}

async function stopRecording(driver) {
  return driver.executeScript(`
    if (window.__counterObserver) window.__counterObserver.disconnect();
    window.__counterObserver = null;
    return window.__counterLog;`);
}

const digits = (text) => Number(text.replace(/\D/g, ""));

/**
 * Checks what the counter showed for one search, from its last blank on: scanned counts that only
 * grow, then "1 / n+" with n growing below the total, then "1 / <total>"; at least one step before
 * the final count. Answers the steps.
 */
function checkCounterSequence(log, total) {
  const texts = log.map((e) => e.text);
  const lastBlank = texts.lastIndexOf(null);
  const steps = texts.slice(lastBlank + 1);
  const fail = (why) => {
    throw new Error(`${why}: ${JSON.stringify(texts)}`);
  };
  if (steps[steps.length - 1] !== `1 / ${total}`) fail(`the last text is not "1 / ${total}"`);
  if (steps.length < 2) fail("no progress was shown before the final count");
  let phase = 0;
  let last = -1;
  for (const text of steps.slice(0, -1)) {
    let value;
    if (/^[\d.,\u00a0\u202f ]+ scanned$/.test(text)) {
      if (phase > 0) fail(`"${text}" after the first matches`);
      value = digits(text);
    } else if (/^1 \/ \d+\+$/.test(text)) {
      if (phase === 0) last = -1;
      phase = 1;
      value = digits(text.slice(4));
      if (value >= total + 1 || value === 0) fail(`"${text}" while scanning`);
    } else {
      fail(`unexpected text "${text}"`);
    }
    if (value < last) fail(`"${text}" went down`);
    last = value;
  }
  return steps;
}

async function tabs(driver) {
  return driver.executeScript(`
    return [...document.querySelectorAll('[role="tab"]')].map((t) => ({
      name: t.textContent, selected: t.getAttribute('aria-selected') === 'true' }));`);
}

async function clickTab(driver, index) {
  const all = await driver.findElements(byRole("tab"));
  await all[index].click();
  await waitFor(`tab ${index} selected`, async () => (await tabs(driver))[index]?.selected, 5000);
}

/** The checkbox of the Columns list's row for `name`, or null. */
async function pickerBox(driver, name) {
  return driver.executeScript(`
    const rows = document.querySelectorAll('[data-testid="columns-dropdown"] label');
    const row = [...rows].find((l) => l.textContent.trim() === arguments[0]);
    return row ? row.querySelector('[role="checkbox"]') : null;`, name);
}

async function errorBoxText(driver) {
  for (const el of await driver.findElements(ERROR_BOX)) {
    if (await el.isDisplayed()) return el.getText();
  }
  return null;
}

export async function searchScenarios(ctx) {
  const { driver, check, work } = ctx;
  const file = join(work, "search.log");

  await attempt(check, "search file: opened, 5,000 lines counted", async () => {
    await openFile(ctx, file);
    await waitFor("count 5,000", async () => digits((await sourceRowNamed(driver, "search.log")).status) === LINES, 20000);
  });

  await attempt(check, "the query reference opens from the toolbar and closes with Escape", async () => {
    await click(driver, byTitle("Query language reference"));
    try {
      const dialog = await findShown(driver, DIALOG);
      // The headings are upper-cased by the style sheet: their text is read as written.
      const sections = ["Query Language Reference", "Text Search", "Field Operators", "Boolean Logic", "Regex", "Examples",
        "Click an example to copy it to the clipboard."];
      await waitFor("its sections", async () => {
        const text = await driver.executeScript("return arguments[0].textContent", dialog);
        return sections.every((t) => text.includes(t));
      }, 5000);
    } finally {
      await pressKeys(driver, Key.ESCAPE);
      await waitGone(driver, DIALOG, 5000);
    }
  });

  // Completion: a field name, then the level values, then an accepted value runs the search.
  await attempt(check, 'completion: "lev" offers level; Enter inserts "level="', async () => {
    await typeQuery(driver, "lev");
    await waitCompletion(driver, ["level"]);
    await pressKeys(driver, Key.ENTER);
    await waitFor('the editor holds "level="', async () => (await editorText(driver)) === "level=", 5000);
  });
  await attempt(check, 'completion: after "level=" the seven level values are offered', async () => {
    await waitCompletion(driver, ["trace", "debug", "info", "warn", "error", "fatal", "unknown"]);
  });
  await attempt(check, 'the error box is shown for "level="', async () => {
    const text = await waitFor("the error box", () => errorBoxText(driver), 5000);
    console.log(`  error box for "level=": ${JSON.stringify(text)}`);
  });
  await screenshot(driver, work, "page-search-completion");
  await attempt(check, 'completion: "er" narrows to error; Enter gives "level=error", the error box goes', async () => {
    await pressKeys(driver, "er");
    await waitCompletion(driver, ["error"]);
    await pressKeys(driver, Key.ENTER);
    await waitFor('the editor holds "level=error"', async () => (await editorText(driver)) === "level=error", 5000);
    await waitFor("no error box", async () => (await errorBoxText(driver)) === null, 5000);
  });
  await attempt(check, `level=error: the counter ends at "1 / ${ERRORS}"`, () => waitCounter(driver, `1 / ${ERRORS}`));

  // An invalid edit: the error box, while the shown search stays.
  await attempt(check, 'an invalid query shows its error box; the previous results stay', async () => {
    await focusEditor(driver);
    await pressKeys(driver, Key.END, " b");
    await waitFor("the editor text", async () => (await editorText(driver)) === "level=error b", 5000);
    const text = await waitFor("the error box", () => errorBoxText(driver), 5000);
    if (text !== 'Unexpected token "b"') throw new Error(`error box ${JSON.stringify(text)}`);
    const color = await driver.executeScript(`
      const box = document.querySelector('[data-testid="search-bar"] [role="alert"]');
      const frame = document.querySelector('[data-testid="search-bar"] > div');
      return [getComputedStyle(box).color, getComputedStyle(frame).borderTopColor];`);
    if (color[0] !== color[1]) throw new Error(`error text ${color[0]}, field border ${color[1]}`);
    const counter = await counterText(driver);
    if (counter !== `1 / ${ERRORS}`) throw new Error(`counter ${JSON.stringify(counter)}`);
  });
  await screenshot(driver, work, "page-search-error");
  await attempt(check, "Clear search empties the field, removes the counter and brings the table back", async () => {
    await clearQuery(driver);
    await waitNoCounter(driver);
    await findShown(driver, By.css('[data-testid="table-body"]'), 10000);
    if ((await errorBoxText(driver)) !== null) throw new Error("error box still shown");
  });

  // Nothing matches: only the scanned count moves, then "no matches".
  await attempt(check, 'a query without matches: "N scanned" while scanning, then "no matches"', async () => {
    await recordCounter(driver);
    await typeQuery(driver, "absent");
    await waitCounter(driver, "no matches");
    const texts = (await stopRecording(driver)).map((e) => e.text);
    // The last query's own counts: on a slow machine the page may search a prefix of the word
    // while it is typed, whose counts come before them.
    const isScanned = (t) => t !== null && /^[\d.,\u00a0\u202f ]+ scanned$/.test(t);
    let from = texts.length - 1;
    while (from > 0 && isScanned(texts[from - 1])) from--;
    const steps = texts.slice(from);
    console.log(`  counter over time: ${JSON.stringify(texts.slice(texts.lastIndexOf(null) + 1))}`);
    const scanned = steps.slice(0, -1);
    if (scanned.length === 0) throw new Error(`no scanned count before "no matches": ${JSON.stringify(texts)}`);
    const counts = scanned.map((t) => (isScanned(t) ? digits(t) : NaN));
    if (counts.some((n, i) => Number.isNaN(n) || n > LINES || (i > 0 && n < counts[i - 1]))) throw new Error(`scanned texts ${JSON.stringify(scanned)}`);
  });
  await attempt(check, 'the result list says "No results found"', () => findShown(driver, byText("No results found"), 5000));

  // A pattern the page's parser takes but the back end's engine refuses: the editor's box gives the
  // engine's reason, and it stands nowhere else on screen; the counter only marks the failure.
  await attempt(check, "a backreference: the back end's reason once, in the error box", async () => {
    const reason = "Invalid regex: invalid escape sequence: \\1";
    await typeQuery(driver, "/(a)\\1/");
    await waitCounter(driver, "search failed");
    const text = await waitFor("the error box", () => errorBoxText(driver), 5000);
    if (text !== reason) throw new Error(`error box ${JSON.stringify(text)}`);
    const times = await driver.executeScript(
      "return document.body.innerText.split(arguments[0]).length - 1", reason);
    if (times !== 1) throw new Error(`the reason stands ${times} times on screen`);
  });
  await screenshot(driver, work, "page-search-refused");

  // The live counter: what it showed while the search ran, then the final count.
  await attempt(check, `"needle": the counter shows progress, then "1 / ${NEEDLES}"`, async () => {
    await recordCounter(driver);
    await typeQuery(driver, "needle");
    const typed = await driver.executeScript("return performance.now()");
    await waitCounter(driver, `1 / ${NEEDLES}`);
    const log = await stopRecording(driver);
    const steps = checkCounterSequence(log, NEEDLES);
    const first = log.find((e) => e.text && e.text.startsWith("1 / "));
    const final = log[log.length - 1];
    console.log(`  counter over time: ${JSON.stringify(steps)}`);
    console.log(`  first match ${first ? Math.round(first.at - typed) : "?"} ms, final count ${Math.round(final.at - typed)} ms after the last key (300 ms of it the typing delay)`);
  });
  await screenshot(driver, work, "page-search-counter");

  let firstLine = NaN;
  await attempt(check, "the result list shows matches only, the word highlighted, the first active", async () => {
    const rows = await waitFor("fetched result rows", async () => {
      const r = await resultRows(driver);
      return r && r.length > 0 && r.filter((x) => x.inView).every((x) => x.text !== null) ? r : null;
    }, 10000);
    const shown = rows.filter((r) => r.text !== null);
    const wrong = shown.filter((r) => !r.text.includes("has the needle"));
    if (wrong.length) throw new Error(`rows without the word: ${JSON.stringify(wrong.map((r) => r.text))}`);
    const unmarked = shown.filter((r) => !r.marks.some((m) => m.text.toLowerCase() === "needle"));
    if (unmarked.length) throw new Error(`rows without a highlight of "needle": ${JSON.stringify(unmarked.slice(0, 3))}`);
    const extra = shown.flatMap((r) => r.marks).filter((m) => m.text.toLowerCase() !== "needle");
    if (extra.length) throw new Error(`other highlighted text: ${JSON.stringify(extra)}`);
    const row = await waitActiveRow(driver, 0);
    firstLine = lineOf(row.text);
    console.log(`  ${rows.length} result rows rendered; the first match is line ${firstLine}`);
  });
  await screenshot(driver, work, "page-search-results");

  // Stepping: Enter and Shift+Enter in the field, wrapping at both ends, and the buttons.
  const steps = [
    ["Enter", () => pressKeys(driver, Key.ENTER), 1],
    ["Shift+Enter", () => shiftEnter(driver), 0],
    ["Shift+Enter on the first (wraps to the last)", () => shiftEnter(driver), NEEDLES - 1],
    ["Enter on the last (wraps to the first)", () => pressKeys(driver, Key.ENTER), 0],
    ["the next button", () => click(driver, byTitle("Next match (Enter)")), 1],
    ["the previous button", () => click(driver, byTitle("Previous match (Shift+Enter)")), 0],
  ];
  let focused = false;
  for (const [what, act, index] of steps) {
    await attempt(check, `${what}: match ${index + 1} of ${NEEDLES} is active and in view`, async () => {
      if (!focused) await focusEditor(driver);
      focused = true;
      await act();
      await waitCounter(driver, `${index + 1} / ${NEEDLES}`, 5000);
      await waitActiveRow(driver, index);
    });
  }
  await attempt(check, "stepping changed nothing in the field", async () => {
    const text = await editorText(driver);
    if (text !== "needle") throw new Error(JSON.stringify(text));
  });

  // A match's context: the five lines of its file before and after it, the match in the middle.
  await attempt(check, "Show context: the match with the lines around it and its details", async () => {
    if (Number.isNaN(firstLine)) throw new Error("no first match");
    const item = await findShown(driver, By.css('[data-testid="search-results"] [data-index="0"] [data-testid="log-row"]'));
    const away = await findShown(driver, By.css('[data-testid="toolbar"]'));
    const button = await waitFor('"Show context" on the row', async () => {
      await driver.actions().move({ origin: away }).pause(50).move({ origin: item }).perform();
      for (const b of await item.findElements(byTitle("Show context"))) if (await b.isDisplayed()) return b;
      return null;
    }, 5000, 200);
    await button.click();
    const dialog = await findShown(driver, DIALOG);
    const got = await waitFor("the context rows", async () => {
      const r = await driver.executeScript(`
        const d = document.querySelector('[role="dialog"]');
        const match = d && d.querySelector('[data-testid="context-match"]');
        if (!match) return null;
        return {
          rows: [...d.querySelectorAll('[data-testid="log-row"]')].map((row) => row.innerText),
          matchText: match.innerText,
          marks: [...match.querySelectorAll('[data-testid="log-row"] [class*="highlight"]')].map((m) =>
            (/highlightActive/.test(m.className) ? "active:" : "") + m.textContent),
        };`);
      return r && r.rows.length > 1 && /worker/.test(r.matchText) ? r : null;
    }, 10000);
    const lines = got.rows.map(lineOf);
    const expected = [];
    for (let n = Math.max(1, firstLine - 5); n <= Math.min(LINES, firstLine + 5); n++) expected.push(n);
    if (JSON.stringify(lines) !== JSON.stringify(expected)) throw new Error(`context lines ${JSON.stringify(lines)}, expected ${JSON.stringify(expected)}`);
    if (lineOf(got.matchText) !== firstLine || !got.matchText.includes(`w-${firstLine % 4}`)) throw new Error(`match section ${JSON.stringify(got.matchText)}`);
    // The match's row is drawn as the active match.
    if (!got.marks.some((m) => m.toLowerCase() === "active:needle")) throw new Error(`no active highlight in the match's row: ${JSON.stringify(got.marks)}`);
    if (!(await dialog.getText()).startsWith("Context")) throw new Error(`dialog title: ${JSON.stringify((await dialog.getText()).slice(0, 40))}`);
  });
  await screenshot(driver, work, "page-search-context");
  await attempt(check, "Escape closes the context dialog; the search stays", async () => {
    await pressKeys(driver, Key.ESCAPE);
    await waitGone(driver, DIALOG, 5000);
    await waitCounter(driver, `1 / ${NEEDLES}`, 5000);
  });
  // The details panel stays open beside the results; a dialog opened then must stand above it.
  await attempt(check, "Show context with the details panel open: the dialog stands above the panel, its close button too", async () => {
    const item = await findShown(driver, By.css('[data-testid="search-results"] [data-index="0"] [data-testid="log-row"]'));
    await item.click();
    await findShown(driver, DETAILS, 5000);
    try {
      // The row's button lies under the panel at this width: it is pressed from the page.
      const button = await item.findElement(byTitle("Show context"));
      await driver.executeScript("arguments[0].click()", button);
      await findShown(driver, DIALOG);
      const hits = await waitFor("the dialog laid out", () =>
        driver.executeScript(`
          const dialog = document.querySelector('[role="dialog"]');
          const close = dialog && dialog.querySelector('[aria-label="Close"]');
          if (!close) return null;
          const box = dialog.getBoundingClientRect();
          const c = close.getBoundingClientRect();
          const at = (x, y) => document.elementFromPoint(x, y);
          const owner = (el) => !el ? "nothing" : dialog.contains(el) ? "dialog" : el.closest('aside') ? "panel" : el.tagName;
          return {
            corner: owner(at(box.right - 2, box.top + 2)),
            closeButton: close.contains(at(c.left + c.width / 2, c.top + c.height / 2)),
            panelOpen: document.querySelector('aside[aria-label="Log Details"]') !== null,
          };`), 5000);
      if (hits.corner !== "dialog" || !hits.closeButton || !hits.panelOpen) throw new Error(JSON.stringify(hits));
      await click(driver, byLabel("Close"));
      await waitGone(driver, DIALOG, 5000);
    } finally {
      // Escape goes to the dialog while one is open, then to the panel.
      for (const open of [DIALOG, DETAILS]) {
        if ((await driver.findElements(open)).length === 0) continue;
        await pressKeys(driver, Key.ESCAPE);
        await waitGone(driver, open, 5000);
      }
    }
  });

  // Each tab keeps its own query; switching runs it again.
  let home = -1;
  let other = -1;
  await attempt(check, "a new tab starts with an empty query and no search", async () => {
    const before = await tabs(driver);
    home = before.findIndex((t) => t.selected);
    await click(driver, byTitle("New tab"));
    await waitFor("the new tab selected", async () => {
      const now = await tabs(driver);
      return now.length === before.length + 1 && now[now.length - 1].selected;
    }, 5000);
    other = before.length;
    await waitFor("an empty field", async () => (await editorText(driver)) === "", 5000);
    await waitNoCounter(driver);
  });
  await attempt(check, `the new tab's own search: level=error, "1 / ${ERRORS}"`, async () => {
    await typeQuery(driver, "level=error");
    await pressKeys(driver, Key.ESCAPE);
    await waitCounter(driver, `1 / ${ERRORS}`);
    const rows = await waitFor("error rows", async () => {
      const r = await resultRows(driver);
      return r && r.length > 0 && r[0].text !== null ? r : null;
    }, 10000);
    const wrong = rows.filter((r) => r.text !== null && lineOf(r.text) % 5 !== 0);
    if (wrong.length) throw new Error(`not error lines: ${JSON.stringify(wrong.map((r) => r.text))}`);
  });
  await attempt(check, "back on the first tab: its query and its search", async () => {
    await clickTab(driver, home);
    await waitFor('the field holds "needle"', async () => (await editorText(driver)) === "needle", 5000);
    await waitCounter(driver, `1 / ${NEEDLES}`);
    const rows = await waitFor("needle rows", async () => {
      const r = await resultRows(driver);
      return r && r.length > 0 && r[0].text !== null ? r : null;
    }, 10000);
    if (rows.some((r) => r.text !== null && !r.text.includes("needle"))) throw new Error("rows of the other search");
  });
  await attempt(check, "and the second tab's again", async () => {
    await clickTab(driver, other);
    await waitFor('the field holds "level=error"', async () => (await editorText(driver)) === "level=error", 5000);
    await waitCounter(driver, `1 / ${ERRORS}`);
  });
  await attempt(check, "a tab whose stored query does not parse shows its error and not the other tab's results", async () => {
    await focusEditor(driver);
    await pressKeys(driver, Key.END, " b");
    await waitFor("the error box", () => errorBoxText(driver), 5000);
    await clickTab(driver, home);
    await waitCounter(driver, `1 / ${NEEDLES}`);
    await clickTab(driver, other);
    await waitFor('the field holds "level=error b"', async () => (await editorText(driver)) === "level=error b", 5000);
    const text = await waitFor("the error box", () => errorBoxText(driver), 5000);
    if (text !== 'Unexpected token "b"') throw new Error(`error box ${JSON.stringify(text)}`);
    await waitNoCounter(driver);
    await waitFor("no result list", async () => (await resultRows(driver)) === null, 5000);
  });
  await attempt(check, "closing the second tab goes back to the first tab's search", async () => {
    const close = await (await driver.findElements(byRole("tab")))[other].findElement(byTitle("Close tab"));
    await close.click();
    await waitFor("one tab less, the first selected", async () => {
      const now = await tabs(driver);
      return now.length === other && now[home].selected;
    }, 5000);
    await waitFor('the field holds "needle"', async () => (await editorText(driver)) === "needle", 5000);
    await waitCounter(driver, `1 / ${NEEDLES}`);
  });

  // A field pinned as a column: the header names it and each row shows its value.
  await attempt(check, "Columns: pinning worker adds its header and the rows' values", async () => {
    await clearQuery(driver);
    await waitNoCounter(driver);
    await findShown(driver, By.css('[data-testid="table-body"]'), 10000);
    const headerBefore = await driver.executeScript(`
      return [...document.querySelectorAll('[data-testid="column-header"] > span')].map((s) => s.textContent);`);
    console.log(`  columns before pinning: ${JSON.stringify(headerBefore)}`);
    await click(driver, byLabel("Columns"));
    const dropdown = await findShown(driver, By.css('[data-testid="columns-dropdown"]'));
    const box = await waitFor("worker in the list", () => pickerBox(driver, "worker"), 10000).catch(async (e) => {
      throw new Error(`${e.message}; dropdown: ${JSON.stringify(await driver.executeScript("return arguments[0].innerHTML", dropdown))}`);
    });
    if ((await box.getAttribute("aria-checked")) === "true") throw new Error("worker was pinned already");
    await box.click();
    await waitFor("the box checked", async () => (await box.getAttribute("aria-checked")) === "true", 5000);
    await waitFor("the worker header", () => driver.executeScript(`
      return [...document.querySelectorAll('[data-testid="column-header"] > span')].some((s) => s.textContent === 'worker');`), 5000);
    const cells = await waitFor("worker values in the rows", async () => {
      const r = await driver.executeScript(`
        // Pinned cells follow the message, in the header's order, each with its text as tooltip.
        const names = [...document.querySelectorAll('[data-testid="column-header"] > span')].map((s) => s.textContent);
        const at = names.slice(names.indexOf('Message') + 1).indexOf('worker');
        return [...document.querySelectorAll('[data-testid="table-body"] [data-testid="log-row"]')].map((row) => {
          const cell = row.querySelectorAll(':scope > span[title]')[at];
          return { text: row.innerText, cell: cell ? cell.textContent : null };
        });`);
      return r.length > 0 && r.every((x) => x.cell && x.cell.startsWith("w-")) ? r : null;
    }, 10000);
    const wrong = cells.filter((c) => c.cell !== `w-${lineOf(c.text) % 4}`);
    if (wrong.length) throw new Error(`cells that do not match their lines: ${JSON.stringify(wrong.slice(0, 3))}`);
  });
  await screenshot(driver, work, "page-search-columns");
  await attempt(check, "Columns: unpinning removes the column", async () => {
    await (await waitFor("worker in the list", () => pickerBox(driver, "worker"), 5000)).click();
    await waitFor("no worker header", () => driver.executeScript(`
      return ![...document.querySelectorAll('[data-testid="column-header"] > span')].some((s) => s.textContent === 'worker');`), 5000);
    await click(driver, byLabel("Columns"));
    await waitGone(driver, By.css('[data-testid="columns-dropdown"]'), 5000);
  });

  await attempt(check, "the sources are removed through their rows", () => removeAllSources(driver));
}
