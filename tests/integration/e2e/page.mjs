// Drives the page of the real app as a user would, through WebKitWebDriver:
// node page.mjs <trawlex> <work dir> <home> <fixtures dir>. The file chooser is answered from the
// file named by TRAWLEX_TEST_DIALOG_ANSWERS. The update manifest and the issue tracker are local
// stand-ins started here (page_servers.mjs); the app learns their ports from this environment.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { Key } from "selenium-webdriver";
import { appProcesses, createChecks, startSession } from "./webdriver.mjs";
import { attempt, byRole, findShown, screenshot, waitFor } from "./ui.mjs";
import { fileScenarios } from "./page_files.mjs";
import { sourceScenarios } from "./page_sources.mjs";
import { streamScenarios } from "./page_streams.mjs";
import { liveCountScenario } from "./page_livecounts.mjs";
import { bigFileScenario } from "./page_bigfile.mjs";
import { hugeRowsScenario } from "./page_hugerows.mjs";
import { longRowScenario } from "./page_longrow.mjs";
import { checkTabsBack, makeTabs } from "./page_tabs.mjs";
import { searchScenarios } from "./page_search.mjs";
import { longViewScenario } from "./page_longview.mjs";
import { checkSidebarWidth, filterScenarios, widenSidebar } from "./page_filters.mjs";
import { feedbackScenarios, settingsScenarios, TRACKER_ERROR, updateScenarios } from "./page_dialogs.mjs";
import { startManifestServer, startTrackerServer } from "./page_servers.mjs";
import { reloadScenario } from "./page_reload.mjs";

const [app, work, home, data] = process.argv.slice(2);
const answers = process.env.TRAWLEX_TEST_DIALOG_ANSWERS;
const { check, failures } = createChecks();
// PAGE_E2E_ONLY=filters,dialogs runs only the scenarios whose names start with one of these words.
const only = (process.env.PAGE_E2E_ONLY ?? "").split(",").map((w) => w.trim()).filter(Boolean);
const wanted = (name) => !only.length || only.some((w) => name.startsWith(w));


// The app inherits the driver's environment, which is this runner's.
function appEnvironment(pid) {
  try {
    return Object.fromEntries(
      readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").filter(Boolean).map((kv) => [kv.slice(0, kv.indexOf("=")), kv.slice(kv.indexOf("=") + 1)]),
    );
  } catch {
    return {};
  }
}

async function open() {
  const session = await startSession(app, "trawlex");
  const { driver } = session;
  // Failures the page logs ("Failed to …") are collected for the report.
  await driver.executeScript(`
    window.__errors = [];
    const original = console.error;
    console.error = (...a) => { window.__errors.push(a.map(String).join(" ")); original.apply(console, a); };
    window.addEventListener("error", (e) => window.__errors.push("uncaught: " + e.message));`);
  await findShown(driver, byRole("tablist"), 15000);
  return session;
}

async function close(session) {
  if (!session) return;
  const errors = await session.driver.executeScript("return window.__errors").catch(() => null);
  if (errors && errors.length) console.log(`page errors: ${JSON.stringify(errors)}`);
  await session.driver.quit().catch(() => {});
  const gone = await waitFor("the app exits", () => appProcesses(app).length === 0, 10000).catch(() => false);
  check("the app exits when the session ends", gone, appProcesses(app));
  session.driverProcess.kill();
}

// Runs a scenario; a crash in one is a failure and leaves no dialog open for the next.
async function scenario(name, session, body) {
  if (!wanted(name)) return;
  try {
    await body();
  } catch (e) {
    check(`${name} ran`, false, String(e && e.stack ? e.stack : e));
  }
  await session.driver.actions().sendKeys(Key.ESCAPE).perform().catch(() => {});
}

let session;
let expectedTabs = null;
let sidebarWidth = null;
let manifest = null;
let tracker = null;
try {
  // The stand-ins listen on free ports, so the app learns them from this runner's environment.
  manifest = await startManifestServer({ currentVersion: "0.0.1", version: "99.0.0" });
  tracker = await startTrackerServer({ apiKey: process.env.TRAWLEX_FEEDBACK_API_KEY, errorMessage: TRACKER_ERROR });
  process.env.TRAWLEX_TEST_UPDATE_ENDPOINT = manifest.endpoint;
  process.env.TRAWLEX_TEST_UPDATE_PUBKEY = manifest.publicKey;
  process.env.TRAWLEX_FEEDBACK_ENDPOINT = tracker.endpoint;
  session = await open();
  const ctx = { driver: session.driver, check, work, home, data, answers, teamId: process.env.TRAWLEX_FEEDBACK_TEAM_ID };
  const pids = appProcesses(app);
  const env = pids.length ? appEnvironment(pids[0]) : {};
  check("the app got the test's environment", env.TRAWLEX_TEST_DIALOG_ANSWERS === answers && env.HOME === home &&
        (env.PATH ?? "").split(":").includes(join(home, ".local", "bin")), { pids, answers: env.TRAWLEX_TEST_DIALOG_ANSWERS, home: env.HOME });
  check("the app knows the local update and feedback servers", env.TRAWLEX_TEST_UPDATE_ENDPOINT === manifest.endpoint &&
        env.TRAWLEX_FEEDBACK_ENDPOINT === tracker.endpoint, { update: env.TRAWLEX_TEST_UPDATE_ENDPOINT, feedback: env.TRAWLEX_FEEDBACK_ENDPOINT });

  await scenario("files", session, () => fileScenarios(ctx));
  await scenario("sources", session, () => sourceScenarios(ctx));
  await scenario("streams", session, () => streamScenarios(ctx));
  await scenario("live counts", session, () => liveCountScenario(ctx));
  await scenario("big file", session, () => bigFileScenario(ctx));
  await scenario("huge rows", session, () => hugeRowsScenario(ctx));
  await scenario("long row", session, () => longRowScenario(ctx));
  await scenario("search", session, () => searchScenarios(ctx));
  await scenario("long view", session, () => longViewScenario(ctx));
  await scenario("filters", session, () => filterScenarios(ctx));
  await scenario("tabs", session, async () => {
    expectedTabs = await makeTabs(ctx);
  });
  await scenario("filters: sidebar width", session, async () => {
    sidebarWidth = await widenSidebar(ctx);
  });
  await screenshot(session.driver, work, "page-tabs-before-restart");
  await close(session);
  session = null;

  // A new window on the same home.
  session = await open();
  const again = { ...ctx, driver: session.driver };
  await scenario("tabs after restart", session, () => checkTabsBack(again, expectedTabs));
  await screenshot(session.driver, work, "page-tabs-after-restart");
  await scenario("filters: sidebar width after restart", session, () => checkSidebarWidth(again, sidebarWidth));
  await scenario("dialogs: settings", session, () => settingsScenarios(again));
  await scenario("dialogs: update", session, () => updateScenarios(again, manifest));
  await scenario("dialogs: feedback", session, () => feedbackScenarios(again, tracker));
  await scenario("stored theme", session, async () => {
    await attempt(check, "a stored dark theme is applied on load", async () => {
      await session.driver.executeScript(
        `localStorage.setItem("trawlex-theme", JSON.stringify({ state: { theme: "dark" }, version: 0 })); location.reload();`);
      await waitFor("dark after the reload", async () =>
        (await session.driver.executeScript(`return document.readyState === "complete" && document.querySelector('[role="tablist"]') !== null && document.documentElement.dataset.theme`)) === "dark", 15000);
    });
    await screenshot(session.driver, work, "page-empty-state-dark");
  });
  await close(session);
  session = null;

  // Last, on an app of its own: the window after its web process dies.
  if (wanted("reload")) {
    await reloadScenario({ app, check, work, data, answers }).catch((e) => check("reload ran", false, String(e && e.stack ? e.stack : e)));
  }
} catch (e) {
  check("run", false, String(e && e.stack ? e.stack : e));
} finally {
  await close(session);
  await manifest?.close();
  await tracker?.close();
}
console.log(failures.length ? `${failures.length} failed: ${failures.join("; ")}` : "all passed");
process.exit(failures.length ? 1 : 0);
