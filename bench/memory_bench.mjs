#!/usr/bin/env node
// Memory of the real window (build/bin/orvel: GTK + WebKitGTK + GStreamer under Xvfb) against the bare
// engine, side by side in one run on one display:
//
//   - floor:          WebKitGTK's own MiniBrowser showing a one-line page, drawn as the window draws
//                     (WEBKIT_DISABLE_COMPOSITING_MODE=1: the window turns GPU compositing off);
//   - floor, compositing on: the same with WebKit's default compositing, whose buffers make its web
//                     process larger than the window's whole page (for information: the earlier floor);
//   - MiniBrowser:    the same MiniBrowser showing Orvel's page served by orvel-headless;
//   - window:         the Orvel window itself.
//
// Each figure is the proportional set size (Pss of /proc/PID/smaps_rollup) summed over the program's
// process tree: the program itself, WebKit's network and web processes and whatever else it started.
// Pages shared between processes count once in all, split among the processes that map them; all three
// programs run at once, so the engine's libraries are split alike between them. The private part (USS,
// Private_Clean + Private_Dirty) is shown beside it, since it does not depend on who else maps a library.
//
// Three points, each measured after the page has been left alone for a while (`settle`) with the
// inspector connection closed, as the median of five samples a second apart:
//
//   1. idle:      the page loaded, nothing touched;
//   2. playing:   a search, a click on a result (one track playing), the lyrics panel open;
//   3. long:      after a long session in the window and the MiniBrowser page: 50 track changes (20 of them
//                 by a click on the result of a new search, the others by the next button), the queue view
//                 and the lyrics panel opened and closed every fifth change, 10 minutes of playback; it
//                 ends as point 2 does: a track playing, lyrics open.
//
// The pages are driven through WebKit's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER), as a user's
// clicks would drive them (element clicks with a user gesture).
//
//   cmake --build build --target orvel orvel-headless orvel-catalogue -j2
//   nice -n -5 node bench/memory_bench.mjs            (the full session: about 15 minutes)
//   nice -n -5 node bench/memory_bench.mjs --quick    (10 changes, 4 searches, 1 minute of playback)
//   ... --window-env NAME=VALUE                       (environment for the window, to try settings)
//   ... --page-storage KEY=VALUE                      (a stored page setting in both Orvel pages)
//   ... --detail                                      (the web processes' largest mappings at each point)
//
// Goals: window private memory (USS) idle <= 1.3 x floor, playing <= 1.5 x floor; long <= 1.1 x playing.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { startCatalogue, serveCatalogue } from '../tests/support/catalogue.mjs';
import {
  binDir,
  buildDir,
  startHeadless,
  startProcess,
  tempDir,
} from '../tests/support/processes.mjs';
import { connectToWindowPage, freePort, inspectorEnv } from '../tests/support/window-page.mjs';

const quick = process.argv.includes('--quick');
const detail = process.argv.includes('--detail');
const valuesOf = (option) =>
  Object.fromEntries(
    process.argv.flatMap((arg, i) =>
      process.argv[i - 1] === option ? [arg.split(/=(.*)/s).slice(0, 2)] : [],
    ),
  );
const windowEnv = valuesOf('--window-env');
// Page settings (stored keys) for both Orvel pages, set once they have loaded.
const pageStorage = valuesOf('--page-storage');

const session = quick
  ? { changes: 10, searches: 4, playbackMs: 60_000, settleMs: 15_000 }
  : { changes: 50, searches: 20, playbackMs: 600_000, settleMs: 30_000 };

// Words of the demo library's titles: each search finds a few tracks.
const queries = [
  'Silver',
  'Harbor',
  'Paper',
  'Lanterns',
  'Golden',
  'Skyline',
  'Quiet',
  'Rivers',
  'Electric',
  'Echoes',
  'Midnight',
  'Gardens',
  'Velvet',
  'Horizon',
  'Neon',
  'Signals',
  'Hollow',
  'Tides',
  'Crimson',
  'Meadows',
];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function miniBrowserPath() {
  for (const lib of fs.readdirSync('/usr/lib')) {
    const dir = path.join('/usr/lib', lib);
    let entries;
    try {
      entries = fs
        .readdirSync(dir)
        .filter((name) => /^webkit2gtk-4\.\d$/.test(name))
        .sort()
        .reverse();
    } catch {
      continue;
    }
    for (const name of entries) {
      const candidate = path.join(dir, name, 'MiniBrowser');
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error(
    'no MiniBrowser under /usr/lib/*/webkit2gtk-4.*/ (Debian package libwebkit2gtk-4.1-0)',
  );
}

// ---- reading memory ----

function processTable() {
  const table = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      table.set(Number(entry), { pid: Number(entry), ppid, comm });
    } catch {
      // the process has just ended
    }
  }
  return table;
}

function descendants(rootPid) {
  const table = processTable();
  const found = [];
  const queue = [rootPid];
  while (queue.length) {
    const pid = queue.shift();
    const row = table.get(pid);
    if (!row) continue;
    found.push(row);
    for (const child of table.values()) if (child.ppid === pid) queue.push(child.pid);
  }
  return found;
}

function roleOf(row, rootPid) {
  if (row.pid === rootPid) return 'host';
  if (row.comm.startsWith('WebKitWebProces')) return 'web';
  if (row.comm.startsWith('WebKitNetworkPr')) return 'network';
  return 'other';
}

function rollup(pid) {
  const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] || 0);
  return {
    pss: field('Pss'),
    uss: field('Private_Clean') + field('Private_Dirty'),
    rss: field('Rss'),
  };
}

// One sample of a program's tree, in kB by role.
function sampleTree(rootPid) {
  const sample = {
    host: 0,
    network: 0,
    web: 0,
    other: 0,
    total: 0,
    uss: 0,
    webUss: 0,
    processes: [],
  };
  for (const row of descendants(rootPid)) {
    let memory;
    try {
      memory = rollup(row.pid);
    } catch {
      continue;
    }
    const role = roleOf(row, rootPid);
    sample[role] += memory.pss;
    sample.total += memory.pss;
    sample.uss += memory.uss;
    if (role === 'web') sample.webUss += memory.uss;
    sample.processes.push(`${row.comm}:${Math.round(memory.pss / 1024)}`);
  }
  return sample;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length % 2
    ? sorted[(sorted.length - 1) / 2]
    : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
};

// The largest mappings of a process by name (heap, anonymous memory, libraries, fonts), in kB of Pss.
function mappingsOf(pid, count = 12) {
  const byName = new Map();
  let current = null;
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      current = head[1] || '[anonymous]';
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss && current) byName.set(current, (byName.get(current) || 0) + Number(pss[1]));
  }
  return [...byName.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, count)
    .map(([name, kb]) => `${(kb / 1024).toFixed(1)} MB ${name}`);
}

// ---- the programs ----

function startXvfb() {
  const xvfb = spawn(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] },
  );
  return new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve({ display: `:${text.trim()}`, process: xvfb });
    });
    xvfb.on('exit', () => reject(new Error('Xvfb exited')));
  });
}

// A throw-away home with the XDG folders the web view keeps its profile and cache in.
function homeEnv(home) {
  return {
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_RUNTIME_DIR: home,
    GST_REGISTRY: path.join(buildDir, 'gst-registry.bin'),
  };
}

// The one-line page of the floor, served over loopback HTTP as Orvel's page is.
function serveFloorPage() {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end('<!DOCTYPE html><title>Floor</title><p>Hello.</p>\n');
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => server.close(),
      }),
    ),
  );
}

// Resizes the MiniBrowser window of `pid` so that its web view is 1024 x 768, as Orvel's is.
async function sizeMiniBrowser(display, pid, viewHeight) {
  const env = { ...process.env, DISPLAY: display };
  let id = '';
  for (let attempt = 0; attempt < 100 && !id; attempt++) {
    try {
      id = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], {
        env,
        encoding: 'utf8',
      })
        .trim()
        .split('\n')[0];
    } catch {
      await sleep(200);
    }
  }
  if (!id) throw new Error(`MiniBrowser ${pid} showed no window`);
  const { height } = Object.fromEntries(
    execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { env, encoding: 'utf8' })
      .trim()
      .split('\n')
      .map((line) => line.split('='))
      .map(([k, v]) => [k.toLowerCase(), Number(v)]),
  );
  const chrome = viewHeight === null ? 0 : height - viewHeight;
  execFileSync('xdotool', ['windowsize', id, '1024', String(768 + Math.max(0, chrome))], { env });
  return id;
}

// ---- driving a page ----

async function until(check, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out: ${what}`);
    await sleep(200);
  }
}

// A page that does not answer for this long has lost its web process (the engine crashed): the run
// stops with that said, instead of waiting for ever.
const PAGE_ANSWER_MS = 60_000;

function pageDriver(name, inspectorPort) {
  let page = null;
  const evaluate = async (expression, options) => {
    if (!page) page = await connectToWindowPage(inspectorPort);
    let timer;
    const silent = new Promise((resolve, reject) => {
      timer = setTimeout(
        () =>
          reject(
            new Error(
              `${name}: the page did not answer for ${PAGE_ANSWER_MS / 1000} s` +
                ' (has its web process ended?)',
            ),
          ),
        PAGE_ANSWER_MS,
      );
    });
    try {
      return await Promise.race([page.evaluate(expression, options), silent]);
    } finally {
      clearTimeout(timer);
    }
  };
  const click = (selector, n = 0) =>
    evaluate(
      `(() => {
    const element = document.querySelectorAll(${JSON.stringify(selector)})[${n}];
    if (!element) return false;
    element.click();
    return true;
  })()`,
      { asUser: true },
    );
  const playingId = () =>
    evaluate(`(() => {
    const audio = document.getElementById('audio');
    return !audio.paused && audio.currentTime > 0.2 ? (audio.currentSrc + '|' + document.getElementById('currentTitle').textContent) : null;
  })()`);
  const driver = {
    name,
    evaluate,
    async ready() {
      await until(
        () =>
          evaluate(
            `document.readyState === 'complete' && Boolean(document.getElementById('songSearch'))`,
          ),
        `${name}: page loaded`,
        60000,
      );
      for (const [key, value] of Object.entries(pageStorage)) {
        await evaluate(`localStorage.setItem(${JSON.stringify(key)}, ${JSON.stringify(value)})`);
      }
    },
    async viewHeight() {
      return evaluate('window.innerHeight');
    },
    // A new search; resolves once the results grid was drawn anew, with whether it holds track rows.
    async search(query) {
      await evaluate(
        `(() => {
        window.__benchShown = document.getElementById('resultsGrid').firstElementChild;
        const field = document.getElementById('songSearch');
        field.value = ${JSON.stringify(query)};
        field.dispatchEvent(new Event('input', { bubbles: true }));
        return true;
      })()`,
        { asUser: true },
      );
      await until(
        () =>
          evaluate(`(() => {
        const first = document.getElementById('resultsGrid').firstElementChild;
        return Boolean(first) && first !== window.__benchShown && !first.classList.contains('loading');
      })()`),
        `${name}: results of "${query}"`,
      );
      await sleep(300);
      return evaluate(
        `(() => { window.__benchShown = null; return document.querySelectorAll('#resultsGrid .list-item').length > 0; })()`,
      );
    },
    // Starts result row `n` (or the next track) and waits until a different track plays.
    async change(how) {
      const before = await playingId();
      if (how === 'next') await click('#nextBtn');
      else {
        const rows = await evaluate(`document.querySelectorAll('#resultsGrid .list-item').length`);
        await click('#resultsGrid .list-item', how % Math.max(1, rows));
      }
      await until(
        async () => {
          const now = await playingId();
          return now && now !== before;
        },
        `${name}: a new track plays`,
        30000,
      );
    },
    async setLyrics(open) {
      const isOpen = await evaluate(
        `!document.getElementById('lyricsPanel').classList.contains('closed')`,
      );
      if (isOpen !== open) await click('#lyricsToggleBtn');
      await until(
        async () =>
          (await evaluate(
            `!document.getElementById('lyricsPanel').classList.contains('closed')`,
          )) === open,
        `${name}: lyrics panel ${open ? 'open' : 'closed'}`,
      );
    },
    async toggleQueueView() {
      await click('#queueBtn');
      await sleep(1500);
      await click('#queueBtn');
    },
    // The inspector's own agents take memory in the web process: no connection while measuring.
    disconnect() {
      page?.close();
      page = null;
    },
  };
  return driver;
}

// Searches for the `n`th query, or the next ones until one finds tracks.
async function searchSomething(driver, n) {
  for (let i = 0; i < queries.length; i++) {
    if (await driver.search(queries[(n + i) % queries.length])) return;
  }
  throw new Error(`${driver.name}: no query found any track`);
}

// ---- the run ----

async function main() {
  const cleanup = [];
  const results = []; // { point, target, sample }
  const targets = [];
  try {
    const miniBrowser = miniBrowserPath();
    const demoDir = path.join(buildDir, 'bench-demo');
    let catalogue;
    if (fs.existsSync(path.join(demoDir, '.bench-built')))
      catalogue = await serveCatalogue(demoDir);
    else {
      console.error(
        `(no full demo in ${demoDir}; using the small one: build it with` +
          ` "build/bin/orvel-catalogue demo --data ${demoDir} && touch ${demoDir}/.bench-built")`,
      );
      catalogue = await startCatalogue();
    }
    cleanup.push(() => catalogue.process.stop());
    const floorPage = await serveFloorPage();
    cleanup.push(() => floorPage.close());
    const headless = await startHeadless({ catalogueUrl: catalogue.url });
    cleanup.push(() => headless.process.stop());
    const xvfb = await startXvfb();
    cleanup.push(() => xvfb.process.kill('SIGTERM'));

    const startTarget = async (key, label, command, args, env) => {
      const home = tempDir(`memory-bench-${key}`);
      cleanup.push(() => fs.rmSync(home, { recursive: true, force: true }));
      const port = await freePort();
      const proc = startProcess(command, args, {
        env: { DISPLAY: xvfb.display, ...homeEnv(home), ...inspectorEnv(port), ...env },
      });
      cleanup.push(() => proc.stop('SIGKILL'));
      const target = { key, label, proc, pid: proc.child.pid, port };
      targets.push(target);
      return target;
    };

    const floor = await startTarget(
      'floor',
      'MiniBrowser, one-line page, compositing off (floor)',
      miniBrowser,
      ['--autoplay-policy=allow', floorPage.url],
      { WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
    );
    const compositingFloor = await startTarget(
      'floor-compositing',
      'MiniBrowser, one-line page, compositing on (earlier floor)',
      miniBrowser,
      ['--autoplay-policy=allow', floorPage.url],
      {},
    );
    const mini = await startTarget(
      'mini',
      'MiniBrowser, Orvel page (orvel-headless)',
      miniBrowser,
      ['--autoplay-policy=allow', headless.url],
      {},
    );
    const orvelWindow = await startTarget(
      'window',
      'Orvel window',
      path.join(binDir, 'orvel'),
      [],
      { ORVEL_PORT: '0', ORVEL_CATALOGUE_URL: catalogue.url, ...windowEnv },
    );

    const drivers = {
      mini: pageDriver('MiniBrowser', mini.port),
      window: pageDriver('window', orvelWindow.port),
    };
    for (const driver of Object.values(drivers)) await driver.ready();
    // Both MiniBrowsers get a 1024 x 768 web view below their tool bar, as the window has.
    const miniViewHeight = await drivers.mini.viewHeight();
    await sizeMiniBrowser(xvfb.display, mini.pid, miniViewHeight);
    await sizeMiniBrowser(xvfb.display, floor.pid, miniViewHeight);
    await sizeMiniBrowser(xvfb.display, compositingFloor.pid, miniViewHeight);
    const viewSizes = {
      mini: await drivers.mini.evaluate('[window.innerWidth, window.innerHeight]'),
      window: await drivers.window.evaluate('[window.innerWidth, window.innerHeight]'),
    };
    for (const driver of Object.values(drivers)) driver.disconnect();

    const measure = async (point) => {
      await sleep(session.settleMs);
      const samples = new Map(targets.map((target) => [target.key, []]));
      for (let i = 0; i < 5; i++) {
        for (const target of targets) samples.get(target.key).push(sampleTree(target.pid));
        await sleep(1000);
      }
      for (const target of targets) {
        const list = samples.get(target.key);
        const pick = (key) => median(list.map((sample) => sample[key]));
        const sample = Object.fromEntries(
          ['host', 'network', 'web', 'other', 'total', 'uss', 'webUss'].map((key) => [
            key,
            pick(key),
          ]),
        );
        sample.processes = list.at(-1).processes.join(' ');
        results.push({ point, target: target.key, sample });
        console.error(
          `[${point}] ${target.label}: total ${(sample.total / 1024).toFixed(0)} MB, web ${(sample.web / 1024).toFixed(0)} MB (${sample.processes})`,
        );
        if (detail) {
          for (const row of descendants(target.pid).filter(
            (r) => roleOf(r, target.pid) === 'web',
          )) {
            console.error(`  web process ${row.pid}:\n    ${mappingsOf(row.pid).join('\n    ')}`);
          }
        }
      }
    };

    // 1. idle
    await measure('idle');

    // 2. one track playing, lyrics open
    for (const driver of Object.values(drivers)) {
      await searchSomething(driver, 0);
      await driver.change(0);
      await driver.setLyrics(true);
      driver.disconnect();
    }
    await measure('playing');

    // 3. the long session, both pages in step
    const started = Date.now();
    const gap = session.playbackMs / session.changes;
    const searchEvery = session.changes / session.searches;
    let searchesDone = 0;
    for (let change = 1; change <= session.changes; change++) {
      const due = started + change * gap;
      const bySearch =
        searchesDone < session.searches && change >= (searchesDone + 1) * searchEvery - 0.001;
      for (const driver of Object.values(drivers)) {
        if (bySearch) {
          await searchSomething(driver, searchesDone + 1);
          await driver.change(change % 3);
        } else {
          await driver.change('next');
        }
        if (change % 5 === 0) {
          await driver.toggleQueueView();
          await driver.setLyrics(false);
          await sleep(1000);
          await driver.setLyrics(true);
        }
      }
      if (bySearch) searchesDone += 1;
      if (change % 10 === 0)
        console.error(
          `  ${change} of ${session.changes} track changes, ${Math.round((Date.now() - started) / 1000)} s`,
        );
      await sleep(Math.max(0, due - Date.now()));
    }
    for (const driver of Object.values(drivers)) {
      await driver.setLyrics(true);
      await until(
        async () => Boolean(await driver.evaluate(`!document.getElementById('audio').paused`)),
        `${driver.name}: playing at the end`,
      );
      driver.disconnect();
    }
    const sessionSeconds = Math.round((Date.now() - started) / 1000);
    await measure('long');

    report({
      results,
      targets,
      viewSizes,
      sessionSeconds,
      searches: searchesDone,
      catalogueDir: catalogue.dataDir,
    });
  } finally {
    for (const step of cleanup.reverse()) {
      try {
        await step();
      } catch {
        // keep cleaning up
      }
    }
  }
}

function report({ results, targets, viewSizes, sessionSeconds, searches, catalogueDir }) {
  const mb = (kb) => (kb / 1024).toFixed(0);
  const get = (point, target) =>
    results.find((r) => r.point === point && r.target === target).sample;
  const webkit = execFileSync('dpkg-query', ['-W', '-f', '${Version}', 'libwebkit2gtk-4.1-0'], {
    encoding: 'utf8',
  });
  const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(
    `Mode: ${quick ? '--quick' : 'full'} (${session.changes} track changes, ${searches} searches, ${sessionSeconds} s of session);` +
      ` settle ${session.settleMs / 1000} s before each point; catalogue ${path.basename(catalogueDir)}`,
  );
  console.log(
    `WebKitGTK ${webkit} under Xvfb; web views ${viewSizes.window.join('x')} (window), ${viewSizes.mini.join('x')} (MiniBrowser);` +
      ` load average at the end ${load}`,
  );
  if (Object.keys(windowEnv).length > 0)
    console.log(`window environment: ${JSON.stringify(windowEnv)}`);
  console.log('');
  console.log(
    '| point | program | host MB | network MB | web MB | other MB | total PSS MB | total USS MB | web USS MB |',
  );
  console.log('| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |');
  for (const point of ['idle', 'playing', 'long']) {
    for (const target of targets) {
      const s = get(point, target.key);
      console.log(
        `| ${point} | ${target.label} | ${mb(s.host)} | ${mb(s.network)} | ${mb(s.web)} | ${mb(s.other)} | ${mb(s.total)} | ${mb(s.uss)} | ${mb(s.webUss)} |`,
      );
    }
  }
  console.log('');
  const ratio = (a, b) => a / b;
  const rows = [
    [
      'window idle ÷ floor (total USS)',
      ratio(get('idle', 'window').uss, get('idle', 'floor').uss),
      1.3,
    ],
    [
      'window playing ÷ floor (total USS)',
      ratio(get('playing', 'window').uss, get('playing', 'floor').uss),
      1.5,
    ],
    [
      '(information) window idle ÷ floor (total PSS)',
      ratio(get('idle', 'window').total, get('idle', 'floor').total),
      null,
    ],
    [
      '(information) window playing ÷ floor (total PSS)',
      ratio(get('playing', 'window').total, get('playing', 'floor').total),
      null,
    ],
    [
      '(information) window idle ÷ earlier floor, compositing on (total PSS)',
      ratio(get('idle', 'window').total, get('idle', 'floor-compositing').total),
      null,
    ],
    [
      'window after the long session ÷ window playing (total PSS)',
      ratio(get('long', 'window').total, get('playing', 'window').total),
      1.1,
    ],
    [
      '(information) MiniBrowser Orvel page idle ÷ floor',
      ratio(get('idle', 'mini').total, get('idle', 'floor').total),
      null,
    ],
    [
      '(information) MiniBrowser Orvel page playing ÷ floor',
      ratio(get('playing', 'mini').total, get('playing', 'floor').total),
      null,
    ],
    [
      '(information) MiniBrowser Orvel page long ÷ playing',
      ratio(get('long', 'mini').total, get('playing', 'mini').total),
      null,
    ],
    [
      '(information) window web process idle ÷ floor web process',
      ratio(get('idle', 'window').web, get('idle', 'floor').web),
      null,
    ],
    [
      '(information) window web process playing ÷ floor web process',
      ratio(get('playing', 'window').web, get('playing', 'floor').web),
      null,
    ],
  ];
  console.log('| ratio | measured | goal | result |');
  console.log('| --- | ---: | ---: | --- |');
  for (const [label, value, goal] of rows) {
    console.log(
      `| ${label} | ${value.toFixed(2)} | ${goal === null ? '–' : `≤ ${goal.toFixed(2)}`} | ${goal === null ? '–' : value <= goal ? 'met' : 'missed'} |`,
    );
  }
}

await main();
