// Helpers for driving the page as a user would: locators by text, title and label, waits with a
// deadline, and screenshots.
import { By } from "selenium-webdriver";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { takeScreenshot } from "./webdriver.mjs";

// An XPath string literal for any text (XPath 1 has no escape for quotes).
function xpathLiteral(text) {
  if (!text.includes('"')) return `"${text}"`;
  if (!text.includes("'")) return `'${text}'`;
  return `concat(${text.split('"').map((part) => `"${part}"`).join(`, '"', `)})`;
}

export const byText = (text, tag = "*") => By.xpath(`//${tag}[normalize-space(.)=${xpathLiteral(text)}]`);
export const byTextContaining = (text, tag = "*") =>
  By.xpath(`//${tag}[contains(normalize-space(.), ${xpathLiteral(text)})]`);
export const byTitle = (title) => By.css(`[title=${JSON.stringify(title)}]`);
export const byLabel = (label) => By.css(`[aria-label=${JSON.stringify(label)}]`);
export const byRole = (role) => By.css(`[role=${JSON.stringify(role)}]`);
export const byTestId = (id) => By.css(`[data-testid=${JSON.stringify(id)}]`);
// A text field found by its <label> text.
export const byFieldLabel = (label) =>
  By.xpath(`//input[@id = //label[starts-with(normalize-space(.), ${xpathLiteral(label)})]/@for]`);

export const DIALOG = By.css('[role="dialog"]');

/** Polls `probe` until it returns a truthy value or the deadline passes; throws with `what` then. */
export async function waitFor(what, probe, deadlineMs = 10000, intervalMs = 100) {
  const end = Date.now() + deadlineMs;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = String(e);
    }
    if (Date.now() >= end) throw new Error(`timed out after ${deadlineMs} ms: ${what} (last: ${JSON.stringify(last)})`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}

/** The first displayed element the locator finds, waiting for it. */
export async function findShown(driver, locator, deadlineMs = 10000) {
  return waitFor(`${locator} shown`, async () => {
    for (const el of await driver.findElements(locator)) {
      if (await el.isDisplayed()) return el;
    }
    return null;
  }, deadlineMs);
}

export async function click(driver, locator, deadlineMs = 10000) {
  const el = await findShown(driver, locator, deadlineMs);
  await el.click();
  return el;
}

/** Waits until nothing the locator finds is displayed. */
export async function waitGone(driver, locator, deadlineMs = 10000) {
  return waitFor(`${locator} gone`, async () => {
    for (const el of await driver.findElements(locator)) {
      if (await el.isDisplayed().catch(() => false)) return false;
    }
    return true;
  }, deadlineMs);
}

export async function screenshot(driver, dir, name) {
  const path = join(dir, `${name}.png`);
  // What the page changed last is on screen only after the next frames are painted.
  await driver.executeAsyncScript("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));").catch(() => {});
  writeFileSync(path, Buffer.from(await takeScreenshot(driver), "base64"));
  console.log(`screenshot: ${path}`);
  return path;
}

/** Runs `probe` as a check: records failure (with the error) instead of throwing. */
export async function attempt(check, name, probe) {
  try {
    const detail = await probe();
    check(name, true);
    return detail ?? true;
  } catch (e) {
    check(name, false, String(e && e.message ? e.message : e));
    return null;
  }
}
