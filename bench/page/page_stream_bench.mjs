// node page_stream_bench.mjs <trawlex> <work dir> <line_rate> <warm-up s> <window s> <stream s> <after s>
//   <runs> <scenario>...
// Live streams in the real window: each scenario KIND:NxR (KIND "command" or "docker") opens N
// sources that print R realistic lines a second each, through the page's dialogs, with the table
// following the tail. Each run starts the app afresh and measures the CPU (% of one core) of the
// app and of its web process over `window` seconds after `warm-up` seconds of streaming, once with
// the page attached and once with no page (the page navigated, once the sources are open, to an
// empty document of the app's own origin: the back end streams and indexes as before, and the
// shell drops the old page's channel messages instead of delivering them). With the page, the web
// process's RSS is read before the sources open, at the end of `stream` seconds of streaming and
// `after` seconds after the streams ended. With BARE=1 a third run has no page but the
// messages delivered (see openBare); with CALL_COSTS=1 the runs that have a page time the calls a
// following table makes. Prints a line per run, then the medians per scenario.
import { driverChildApp, inPage, processMemory, startSession, webProcesses } from "./webdriver.mjs";
import { DIALOG, byFieldLabel, byText, click, findShown, waitFor, waitGone } from "./ui.mjs";
import { chooseAddSource, following, tailButton } from "./page_actions.mjs";
import { Key } from "selenium-webdriver";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

const [app, work, lineRate, warmText, windowText, streamText, afterText, runsText, ...scenarios] =
  process.argv.slice(2);
const warmup = Number(warmText), window = Number(windowText), afterSeconds = Number(afterText);
const streamSeconds = Math.max(Number(streamText), warmup + window);
const runs = Number(runsText);
const callCosts = process.env.CALL_COSTS === "1";
const bareToo = process.env.BARE === "1";
const MIB = 2 ** 20;
const TICKS = 100;  // USER_HZ: /proc's CPU times count hundredths of a second
const appReal = realpathSync(app);
const home = join(work, "home");
const stopDir = join(work, "stop");
const env = {
  ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, "config"), XDG_DATA_HOME: join(home, "data"),
  XDG_CACHE_HOME: join(home, "cache"), XDG_RUNTIME_DIR: join(home, "runtime"),
};

const sleep = (seconds) => new Promise((r) => setTimeout(r, seconds * 1000));
const fixed = (x, digits = 1) => (Number.isFinite(x) ? x.toFixed(digits) : "-");
const mib = (bytes) => fixed(bytes / MIB, 0);
const median = (xs) => {
  const s = xs.filter(Number.isFinite).sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Seconds of CPU (user + system, all threads) a process has used; NaN once it is gone.
function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / TICKS;
  } catch {
    return NaN;
  }
}
// The main thread's alone: it serves the page's calls and delivers the channels' messages.
const mainThreadCpuSeconds = (pid) => cpuSeconds(`${pid}/task/${pid}`);
const webCpuSeconds = (appPid) => webProcesses(appPid).reduce((sum, pid) => sum + cpuSeconds(pid), 0);
const webRss = (appPid) => webProcesses(appPid).reduce((sum, pid) => sum + processMemory(pid).rss, 0);

function parseScenario(text) {
  const m = text.match(/^(command|docker):(\d+)x(\d+(?:\.\d+)?)$/);
  if (!m) throw new Error(`not a scenario (KIND:NxR, KIND command or docker): ${text}`);
  return { text, kind: m[1], count: Number(m[2]), rate: Number(m[3]) };
}

const docker = (...args) => execFileSync("docker", args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }).trim();

// Containers of this benchmark, left by an earlier run that did not end cleanly, go first.
function removeContainers() {
  const ids = docker("ps", "-aq", "--filter", "label=trawlex-stream-bench").split("\n").filter(Boolean);
  if (ids.length) docker("rm", "-f", ...ids);
}

function startContainers(s, runLabel) {
  const names = [];
  for (let i = 0; i < s.count; i++) {
    const name = `txbench-${runLabel}-${i}`;
    docker("run", "-d", "--label", "trawlex-stream-bench", "--name", name,
           "-v", `${dirname(realpathSync(lineRate))}:/bench:ro`, "-v", `${stopDir}:/stop:ro`,
           "busybox:latest", "/bench/line_rate", String(s.rate), "/stop/now", `c${i}`);
    names.push(name);
  }
  return names;
}

async function openCommand(driver, s, i) {
  await chooseAddSource(driver, "Run command", "Run Command");
  await findShown(driver, byText("Run Command"));
  await (await findShown(driver, byFieldLabel("Name"))).sendKeys(`gen-${i}`);
  await (await findShown(driver, byFieldLabel("Command"))).sendKeys(
    `exec ${realpathSync(lineRate)} ${s.rate} ${join(stopDir, "now")} s${i}`);
  await (await findShown(driver, byFieldLabel("Working Directory"))).sendKeys(work);
  await click(driver, byText("Run", "button"));
  await waitGone(driver, DIALOG, 10000);
}

async function openContainer(driver, name) {
  await chooseAddSource(driver, "Docker container", "Docker Container");
  await findShown(driver, byText("Attach to Container"));
  await click(driver, byText(name, "span"), 15000);
  await click(driver, byText("Attach", "button"));
  await waitGone(driver, DIALOG, 15000);
}

// The page re-renders while it streams, so an element found a moment ago may be gone: an opening
// that failed before the source was added is tried again from the start.
async function openWithRetries(driver, opened, open) {
  for (let attempt = 1; ; attempt++) {
    try {
      await open();
      return;
    } catch (e) {
      if (attempt === 3 || (await listed(driver)).length > opened) throw e;
      await driver.actions().sendKeys(Key.ESCAPE).perform().catch(() => {});
      await waitGone(driver, DIALOG, 5000).catch(() => {});
    }
  }
}

// The page goes: an empty document of the app's origin replaces it (the shell serves nothing
// there); the old page's channels go with it.
async function leavePage(driver) {
  await driver.executeScript(`setTimeout(() => location.replace("/stream-bench-no-page"), 0);`);
  await waitFor("the page gone", async () => (await driver.getCurrentUrl()).endsWith("/stream-bench-no-page"), 10000);
}

async function listed(driver) {
  const r = await inPage(driver, `return await shell.invoke("list_sources", {});`);
  if (!r.ok) throw new Error(`list_sources: ${r.e}`);
  return r.v;
}
const entries = (sources) => sources.reduce((sum, s) => sum + (s.entryCount ?? 0), 0);

// What the page's calls of a following table cost, each asked `times` times one after the other
// from the page while the sources stream: milliseconds per answer and the app's CPU per call.
const CALLS = [
  ["list_sources", {}],
  ["get_total_count", {}],
  ["get_display_window (100 rows at the tail)", null],
];
async function measureCalls(driver, pid, times = 200) {
  const out = [];
  for (const [name, args] of CALLS) {
    const app0 = cpuSeconds(pid);
    const r = await inPage(driver, `
      const started = performance.now();
      for (let i = 0; i < args.times; i++) {
        let a = args.a;
        if (a === null) {
          const total = await shell.invoke("get_total_count", {});
          a = { fromIndex: Math.max(0, total - 100), limit: 100 };
        }
        await shell.invoke(args.cmd, a);
      }
      return performance.now() - started;`, { times, cmd: name.split(" ")[0], a: args });
    const cpu = cpuSeconds(pid) - app0;
    if (!r.ok) throw new Error(`${name}: ${r.e}`);
    out.push(`${name} ${fixed(r.v / times, 2)} ms, ${fixed((1000 * cpu) / times, 2)} ms CPU`);
  }
  return out.join("; ");
}

// With no page but the messages still delivered: the empty document of the app's origin opens
// the sources itself, with channels that only count the messages and the deliveries (a delivery
// hands its messages over in one task, so one microtask checkpoint follows each).
async function openBare(driver, s, containers) {
  const r = await inPage(driver, `
    window.__bench = { messages: 0, deliveries: 0 };
    let counted = false;
    const count = () => {
      window.__bench.messages++;
      if (!counted) {
        counted = true;
        window.__bench.deliveries++;
        queueMicrotask(() => { counted = false; });
      }
    };
    for (const source of args.sources) {
      const onMessage = new shell.Channel();
      onMessage.onmessage = count;
      await shell.invoke(source.cmd, { ...source.args, onMessage });
    }
    return true;`, {
    sources: Array.from({ length: s.count }, (_, i) => (s.kind === "command"
      ? { cmd: "start_command_source",
          args: { name: `gen-${i}`, command: `exec ${realpathSync(lineRate)} ${s.rate} ${join(stopDir, "now")} s${i}`, cwd: work } }
      : { cmd: "start_docker_source",
          args: { containerId: docker("inspect", "--format", "{{.Id}}", containers[i]), containerName: containers[i] } })),
  });
  if (!r.ok) throw new Error(`opening the sources from the empty document: ${r.e}`);
}
const benchCounts = async (driver) => (await inPage(driver, "return window.__bench;")).v;

// One run: a fresh app, the sources opened, the CPU window, and with the page the RSS readings.
// `mode` is "page", "none" (no page) or "bare" (no page, the messages delivered to channels that
// count them).
async function run(s, mode, runLabel) {
  const withPage = mode !== "none";
  rmSync(home, { recursive: true, force: true });
  rmSync(stopDir, { recursive: true, force: true });
  for (const dir of ["config", "data", "cache", "runtime"]) mkdirSync(join(home, dir), { recursive: true });
  chmodSync(join(home, "runtime"), 0o700);
  mkdirSync(stopDir, { recursive: true });
  const containers = s.kind === "docker" ? startContainers(s, runLabel) : [];
  const { driver, driverProcess } = await startSession(app, "trawlex", env);
  const result = { mode, withPage };
  let pid = null;
  try {
    pid = await waitFor("the app's process", () => driverChildApp(driverProcess.pid, appReal), 10000);
    await findShown(driver, byText("Open file", "button"), 20000);
    if (mode === "bare") await leavePage(driver);
    await sleep(3);
    result.rssBefore = webRss(pid);
    const opened = Date.now();
    if (mode === "bare") await openBare(driver, s, containers);
    else for (let i = 0; i < s.count; i++) {
      await openWithRetries(driver, i, () => (s.kind === "command" ? openCommand(driver, s, i) : openContainer(driver, containers[i])));
    }
    await waitFor(`${s.count} sources streaming`, async () => {
      const l = await listed(driver);
      return l.length === s.count && l.every((x) => (x.entryCount ?? 0) > 0);
    }, 30000, 250);
    if (mode === "page") {
      if (!(await following(driver))) await (await tailButton(driver)).click();
      await waitFor("the table follows the tail", () => following(driver), 3000);
    }
    if (mode === "none") await leavePage(driver);
    await sleep(warmup);
    const count0 = entries(await listed(driver));
    const bench0 = mode === "bare" ? await benchCounts(driver) : null;
    const app0 = cpuSeconds(pid), main0 = mainThreadCpuSeconds(pid), web0 = webCpuSeconds(pid), t0 = performance.now();
    await sleep(window);
    const app1 = cpuSeconds(pid), main1 = mainThreadCpuSeconds(pid), web1 = webCpuSeconds(pid), t1 = performance.now();
    const count1 = entries(await listed(driver));
    if (bench0) {
      const bench1 = await benchCounts(driver);
      result.deliveries = `${fixed((bench1.deliveries - bench0.deliveries) / ((t1 - t0) / 1000), 0)} deliveries/s of ` +
                          `${fixed((bench1.messages - bench0.messages) / ((t1 - t0) / 1000), 0)} messages/s`;
    }
    const seconds = (t1 - t0) / 1000;
    result.appCpu = (100 * (app1 - app0)) / seconds;
    result.mainCpu = (100 * (main1 - main0)) / seconds;
    result.webCpu = (100 * (web1 - web0)) / seconds;
    result.linesPerSecond = (count1 - count0) / seconds;
    result.following = mode === "page" ? await following(driver) : null;
    if (withPage && callCosts) result.calls = await measureCalls(driver, pid);
    if (withPage) {
      const left = streamSeconds - (Date.now() - opened) / 1000;
      if (left > 0) await sleep(left);
      result.rssEnd = webRss(pid);
      writeFileSync(join(stopDir, "now"), "");
      await sleep(afterSeconds);
      result.rssAfter = webRss(pid);
    }
  } finally {
    writeFileSync(join(stopDir, "now"), "");
    await driver.quit().catch(() => {});
    if (pid !== null && !(await waitFor("the app to exit", () => !existsSync(`/proc/${pid}`), 10000).catch(() => false))) {
      try { process.kill(pid, "SIGKILL"); } catch {}
    }
    driverProcess.kill();
    if (containers.length) docker("rm", "-f", ...containers);
  }
  return result;
}

function describe(s, r) {
  const label = { page: "page   ", none: "no page", bare: "bare   " }[r.mode];
  const head = `${s.text} ${label}: app ${fixed(r.appCpu)} % (main thread ` +
               `${fixed(r.mainCpu)} %), web process ${fixed(r.webCpu)} %, ${fixed(r.linesPerSecond, 0)} lines/s indexed`;
  if (!r.withPage) return head;
  return `${head}${r.following === null ? "" : `, tail followed: ${r.following}`}` +
         `${r.deliveries ? `, ${r.deliveries}` : ""}; web RSS before ${mib(r.rssBefore)} MiB, ` +
         `end ${mib(r.rssEnd)} MiB, ${afterSeconds} s after ${mib(r.rssAfter)} MiB` +
         (r.calls ? `\n  calls: ${r.calls}` : "");
}

const parsed = scenarios.map(parseScenario);
if (parsed.some((s) => s.kind === "docker")) {
  try {
    docker("version", "--format", "{{.Server.Version}}");
    removeContainers();
  } catch (e) {
    console.log(`no Docker engine answers (${String(e.message).split("\n")[0]}): Docker scenarios skipped`);
    for (let i = parsed.length - 1; i >= 0; i--) if (parsed[i].kind === "docker") parsed.splice(i, 1);
  }
}
console.log(`warm-up ${warmup} s, CPU window ${window} s, streaming ${streamSeconds} s, RSS ${afterSeconds} s after; ` +
            `${runs} run(s) each; CPU in % of one core`);
const summary = [];
let failed = false;
for (const s of parsed) {
  const page = [], none = [], bare = [];
  for (let i = 0; i < runs; i++) {
    for (const mode of bareToo ? ["page", "none", "bare"] : ["page", "none"]) {
      try {
        const r = await run(s, mode, `${i}${mode[0]}`);
        console.log(`run ${i + 1}: ${describe(s, r)}`);
        ({ page, none, bare })[mode].push(r);
      } catch (e) {
        console.log(`run ${i + 1}: ${s.text} ${mode}: error: ${e && e.message ? e.message : e}`);
        failed = true;
      }
    }
  }
  const m = (list, key) => median(list.map((r) => r[key]));
  const ratio = m(page, "appCpu") / m(none, "appCpu");
  const grown = median(page.map((r) => r.rssAfter - r.rssBefore));
  summary.push(`${s.text}: app ${fixed(m(page, "appCpu"))} % with the page (main thread ${fixed(m(page, "mainCpu"))} %), ` +
               `${fixed(m(none, "appCpu"))} % without (x${fixed(ratio, 2)}); web process ${fixed(m(page, "webCpu"))} %; ` +
               `web RSS ${mib(m(page, "rssBefore"))} -> ${mib(m(page, "rssEnd"))} -> ${mib(m(page, "rssAfter"))} MiB ` +
               `(${afterSeconds} s after: ${fixed(grown / MIB, 0)} MiB above before)`);
  if (bare.length) {
    summary.push(`${s.text} bare: app ${fixed(m(bare, "appCpu"))} % (main thread ${fixed(m(bare, "mainCpu"))} %), ` +
                 `web process ${fixed(m(bare, "webCpu"))} %; web RSS ${mib(m(bare, "rssBefore"))} -> ` +
                 `${mib(m(bare, "rssEnd"))} -> ${mib(m(bare, "rssAfter"))} MiB`);
  }
}
console.log("medians:");
for (const line of summary) console.log(`  ${line}`);
if (failed) process.exitCode = 1;
