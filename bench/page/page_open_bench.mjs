// node page_open_bench.mjs <trawlex> <work dir> <cpu list or ""> [<label> <file>]...: for each file,
// three runs, each of a fresh app opening it through the page, timed by the page's clock from the
// click on "Open file" until the source row stops showing "Loading" (the page has heard the
// source is "active"), then `wc -l` and `lnav -n` on the same file. Prints a line per run, then
// the medians per file and the seconds per GiB of the labels opened at several sizes.
import { driverChildApp, inPage, processMemory, startSession } from "./webdriver.mjs";
import { byText, findShown, screenshot, waitFor } from "./ui.mjs";
import { openFile } from "./page_actions.mjs";
import { execFile, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, statSync,
         writeFileSync } from "node:fs";
import { basename, join } from "node:path";

const [app, work, cpus, ...items] = process.argv.slice(2);
const RUNS = 3;
const GIB = 2 ** 30;
const MIB = 2 ** 20;
const answers = join(work, "dialog-answers");
const appReal = realpathSync(app);
const files = [];
for (let i = 0; i + 1 < items.length; i += 2) files.push({ label: items[i], path: items[i + 1] });

// Under a CPU list the app starts through taskset; its web processes inherit the list.
let binary = app;
if (cpus) {
  binary = join(work, "trawlex-pinned");
  const quoted = (text) => `'${text.replaceAll("'", "'\\''")}'`;
  writeFileSync(binary, `#!/bin/sh\nexec taskset -c ${quoted(cpus)} ${quoted(appReal)} "$@"\n`);
  chmodSync(binary, 0o755);
}
const pinned = (cmd, args) => (cpus ? ["taskset", ["-c", cpus, cmd, ...args]] : [cmd, args]);
const lnavFound = (process.env.PATH ?? "").split(":").some((dir) => dir && existsSync(join(dir, "lnav")));

// A fresh home for each start, so that no session is restored and the app's processes are told
// apart from any other's by their HOME.
let starts = 0;
function freshHome() {
  const home = join(work, `home-${++starts}`);
  rmSync(home, { recursive: true, force: true });
  for (const dir of ["config", "data", "cache", "runtime"]) mkdirSync(join(home, dir), { recursive: true });
  chmodSync(join(home, "runtime"), 0o700);
  return [home, {
    ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, "config"), XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"), XDG_RUNTIME_DIR: join(home, "runtime"), TRAWLEX_TEST_DIALOG_ANSWERS: answers,
  }];
}

// Processes with this home: the app and the web processes it started.
function processesOf(home) {
  return readdirSync("/proc").filter((name) => {
    try {
      return /^\d+$/.test(name) && readFileSync(`/proc/${name}/environ`, "utf8").split("\0").includes(`HOME=${home}`);
    } catch {
      return false;
    }
  });
}

// Armed before the click: the page's clock at the click, and when the source row first shows
// anything but "Loading…" (the row is added while loading unless the source is active by then).
const ARM = `
  const b = window.__openBench = { click: 0, active: 0 };
  document.addEventListener("click", () => { if (!b.click) b.click = performance.now(); }, true);
  const observer = new MutationObserver(() => {
    const row = document.querySelector('[data-testid^="source-row-"]');
    if (b.click && !b.active && row && !row.textContent.includes("Loading")) {
      b.active = performance.now();
      observer.disconnect();
    }
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });`;

async function openRun(file, deadlineMs) {
  const [home, env] = freshHome();
  const { driver, driverProcess } = await startSession(binary, "trawlex", env);
  let pid = null;
  try {
    pid = await waitFor("the app's process (a child of WebKitWebDriver)", () => driverChildApp(driverProcess.pid, appReal), 10000);
    await findShown(driver, byText("Open file", "button"), 20000);
    const idle = processMemory(pid).rss;
    await driver.executeScript(ARM);
    await openFile({ driver, answers }, file);
    let times;
    try {
      times = await waitFor(`${basename(file)} to be active`, async () => {
        const b = await driver.executeScript("return window.__openBench");
        return b.active ? b : null;
      }, deadlineMs, 50);
    } catch (e) {
      const row = await driver.executeScript(
        `const r = document.querySelector('[data-testid^="source-row-"]'); return r ? r.textContent : "no source row";`);
      await screenshot(driver, work, "open-timeout").catch(() => {});
      throw new Error(`${basename(file)} not active after ${deadlineMs / 1000} s (source row: ${JSON.stringify(row)})`);
    }
    const after = processMemory(pid);
    const listed = await inPage(driver, `return await shell.invoke("list_sources", {});`);
    if (!listed.ok || listed.v.length !== 1) throw new Error(`list_sources answered ${JSON.stringify(listed)}`);
    const { entryCount, status } = listed.v[0];
    return { seconds: (times.active - times.click) / 1000, entries: entryCount, status, idle, ...after };
  } finally {
    await driver.quit().catch(() => {});
    // The app exits once its view is closed; the next start must not share the machine with it.
    if (pid !== null && !(await waitFor("the app to exit", () => !existsSync(`/proc/${pid}`), 10000).catch(() => false))) {
      console.log(`the app (pid ${pid}) did not exit within 10 s: killed`);
      try { process.kill(pid, "SIGKILL"); } catch {}
    }
    driverProcess.kill();
    if (!(await waitFor("the web processes to exit", () => processesOf(home).length === 0, 10000).catch(() => false)))
      console.log(`processes of the app still running after 10 s: ${processesOf(home).join(" ")}`);
    try { rmSync(home, { recursive: true, force: true, maxRetries: 5 }); } catch {}
  }
}

// Wall seconds of a command run to its end, and its standard output.
function timed(cmd, args, timeoutMs, count) {
  const [c, a] = pinned(cmd, args);
  const start = performance.now();
  return new Promise((resolve) => {
    execFile(c, a, { timeout: timeoutMs, maxBuffer: 16 * MIB }, (error, stdout, stderr) => {
      const seconds = (performance.now() - start) / 1000;
      if (error) {
        const why = error.killed ? `killed after ${timeoutMs / 1000} s` : String(stderr || error.message).trim();
        console.log(`${cmd} failed: ${why}`);
        resolve({ seconds: NaN, count: NaN });
      } else {
        resolve({ seconds, count: count(stdout) });
      }
    });
  });
}

const median = (values) => {
  const v = values.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  return v.length ? (v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2) : NaN;
};
const fixed = (x, digits) => (Number.isFinite(x) ? x.toFixed(digits) : "-");
const mib = (bytes) => fixed(bytes / MIB, 1);
const loadavg = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

console.log(`Trawlex ${appReal}${cpus ? ` under taskset -c ${cpus} (wc and lnav too)` : ""}; ` +
            `${RUNS} runs per file; lnav ${lnavFound ? "found" : "not installed: skipped"}; load ${loadavg()}`);
const results = [];
try {
  for (const { label, path } of files) {
    const bytes = statSync(path).size;
    const deadlineMs = 60000 + Math.ceil((120000 * bytes) / GIB);
    spawnSync("cat", [path], { stdio: ["ignore", "ignore", "inherit"] });  // warm the page cache
    console.log(`== ${label} ${mib(bytes)} MiB ${path} (load ${loadavg()})`);
    const runs = [];
    for (let run = 1; run <= RUNS; run++) {
      const t = await openRun(path, deadlineMs);
      const wc = await timed("wc", ["-l", path], deadlineMs, (out) => Number(out.match(/\d+/)?.[0] ?? NaN));
      // lnav prints the column's name, then the count.
      const lnav = lnavFound
        ? await timed("lnav", ["-n", "-c", ";SELECT count(*) FROM all_logs", path], 10 * deadlineMs,
                      (out) => Number(out.match(/\d+/g)?.at(-1) ?? NaN))
        : { seconds: NaN, count: NaN };
      runs.push({ t, wc, lnav });
      const perEntry = t.rss / t.entries;
      const net = (t.rss - t.idle) / t.entries;
      console.log(`run ${run}: Trawlex ${fixed(t.seconds, 3)} s (${fixed(bytes / 1e6 / t.seconds, 0)} MB/s), ` +
                  `${t.entries} entries${t.status === "active" ? "" : ` (status "${t.status}")`}, ` +
                  `RSS ${mib(t.rss)} MiB (idle ${mib(t.idle)}, peak ${mib(t.peak)}) = ${fixed(perEntry, 1)} B/entry ` +
                  `(${fixed(net, 1)} net of idle); wc -l ${fixed(wc.seconds, 3)} s (${wc.count} lines)` +
                  (lnavFound ? `; lnav ${fixed(lnav.seconds, 3)} s (${lnav.count} entries` +
                               `${lnav.count === 0 ? ": no format of lnav's knew the lines" : ""})` : "") +
                  (cpus ? `; the app ran on CPUs ${t.cpus}` : ""));
    }
    const entries = runs.map((r) => r.t.entries);
    if (entries.some((n) => n !== entries[0])) console.log(`entry counts differ between runs: ${entries.join(", ")}`);
    results.push({
      label, bytes, entries: entries[0],
      seconds: median(runs.map((r) => r.t.seconds)),
      wc: median(runs.map((r) => r.wc.seconds)),
      lnav: median(runs.map((r) => r.lnav.seconds)),
      perEntry: median(runs.map((r) => r.t.rss / r.t.entries)),
      net: median(runs.map((r) => (r.t.rss - r.t.idle) / r.t.entries)),
      idle: median(runs.map((r) => r.t.idle)),
    });
  }
} catch (e) {
  console.log(`error: ${e && e.message ? e.message : e}`);
  process.exitCode = 1;
}

if (results.length) {
  console.log(`\n== Medians of ${RUNS}, page clock from the click to "active"; MB = 10^6 bytes; x lnav and x wc are ` +
              `the peer's median seconds over Trawlex's (4 = four times the peer's speed); B/entry = RSS after the ` +
              `open over entries, net = less the RSS before it`);
  const head = ["file", "MiB", "entries", "Trawlex s", "MB/s", "s/GiB", "wc s", "lnav s", "x lnav", "x wc", "B/entry",
                "net B/entry", "idle MiB"];
  const rows = results.map((r) => [
    r.label, fixed(r.bytes / MIB, 0), String(r.entries), fixed(r.seconds, 3), fixed(r.bytes / 1e6 / r.seconds, 0),
    fixed(r.seconds / (r.bytes / GIB), 3), fixed(r.wc, 3), fixed(r.lnav, 3), fixed(r.lnav / r.seconds, 2),
    fixed(r.wc / r.seconds, 2), fixed(r.perEntry, 1), fixed(r.net, 1), mib(r.idle),
  ]);
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((row) => row[i].length)));
  for (const row of [head, ...rows]) console.log(row.map((cell, i) => (i ? cell.padStart(widths[i]) : cell.padEnd(widths[i]))).join("  "));
  // Cost per byte across the sizes of one label: the spread of its seconds per GiB.
  const labels = [...new Set(results.map((r) => r.label))];
  for (const label of labels) {
    const sizes = results.filter((r) => r.label === label).sort((a, b) => a.bytes - b.bytes);
    if (sizes.length < 2) continue;
    const perGib = sizes.map((r) => r.seconds / (r.bytes / GIB));
    const spread = (Math.max(...perGib) - Math.min(...perGib)) / Math.min(...perGib);
    console.log(`${label} s/GiB by size: ` + sizes.map((r, i) => `${fixed(r.bytes / MIB, 0)} MiB ${fixed(perGib[i], 3)}`).join(", ") +
                `; spread ${fixed(100 * spread, 1)} % of the lowest`);
  }
}
