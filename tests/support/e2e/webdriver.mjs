// What the end-to-end tests share: a check list, a WebDriver session on a window started by
// WebKitWebDriver, and scripts run in the page.
import { Builder } from "selenium-webdriver";
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { readdirSync, readFileSync, readlinkSync } from "node:fs";

export function createChecks() {
  const failures = [];
  function check(name, ok, detail) {
    console.log(`${ok ? "ok  " : "FAIL"} ${name}${ok ? "" : `: ${JSON.stringify(detail)}`}`);
    if (!ok) failures.push(name);
  }
  return { check, failures };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

// Whether the driver answers on `url` within the deadline; false as soon as it has exited, which
// it does when the port was taken in the meantime (then the answer would not be its own).
async function driverListens(url, driverProcess, deadlineMs) {
  const end = Date.now() + deadlineMs;
  const exited = () => driverProcess.exitCode !== null || driverProcess.signalCode !== null;
  while (Date.now() < end && !exited()) {
    try {
      const res = await fetch(`${url}/status`);
      if (res.ok) return !exited();
    } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  return false;
}

// The driver on a free port. The port is free when asked for but bound only by the driver, so
// another process (another test run's driver, a connection's local port) may take it first; the
// driver then exits and a new port is tried.
async function startDriver(env, args = []) {
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await freePort();
    const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, ...args], {
      stdio: ["ignore", "inherit", "inherit"],
      env,
    });
    const url = `http://127.0.0.1:${port}`;
    if (await driverListens(url, driverProcess, 10000)) return { driverProcess, url };
    driverProcess.kill();
  }
  throw new Error("WebKitWebDriver did not start");
}

// Polls `condition` (sync or async) every 100 ms until it holds or the deadline passes; its last
// answer.
export async function waitUntil(condition, deadlineMs) {
  const end = Date.now() + deadlineMs;
  while (Date.now() < end) {
    if (await condition()) return true;
    await new Promise((r) => setTimeout(r, 100));
  }
  return condition();
}

// Records every content-security policy violation of the page from now on.
export function recordPolicyViolations(driver) {
  return driver.executeScript(`
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => {
      window.__violations.push(e.violatedDirective + " " + e.blockedURI);
    });`);
}

// The violations recorded since recordPolicyViolations.
export function policyViolations(driver) {
  return driver.executeScript("return window.__violations");
}

// Starts the driver and, through it, `app --automation`; resolves once the page has loaded.
// The session's browser name must be the one the app gives its automation session. The app
// inherits the driver's environment: this process's, or `env` when given.
// The window as a PNG (base64). WebKit answers a screenshot after its next paint; drawn without
// compositing it paints only when something changes, so an idle page would never answer. A
// one-pixel dot flickering at an alpha of 1/255 while the screenshot is taken gives it paints
// that no eye or check can see; it goes as soon as the screenshot is there.
export async function takeScreenshot(driver) {
  await driver.executeScript(`
    const dot = document.createElement("div");
    dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
    document.documentElement.appendChild(dot);
    let n = 0;
    const id = setInterval(() => {
      dot.style.background = n++ % 2 ? "rgba(0,0,0,0)" : "rgba(0,0,0,0.004)";
      if (n > 200) stop();
    }, 50);
    const stop = () => { clearInterval(id); dot.remove(); };
    (window.__screenshotNudges ||= []).push(stop);`).catch(() => {});
  try {
    return await driver.takeScreenshot();
  } finally {
    await driver.executeScript("for (const stop of window.__screenshotNudges || []) stop(); window.__screenshotNudges = [];")
      .catch(() => {});
  }
}

export async function startSession(app, browserName, env = process.env) {
  const { driverProcess, url } = await startDriver(env);
  try {
    const driver = await new Builder()
      .usingServer(url)
      .withCapabilities({ browserName, "webkitgtk:browserOptions": { binary: app, args: ["--automation"] } })
      .build();
    await driver.manage().setTimeouts({ script: 20000, pageLoad: 20000 });
    await driver.wait(async () => (await driver.executeScript("return document.readyState")) === "complete", 10000);
    return { driver, driverProcess };
  } catch (e) {
    driverProcess.kill();
    throw e;
  }
}

// Runs `body` in the page as an async script; it gets `shell` and `args` and must return a value.
export function inPage(driver, body, args = {}) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = arguments[0];
    const shell = window.__TRAWLEX_SHELL__;
    (async () => { ${body} })().then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));
  `, args);
}

// Closes the window, checks that this ended the app, and stops the driver.
export async function endSession(app, driver, driverProcess, check) {
  if (driver) {
    const running = appProcesses(app).length > 0;
    await driver.quit().catch(() => {});
    const gone = await waitUntil(() => appProcesses(app).length === 0, 10000);
    check("the app exits when its window is closed", running && gone, { running, left: appProcesses(app) });
  }
  if (driverProcess) driverProcess.kill();
}

// Processes of `app` started for automation (by the driver, so their ids are not known here).
export function appProcesses(app) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const argv = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
      if (argv[0] === app && argv.includes("--automation")) found.push(pid);
    } catch {}
  }
  return found;
}

// The app that WebKitWebDriver `driverPid` started: its child running the executable `appReal`
// (a real path), or null while there is none.
export function driverChildApp(driverPid, appReal) {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      if (Number(status.match(/^PPid:\s+(\d+)/m)?.[1]) === driverPid && readlinkSync(`/proc/${pid}/exe`) === appReal)
        return Number(pid);
    } catch {}
  }
  return null;
}

// A process's resident memory now and at its peak, in bytes, and the CPUs it may run on.
export function processMemory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const bytes = (key) => Number(status.match(new RegExp(`^${key}:\\s+(\\d+) kB`, "m"))?.[1] ?? NaN) * 1024;
  return { rss: bytes("VmRSS"), peak: bytes("VmHWM"), cpus: status.match(/^Cpus_allowed_list:\s+(\S+)/m)?.[1] };
}

// The web processes WebKit started for the app `pid` (its children named WebKitWebProcess).
export function webProcesses(pid) {
  const found = [];
  for (const child of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${child}/stat`, "utf8");
      // The name is in parentheses and may hold spaces; the parent's id is the second field after it.
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const parent = stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1];
      if (parent === String(pid) && name.startsWith("WebKitWebProces")) found.push(child);
    } catch {}
  }
  return found;
}

// A session on an app started here rather than by the driver: WebKit ends an automation session
// when the page's web process dies, and only an app that outlives its session can be attached to
// again. The app runs `app --automation` with WebKit's remote inspector on a free local port; the
// driver attaches to it there. `attach()` starts a new session on the same app (closing the one
// before, if any); `output()` is what the app wrote so far, its log included (passed on as well);
// `stop()` ends the session, the driver and the app.
export async function startAttachedApp(app, browserName, env = process.env) {
  const target = `127.0.0.1:${await freePort()}`;
  const appProcess = spawn(app, ["--automation"], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...env, WEBKIT_INSPECTOR_SERVER: target },
  });
  let written = "";
  appProcess.stdout.on("data", (chunk) => {
    written += chunk;
    process.stdout.write(chunk);
  });
  appProcess.stderr.on("data", (chunk) => {
    written += chunk;
    process.stderr.write(chunk);
  });
  let driverProcess = null;
  let url;
  const handle = { driver: null, appProcess, driverProcess, output: () => written };
  // One try: the app may not listen yet, or have no page to drive.
  handle.attach = async () => {
    if (handle.driver) await handle.driver.quit().catch(() => {});
    handle.driver = null;
    const driver = await new Builder().usingServer(url).withCapabilities({ browserName }).build();
    await driver.manage().setTimeouts({ script: 20000, pageLoad: 20000 });
    handle.driver = driver;
    return driver;
  };
  // Bounded throughout: a session or an app left hanging by a dead page must not hang the test.
  const within = (promise, ms) => Promise.race([promise, new Promise((r) => setTimeout(r, ms).unref())]);
  handle.stop = async () => {
    if (handle.driver) await within(handle.driver.quit().catch(() => {}), 5000);
    handle.driver = null;
    if (driverProcess) driverProcess.kill();
    if (appProcess.exitCode === null && appProcess.signalCode === null) {
      const exited = new Promise((r) => appProcess.once("exit", r));
      appProcess.kill();
      await within(exited, 5000);
      if (appProcess.exitCode === null && appProcess.signalCode === null) {
        appProcess.kill("SIGKILL");
        await exited;
      }
    }
  };
  try {
    ({ driverProcess, url } = await startDriver(env, [`--target=${target}`]));
    handle.driverProcess = driverProcess;
    return handle;
  } catch (e) {
    await handle.stop();
    throw e;
  }
}

// Kills the web processes of an app from startAttachedApp with SIGKILL, then attaches to it again
// until `answers(driver)` gives a truthy value. Resolves to { newProcess, answer, seconds } with the
// seconds from the kill to that answer; throws at the deadline.
export async function killWebProcess(handle, answers, deadlineMs = 30000) {
  const before = webProcesses(handle.appProcess.pid);
  if (before.length === 0) throw new Error("the app has no web process");
  for (const pid of before) process.kill(Number(pid), "SIGKILL");
  const killedAt = Date.now();
  const end = killedAt + deadlineMs;
  let last;
  // The session of the dead page is tried once; any failure attaches anew.
  let driver = handle.driver;
  for (;;) {
    try {
      if (!driver) driver = await handle.attach();
      last = await answers(driver);
      if (last) {
        const seconds = (Date.now() - killedAt) / 1000;
        const newProcess = webProcesses(handle.appProcess.pid).some((pid) => !before.includes(pid));
        return { newProcess, answer: last, seconds };
      }
    } catch (e) {
      last = String(e);
      driver = null;
    }
    if (Date.now() >= end) throw new Error(`timed out after ${deadlineMs} ms: no answering page after the kill (last: ${last})`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
