// Drives the real app through WebKitWebDriver: node app.mjs <trawlex> <artefact dir> <log file>.
import {
  createChecks, endSession, inPage, policyViolations, recordPolicyViolations, startSession,
  takeScreenshot,
} from "./webdriver.mjs";
import { writeFileSync } from "node:fs";
import { join } from "node:path";

const [app, outDir, logFile] = process.argv.slice(2);
const { check, failures } = createChecks();

let driver;
let driverProcess;
try {
  ({ driver, driverProcess } = await startSession(app, "trawlex"));

  // Every policy violation from here on is recorded.
  await recordPolicyViolations(driver);

  const page = await driver.executeScript(`return {
    href: location.href, hasShell: typeof window.__TRAWLEX_SHELL__ === "object",
    inner: [window.innerWidth, window.innerHeight] }`);
  check("page loads from trawlex://localhost", page.href === "trawlex://localhost/index.html", page.href);
  check("bridge injected", page.hasShell, page);
  check("window opens at 1440x900", page.inner[0] === 1440 && page.inner[1] === 900, page.inner);

  // The back end answers from a fresh start: nothing restored.
  const total = await inPage(driver, `return await shell.invoke("get_total_count", {});`);
  check("get_total_count answers 0", total.ok && total.v === 0, total);
  const none = await inPage(driver, `return await shell.invoke("list_sources", {});`);
  check("list_sources answers []", none.ok && Array.isArray(none.v) && none.v.length === 0, none);

  // A file source: its channel announces the format, the count and then "active".
  const opened = await inPage(driver, `
    const channel = new shell.Channel();
    const seen = [];
    let active;
    const becameActive = new Promise((r) => { active = r; });
    channel.onmessage = (m) => {
      seen.push(m);
      if (m.type === "sourceStatus" && m.status === "active") active();
    };
    const id = await shell.invoke("open_file_source", { path: args.path, onMessage: channel });
    await Promise.race([becameActive, new Promise((r) => setTimeout(r, 10000))]);
    return { id, seen };`, { path: logFile });
  const seen = opened.ok ? opened.v.seen : [];
  const firstOf = (type) => seen.findIndex((m) => m.type === type);
  const activeAt = seen.findIndex((m) => m.type === "sourceStatus" && m.status === "active");
  const counts = seen.filter((m, i) => m.type === "totalCount" && i < activeAt);
  check("open_file_source answers a source id", opened.ok && /^[0-9a-f-]{36}$/.test(opened.v.id), opened);
  check("channel: formatDetected, totalCount, then sourceStatus active",
        firstOf("formatDetected") >= 0 && firstOf("formatDetected") < firstOf("totalCount") &&
        firstOf("totalCount") < activeAt && counts.length > 0 && counts[counts.length - 1].total === 5,
        seen);

  const rows = await inPage(driver, `return await shell.invoke("get_display_window", { fromIndex: 0, limit: 100 });`);
  const words = ["service started", "config loaded", "disk almost full", "request failed", "service stopped"];
  check("get_display_window returns the file's rows in order",
        rows.ok && rows.v.length === 5 &&
        rows.v.every((r, i) => r.message.includes(words[i]) && r.sourceId === opened.v.id),
        rows);

  const listed = await inPage(driver, `return await shell.invoke("list_sources", {});`);
  check("list_sources lists the file", listed.ok && listed.v.length === 1 && listed.v[0].id === opened.v.id &&
        listed.v[0].entryCount === 5, listed);

  // What the window is not granted, or what lies outside the opener's scope, is refused.
  const exit = await inPage(driver, `return await shell.invoke("plugin:process|exit", { code: 0 });`);
  check("plugin:process|exit is refused", !exit.ok && exit.e.includes("plugin:process|exit"), exit);
  const fileUrl = await inPage(driver, `return await shell.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" });`);
  check("plugin:opener|open_url refuses a file: URL",
        !fileUrl.ok && fileUrl.e === "not allowed to open url `file:///etc/passwd`", fileUrl);

  // The window keeps its minimum size.
  await driver.manage().window().setRect({ width: 400, height: 300 });
  const shrunk = await driver.executeScript("return [window.innerWidth, window.innerHeight]");
  check("window refuses to shrink below 960x600", shrunk[0] === 960 && shrunk[1] === 600, shrunk);

  const violations = await policyViolations(driver);
  check("no securitypolicyviolation", Array.isArray(violations) && violations.length === 0, violations);

  const png = await takeScreenshot(driver);
  writeFileSync(join(outDir, "app-e2e.png"), Buffer.from(png, "base64"));
  console.log(`screenshot: ${join(outDir, "app-e2e.png")}`);
} catch (e) {
  check("run", false, String(e && e.stack ? e.stack : e));
} finally {
  await endSession(app, driver, driverProcess, check);
}
process.exit(failures.length ? 1 : 0);
