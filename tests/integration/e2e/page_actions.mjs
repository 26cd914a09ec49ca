// What the page scenarios do in the Trawlex window: open sources through its controls, read the
// sources panel and the table.
import { existsSync, writeFileSync } from "node:fs";
import { By } from "selenium-webdriver";
import { byLabel, byRole, byTestId, byText, byTitle, click, findShown, waitFor } from "./ui.mjs";

export const ROW = byTestId("log-row");
export const SOURCE_ROW = By.css('[data-testid^="source-row-"]');
export const DETAILS = By.css('aside[aria-label="Log Details"]');

/** True while the table is empty and the empty state's buttons are offered. */
export async function emptyStateShown(driver) {
  const found = await driver.findElements(byTestId("empty-state"));
  return found.length > 0 && (await found[0].isDisplayed());
}

/**
 * Picks one of the add-source entries: from the empty state when it is shown, otherwise from the
 * sources panel's add menu. `empty` and `menu` are the two places' labels.
 */
export async function chooseAddSource(driver, empty, menu) {
  if (await emptyStateShown(driver)) {
    await click(driver, byText(empty, "button"));
    return;
  }
  await click(driver, byTitle("Add source"));
  const list = await findShown(driver, byRole("menu"));
  const item = await list.findElement(byText(menu));
  await item.click();
}

/** Opens `path` through the "Open file" button, answering the file chooser with it. */
export async function openFile(ctx, path) {
  writeFileSync(ctx.answers, `${path}\n`);
  await chooseAddSource(ctx.driver, "Open file", "Open File");
  // The app deletes the answer file once the chooser has asked for it.
  await waitFor("the file chooser was answered", () => !existsSync(ctx.answers), 10000);
}

/** The sources panel's rows: name, second line (format), status text and visibility. */
export async function sourceRows(driver) {
  return driver.executeScript(`
    return [...document.querySelectorAll('[data-testid^="source-row-"]')].map((li) => {
      const texts = li.querySelector('.flex-col');
      const spans = texts ? [...texts.querySelectorAll('span')].map((s) => s.textContent) : [];
      // The checkbox is a span too, with a role.
      const status = [...li.children].find((c) => c.tagName === 'SPAN' && !c.hasAttribute('role'));
      const nameSpan = texts ? texts.querySelector('span') : null;
      return { id: li.dataset.testid.slice('source-row-'.length), name: spans[0] ?? '', format: spans[1] ?? '',
               nameWidth: nameSpan ? nameSpan.getBoundingClientRect().width : 0,
               status: status ? status.textContent : '', text: li.textContent };
    });`);
}

export async function sourceRowNamed(driver, name, deadlineMs = 10000) {
  return waitFor(`source row "${name}"`, async () => (await sourceRows(driver)).find((r) => r.name === name), deadlineMs);
}

/** Hovers a source row (its action buttons show on hover) and clicks the button titled `title`. */
export async function clickSourceAction(driver, sourceId, title) {
  const row = await findShown(driver, byTestId(`source-row-${sourceId}`));
  const away = await findShown(driver, byTestId("toolbar"));
  const button = await waitFor(`"${title}" on the source row`, async () => {
    // Coming from outside the row, so the pointer really enters it even if it rests on it already.
    await driver.actions().move({ origin: away }).pause(50).move({ origin: row }).perform();
    for (const b of await row.findElements(byTitle(title))) if (await b.isDisplayed()) return b;
    return null;
  }, 5000, 200);
  await button.click();
}

/** Removes every source through its row's remove button; the table goes back to the empty state. */
export async function removeAllSources(driver) {
  for (;;) {
    const rows = await sourceRows(driver);
    if (rows.length === 0) break;
    await clickSourceAction(driver, rows[0].id, "Remove source");
    await waitFor("the source row goes", async () => !(await sourceRows(driver)).some((r) => r.id === rows[0].id), 10000);
  }
  await waitFor("the empty state is back", () => emptyStateShown(driver), 10000);
}

/** The rows drawn inside the table's viewport, in index order, with the scroll position. */
export async function visibleRows(driver) {
  return driver.executeScript(`
    const body = document.querySelector('[data-testid="table-body"]');
    if (!body) return null;
    const box = body.getBoundingClientRect();
    const rows = [];
    for (const item of body.querySelectorAll('[data-index]')) {
      const r = item.getBoundingClientRect();
      if (r.bottom <= box.top + 1 || r.top >= box.bottom - 1) continue;
      const row = item.querySelector('[data-testid="log-row"]');
      rows.push({ index: Number(item.dataset.index), text: row ? row.innerText : null, top: r.top, height: r.height });
    }
    rows.sort((a, b) => a.index - b.index);
    return { rows, scrollTop: body.scrollTop, scrollHeight: body.scrollHeight, clientHeight: body.clientHeight };`);
}

/** The rows in view once every one of them has its text, or null while some are still fetched. */
export async function fetchedRowsInView(driver) {
  const v = await visibleRows(driver);
  if (!v || v.rows.length === 0 || v.rows.some((r) => r.text === null || r.text.trim() === "")) return null;
  return v;
}

/** The line numbers of rows in view; throws unless they are consecutive with row index i holding line i + 1. */
export function consecutiveLines(v, lineNumber) {
  const numbers = v.rows.map((r) => lineNumber(r.text));
  if (numbers.some(Number.isNaN)) throw new Error(`unexpected rows ${JSON.stringify(v.rows.map((r) => r.text))}`);
  for (let i = 1; i < numbers.length; i++) {
    if (numbers[i] !== numbers[i - 1] + 1) throw new Error(`rows not consecutive: ${numbers.join(",")}`);
  }
  if (v.rows.some((r, i) => r.index + 1 !== numbers[i])) throw new Error(`rows at the wrong index: ${JSON.stringify(v.rows.map((r) => [r.index, numbers[r.index]]))}`);
  return numbers;
}

/** Moves the table as a drag of its scrollbar would: only the scroll position changes. */
export async function scrollTable(driver, fraction) {
  await driver.executeScript(`
    const body = document.querySelector('[data-testid="table-body"]');
    body.scrollTop = (body.scrollHeight - body.clientHeight) * arguments[0];`, fraction);
}

/** Texts of all rendered rows (not only those in view), in index order. */
export async function renderedRowTexts(driver) {
  return driver.executeScript(`
    return [...document.querySelectorAll('[data-testid="table-body"] [data-index]')]
      .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index))
      .map((item) => { const row = item.querySelector('[data-testid="log-row"]'); return row ? row.innerText : null; });`);
}

/** Waits until the table shows exactly `count` rows, all fetched. */
export async function waitForRows(driver, count, deadlineMs = 10000) {
  let texts = null;
  return waitFor(`${count} rows in the table`, async () => {
    texts = await renderedRowTexts(driver);
    return texts.length === count && texts.every((t) => t !== null) ? texts : null;
  }, deadlineMs).catch((e) => {
    throw new Error(`${e.message}; rows: ${JSON.stringify(texts)}`);
  });
}

export const tailButton = (driver) => findShown(driver, byText("Tail", "button"));

export async function following(driver) {
  return (await (await tailButton(driver)).getAttribute("aria-pressed")) === "true";
}

/** Turns follow mode off if it is on, and waits until the toolbar shows it off. */
export async function turnTailOff(driver) {
  if (await following(driver)) await (await tailButton(driver)).click();
  await waitFor("Tail off", async () => !(await following(driver)), 3000);
}

export async function setTheme(driver, theme) {
  // Written as the theme store writes it, and applied the way the store applies it.
  await driver.executeScript(
    `localStorage.setItem("trawlex-theme", JSON.stringify({ state: { theme: arguments[0] }, version: 0 }));
     document.documentElement.setAttribute("data-theme", arguments[0]);`,
    theme,
  );
}

// The panel slides in: a click while it moves can land beside its close button.
export async function closeDetails(driver) {
  await waitFor("the details panel at rest", () =>
    driver.executeScript(`const p = document.querySelector('aside[aria-label="Log Details"]');
      return p !== null && p.getAnimations({ subtree: true }).length === 0;`), 3000);
  await click(driver, byLabel("Close details"));
}
