// Scrolling the Browse view's albums from the first to the last of a synthetic library (rows only, no
// media), in headless Chromium through orvel-headless or in the real window (WebKitGTK) under an X
// server of its own. The list is scrolled by a fixed step every frame; further pages arrive as the
// end comes near. Figures:
// - frame intervals while scrolling (p50, p99, frames over 33 ms), from requestAnimationFrame times;
// - the rows in the document at the most, and the page's memory with the first page drawn and after
//   the last album: in Chromium the JS heap and DOM node count after a collection (DevTools
//   metrics); in the window the web process's private memory (Private_Clean + Private_Dirty of
//   /proc/PID/smaps_rollup), after a 3 s rest.
// Beside them, the same page with every row of the list in the document at once (the same row
// markup, built in one go after the windowed run), which is what a list without windowing costs.
//
//   taskset -c 0-3 node bench/browse_scroll_bench.mjs chromium|window [albums]   (default 10000)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser } from '../tests/support/browser.mjs';
import { serveCatalogue } from '../tests/support/catalogue.mjs';
import { binDir, startHeadless, tempDir } from '../tests/support/processes.mjs';
import { startWindow, startXvfb, summary, until } from './window-bench-support.mjs';

const mode = process.argv[2] === 'window' ? 'window' : 'chromium';
const albums = Number(process.argv[3]) || 10000;
const STEP_PX = 400;

// ---- the page's side, as expressions both drivers evaluate ----

const openAlbums = `(async () => {
  document.getElementById('navBrowse').click();
  const wait = async (check) => { while (!check()) await new Promise((r) => setTimeout(r, 50)); };
  await wait(() => document.querySelector('.browse-tab[data-list="albums"]'));
  document.querySelector('.browse-tab[data-list="albums"]').click();
  await wait(() => document.querySelector('.browse-albums .browse-row'));
  return document.querySelectorAll('.browse-row').length;
})()`;

// Scrolls by STEP_PX a frame to the end of the list, waiting at the end while a page arrives.
const scrollToEnd = (total) => `(async () => {
  const scroller = document.querySelector('.main-content');
  const intervals = [];
  let mostRows = 0;
  let last = 0;
  let stalled = 0;
  await new Promise((done) => {
    const step = (time) => {
      if (last) intervals.push(time - last);
      last = time;
      mostRows = Math.max(mostRows, document.querySelectorAll('.browse-row').length);
      const list = document.querySelector('.windowed-list');
      const atEnd = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1;
      if (atEnd && list.offsetHeight >= ${total} * 64) return done();
      if (atEnd) { stalled += 1; last = 0; setTimeout(() => requestAnimationFrame(step), 20); return; }
      scroller.scrollTop += ${STEP_PX};
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
  const rows = [...document.querySelectorAll('.browse-row')];
  return { intervals, mostRows, stalled, lastRows: rows.length,
    listHeight: document.querySelector('.windowed-list').offsetHeight };
})()`;

// Every row of the list at once, in the same markup, in place of the windowed list.
const drawAllRows = (total) => `(async () => {
  const view = document.querySelector('.browse-view');
  view.querySelector('.windowed-list').remove();
  const list = document.createElement('div');
  for (let i = 0; i < ${total}; i += 1) {
    const row = document.createElement('div');
    row.className = 'browse-row';
    row.tabIndex = 0;
    const art = document.createElement('img');
    art.className = 'browse-row-art';
    art.loading = 'lazy';
    const text = document.createElement('div');
    text.className = 'browse-row-text';
    const title = document.createElement('div');
    title.className = 'browse-row-title';
    title.textContent = 'Album ' + i;
    const detail = document.createElement('div');
    detail.className = 'browse-row-detail';
    detail.textContent = 'Artist ' + (i % 997) + ' \\u00b7 ' + (1950 + (i % 70)) + ' \\u00b7 Album';
    text.append(title, detail);
    row.append(art, text);
    row.addEventListener('click', () => {});
    list.append(row);
  }
  view.append(list);
  document.querySelector('.main-content').scrollTop = 0;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return list.children.length;
})()`;

const scrollAllRows = `(async () => {
  const scroller = document.querySelector('.main-content');
  const intervals = [];
  let last = 0;
  await new Promise((done) => {
    const step = (time) => {
      if (last) intervals.push(time - last);
      last = time;
      if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) return done();
      scroller.scrollTop += ${STEP_PX};
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
  return { intervals };
})()`;

// ---- memory ----

function processTable() {
  const table = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      table.push({
        pid: Number(entry),
        comm: stat.slice(stat.indexOf('(') + 1, close),
        ppid: Number(stat.slice(close + 2).split(' ')[1]),
      });
    } catch {
      // ended meanwhile
    }
  }
  return table;
}

// Private kB of the web processes below this process (the window's).
function webProcessPrivateKb() {
  const table = processTable();
  const mine = new Set([process.pid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const row of table)
      if (!mine.has(row.pid) && mine.has(row.ppid)) {
        mine.add(row.pid);
        grew = true;
      }
  }
  let total = 0;
  for (const row of table) {
    if (!mine.has(row.pid) || !row.comm.startsWith('WebKitWebProces')) continue;
    const text = fs.readFileSync(`/proc/${row.pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] || 0);
    total += field('Private_Clean') + field('Private_Dirty');
  }
  return total;
}

const rest = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---- drivers ----

async function chromiumDriver(hostUrl) {
  const browser = await launchBrowser();
  const page = await browser.newPage();
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(hostUrl, { waitUntil: 'load' });
  await page.waitForFunction(() => document.getElementById('songSearch').placeholder !== '');
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  return {
    evaluate: (expression) => page.evaluate(expression),
    async memory() {
      await cdp.send('HeapProfiler.collectGarbage');
      const { metrics } = await cdp.send('Performance.getMetrics');
      const value = (name) => metrics.find((metric) => metric.name === name)?.value ?? 0;
      return { heapMb: value('JSHeapUsedSize') / 1048576, nodes: value('Nodes') };
    },
    stop: () => browser.close(),
  };
}

async function windowDriver(catalogueUrl) {
  const xvfb = await startXvfb();
  const window = await startWindow(xvfb.display, catalogueUrl);
  await until(
    () => window.page.evaluate(`document.getElementById('songSearch').placeholder !== ''`),
    'the page to be wired',
    60000,
  );
  return {
    evaluate: (expression) => window.page.evaluate(expression),
    async memory() {
      await rest(3000);
      const nodes = await window.page.evaluate(`document.getElementsByTagName('*').length`);
      return { privateMb: webProcessPrivateKb() / 1024, elements: nodes };
    },
    async stop() {
      await window.stop();
      xvfb.process.kill();
    },
  };
}

// ---- run ----

const workDir = tempDir('browse-scroll-bench');
const data = path.join(workDir, 'data');
execFileSync(path.join(binDir, 'orvel-catalogue'), [
  'synthesize',
  '--data',
  data,
  '--tracks',
  String(albums * 2),
  '--albums',
  String(albums),
  '--seed',
  '3',
]);
const catalogue = await serveCatalogue(data);
const host = mode === 'chromium' ? await startHeadless({ catalogueUrl: catalogue.url }) : null;
const driver =
  mode === 'chromium' ? await chromiumDriver(host.url) : await windowDriver(catalogue.url);

const round = (value, places = 1) => Number(value.toFixed(places));
function frames(intervals) {
  const { median } = summary(intervals);
  const sorted = [...intervals].sort((a, b) => a - b);
  return {
    frames: intervals.length,
    p50: round(median),
    p99: round(sorted[Math.floor(0.99 * (sorted.length - 1))]),
    over33: intervals.filter((interval) => interval > 33.4).length,
  };
}

try {
  await driver.evaluate(openAlbums);
  const before = await driver.memory();
  const windowed = await driver.evaluate(scrollToEnd(albums));
  const after = await driver.memory();
  const drawn = await driver.evaluate(drawAllRows(albums));
  const allBefore = await driver.memory();
  const all = await driver.evaluate(scrollAllRows);
  const allAfter = await driver.memory();
  console.log(
    JSON.stringify(
      {
        mode,
        albums,
        stepPx: STEP_PX,
        windowed: {
          ...frames(windowed.intervals),
          mostRows: windowed.mostRows,
          waitsForPages: windowed.stalled,
          memoryFirstPage: before,
          memoryAtEnd: after,
        },
        everyRow: {
          rows: drawn,
          ...frames(all.intervals),
          memoryDrawn: allBefore,
          memoryAtEnd: allAfter,
        },
        loadAverage: fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' '),
      },
      null,
      2,
    ),
  );
} finally {
  await driver.stop();
  await host?.process.stop();
  await catalogue.process.stop();
  fs.rmSync(workDir, { recursive: true, force: true });
}
