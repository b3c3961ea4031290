#!/usr/bin/env node
// Click to first "playing" in the real window (build/bin/orvel: GTK + WebKitGTK + GStreamer under Xvfb)
// side by side with Chromium (orvel-headless + Debian's chromium through playwright-core), in one run,
// on one orvel-catalogue with the small demo library:
//
//   - both show the results of the same search; a click on a result row starts that track (a real
//     pointer click: xdotool into the window, playwright's mouse in Chromium);
//   - the page's own clock measures from the click event to the audio element's next "playing", with
//     the same few lines of probe in both engines (put into the window through WebKit's remote
//     inspector, WEBKIT_INSPECTOR_HTTP_SERVER, into Chromium through playwright);
//   - the page's resource timing splits each start: manifest, init segment, first media segment;
//   - starts alternate window / Chromium, rows in turn, after two unrecorded rounds.
//   - `--uncached`: the full demo library (build/bench-demo, made once) and a track per start that the
//     engine has not played before, so that no start finds its stream in the engine's cache.
//
//   cmake --build build --target orvel orvel-headless orvel-catalogue -j2
//   node bench/window_start_bench.mjs [--starts N]        (default 20 per engine)
//   node bench/window_start_bench.mjs --uncached --starts 18   (each start a track played for the first time;
//                                                              the search shows 20, two of them warm up)
//   node bench/window_start_bench.mjs --window-env NAME=VALUE ...   (environment for the window, to try
//                                                                     WebKit and GStreamer settings)
//
// Goal: real window median within 1.5 x Chromium's, both under 250 ms.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { launchBrowser } from '../tests/support/browser.mjs';
import { serveCatalogue, startCatalogue } from '../tests/support/catalogue.mjs';
import {
  binDir,
  buildDir,
  startHeadless,
  startProcess,
  tempDir,
} from '../tests/support/processes.mjs';
import { startXvfb, summary, until } from './window-bench-support.mjs';

const uncached = process.argv.includes('--uncached');

if (typeof WebSocket === 'undefined') {
  // Node 20 has its WebSocket client behind a flag: run again with it.
  const child = spawn(
    process.execPath,
    ['--experimental-websocket', '--no-warnings', ...process.argv.slice(1)],
    { stdio: 'inherit' },
  );
  child.on('exit', (code, signal) => process.exit(signal ? 1 : code));
} else {
  await main();
}

// The full demo library for uncached starts (enough tracks for one per start), else the small one.
async function benchCatalogue() {
  if (!uncached) return startCatalogue();
  const demoDir = path.join(buildDir, 'bench-demo');
  if (!fs.existsSync(path.join(demoDir, '.bench-built'))) {
    execFileSync(path.join(binDir, 'orvel-catalogue'), ['demo', '--data', demoDir], {
      stdio: 'inherit',
    });
    fs.writeFileSync(path.join(demoDir, '.bench-built'), '');
  }
  return serveCatalogue(demoDir);
}

function parseStarts() {
  const at = process.argv.indexOf('--starts');
  const starts = at > 0 ? Number(process.argv[at + 1]) : 20;
  if (!Number.isInteger(starts) || starts < 1) {
    console.error('usage: node bench/window_start_bench.mjs [--starts N]');
    process.exit(2);
  }
  return starts;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The probe both engines run: the click on a result row, the next "playing", and the resource timing
// of the stream requests in between.
function installProbe() {
  if (window.__startProbe) return true;
  const probe = { pending: null, done: [] };
  window.__startProbe = probe;
  document.addEventListener(
    'click',
    (event) => {
      const row = event.target.closest?.('#resultsGrid .list-item');
      if (!row) return;
      const now = performance.now();
      // The event's own stamp includes the time the input waited for the page, where the engine gives it
      // on the page's clock.
      const stamp = event.timeStamp > now - 5000 && event.timeStamp <= now ? event.timeStamp : now;
      probe.pending = { clicked: stamp, id: row.dataset.videoId };
    },
    true,
  );
  // Media events do not bubble; caught on their way down the document, they come from whichever of the
  // page's two audio elements plays the track (they take turns when one track runs into the next).
  document.addEventListener(
    'playing',
    (event) => {
      if (!(event.target instanceof HTMLAudioElement)) return;
      const pending = probe.pending;
      if (!pending) return;
      probe.pending = null;
      const playing = performance.now();
      const entries = performance
        .getEntriesByType('resource')
        .filter((entry) => entry.startTime >= pending.clicked);
      const first = (test) => entries.find((entry) => test(new URL(entry.name)));
      const manifest = first((url) => url.pathname === '/stream');
      const init = first((url) => /^\/stream\/.+\/init/.test(url.pathname));
      const media = first((url) => /^\/stream\/.+\/seg-/.test(url.pathname));
      const at = (entry, key) => (entry ? entry[key] - pending.clicked : null);
      probe.done.push({
        id: pending.id,
        total: playing - pending.clicked,
        manifestSent: at(manifest, 'startTime'),
        manifestIn: at(manifest, 'responseEnd'),
        initSent: at(init, 'startTime'),
        initIn: at(init, 'responseEnd'),
        mediaSent: at(media, 'startTime'),
        mediaIn: at(media, 'responseEnd'),
      });
      performance.clearResourceTimings();
    },
    true,
  );
  performance.setResourceTimingBufferSize(2000);
  window.__events = [];
  for (const type of [
    'play',
    'playing',
    'pause',
    'waiting',
    'canplay',
    'loadedmetadata',
    'error',
    'emptied',
    'stalled',
  ]) {
    document.addEventListener(
      type,
      (event) => {
        if (event.target instanceof HTMLAudioElement)
          window.__events.push(`${type}:${event.target.id}@${Math.round(performance.now())}`);
      },
      true,
    );
  }
  return true;
}

function showResults(query) {
  const field = document.getElementById('songSearch');
  field.value = query;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
}

// Centre of result row `n` in page coordinates, or null while the rows are not there.
function rowCentre(n) {
  const row = document.querySelectorAll('#resultsGrid .list-item')[n];
  if (!row) return null;
  row.scrollIntoView({ block: 'nearest' });
  const box = row.getBoundingClientRect();
  return {
    x: Math.round(box.left + Math.min(box.width / 2, 200)),
    y: Math.round(box.top + box.height / 2),
  };
}

// The real window's page through WebKit's remote inspector.
async function connectInspector(port) {
  const deadline = Date.now() + 60000;
  let socketPath = null;
  while (!socketPath) {
    if (Date.now() > deadline)
      throw new Error('the window never offered its page to the inspector');
    try {
      const listing = await (await fetch(`http://127.0.0.1:${port}/`)).text();
      if (/targeturl">http:\/\/127\.0\.0\.1/.test(listing))
        socketPath = /socket\/\d+\/\d+\/WebPage/.exec(listing)?.[0];
    } catch {
      // not listening yet
    }
    if (!socketPath) await new Promise((resolve) => setTimeout(resolve, 250));
  }
  const socket = new WebSocket(`ws://127.0.0.1:${port}/${socketPath}`);
  let targetId = null;
  let nextId = 0;
  const waiting = new Map();
  const targetReady = new Promise((resolve) => {
    socket.onmessage = (message) => {
      const data = JSON.parse(String(message.data));
      if (data.method === 'Target.targetCreated' && data.params.targetInfo.type === 'page') {
        targetId = data.params.targetInfo.targetId;
        resolve();
      } else if (data.method === 'Target.dispatchMessageFromTarget') {
        const reply = JSON.parse(data.params.message);
        waiting.get(reply.id)?.(reply);
        waiting.delete(reply.id);
      }
    };
  });
  await new Promise((resolve, reject) => {
    socket.onopen = resolve;
    socket.onerror = () => reject(new Error('the inspector socket failed'));
  });
  await targetReady;
  const evaluate = (fn, arg) =>
    new Promise((resolve, reject) => {
      nextId += 1;
      const id = nextId;
      waiting.set(id, (reply) => {
        const result = reply.result?.result;
        if (reply.error || reply.result?.wasThrown) reject(new Error(JSON.stringify(reply)));
        else resolve(result?.value);
      });
      const expression = `(${fn})(${JSON.stringify(arg ?? null)})`;
      socket.send(
        JSON.stringify({
          id,
          method: 'Target.sendMessageToTarget',
          params: {
            targetId,
            message: JSON.stringify({
              id,
              method: 'Runtime.evaluate',
              params: { expression, returnByValue: true },
            }),
          },
        }),
      );
    });
  return { evaluate, close: () => socket.close() };
}

async function main() {
  const starts = parseStarts();
  const cleanup = [];
  const homeDir = tempDir('window-bench-home');
  cleanup.push(() => fs.rmSync(homeDir, { recursive: true, force: true }));
  try {
    const catalogue = await benchCatalogue();
    cleanup.push(() => catalogue.process.stop());
    const xvfb = await startXvfb();
    cleanup.push(() => xvfb.process.kill('SIGTERM'));
    const inspectorPort = await freePort();
    const windowEnv = Object.fromEntries(
      process.argv.flatMap((arg, i) =>
        process.argv[i - 1] === '--window-env' ? [arg.split(/=(.*)/s).slice(0, 2)] : [],
      ),
    );
    const orvel = startProcess(path.join(binDir, 'orvel'), [], {
      env: {
        ...windowEnv,
        DISPLAY: xvfb.display,
        ORVEL_PORT: '0',
        ORVEL_CATALOGUE_URL: catalogue.url,
        HOME: homeDir,
        XDG_DATA_HOME: path.join(homeDir, 'data'),
        XDG_CACHE_HOME: path.join(homeDir, 'cache'),
        XDG_CONFIG_HOME: path.join(homeDir, 'config'),
        XDG_RUNTIME_DIR: homeDir,
        WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspectorPort}`,
      },
    });
    cleanup.push(() => orvel.stop('SIGKILL'));
    const host = await startHeadless({ catalogueUrl: catalogue.url });
    cleanup.push(() => host.process.stop());
    const browser = await launchBrowser();
    cleanup.push(() => browser.close());

    // Chromium at the window's size.
    const page = browser.pages()[0] || (await browser.newPage());
    await page.setViewportSize({ width: 1024, height: 768 });
    await page.goto(host.url, { waitUntil: 'load' });
    const chromium = { evaluate: (fn, arg) => page.evaluate(fn, arg) };

    const windowPage = await connectInspector(inspectorPort);
    cleanup.push(() => windowPage.close());
    await until(
      () =>
        windowPage.evaluate(
          () =>
            document.readyState === 'complete' && Boolean(document.getElementById('songSearch')),
        ),
      'the window page loaded',
      60000,
    );
    const windowId = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Orvel$'], {
      env: { ...process.env, DISPLAY: xvfb.display },
      encoding: 'utf8',
    })
      .trim()
      .split('\n')[0];

    const engines = {
      window: {
        page: windowPage,
        click: ({ x, y }) =>
          execFileSync(
            'xdotool',
            ['mousemove', '--window', windowId, String(x), String(y), 'click', '1'],
            { env: { ...process.env, DISPLAY: xvfb.display } },
          ),
      },
      chromium: { page: chromium, click: ({ x, y }) => page.mouse.click(x, y) },
    };
    for (const engine of Object.values(engines)) {
      // A click on the row after the playing one would often find that track standing by (the demo's
      // tracks are short) and start it at once: this bench measures a start that loads its stream, and
      // next_start_bench the standby's.
      await engine.page.evaluate(() => localStorage.setItem('orvel_gapless_switch', 'false'));
      await engine.page.evaluate(installProbe);
      await until(() => engine.page.evaluate(showResults, uncached ? 's' : 'a'), 'search typed');
      await until(() => engine.page.evaluate(rowCentre, 0), 'result rows', 60000);
    }
    const shown = await windowPage.evaluate(
      () => document.querySelectorAll('#resultsGrid .list-item').length,
    );
    const rowCount = uncached ? shown : Math.min(5, shown);
    if (uncached && rowCount < starts + 2)
      throw new Error(`the search shows ${rowCount} tracks, too few for ${starts} uncached starts`);

    const warmUp = 2;
    for (let round = 0; round < starts + warmUp; round += 1) {
      for (const [name, engine] of Object.entries(engines)) {
        const before = await engine.page.evaluate(() => window.__startProbe.done.length);
        const centre = await engine.page.evaluate(rowCentre, round % rowCount);
        await engine.click(centre);
        try {
          await until(
            () => engine.page.evaluate((n) => window.__startProbe.done.length > n, before),
            `${name} start ${round} playing`,
          );
        } catch (error) {
          const seen = await engine.page.evaluate(() => {
            const audio = document.getElementById('audio');
            return JSON.stringify({
              pending: window.__startProbe.pending,
              title: document.getElementById('currentTitle').textContent,
              status: document.getElementById('currentStatus').textContent,
              paused: audio.paused,
              readyState: audio.readyState,
              time: audio.currentTime,
              error: audio.error?.code ?? null,
              src: audio.currentSrc,
              events: window.__events,
            });
          });
          throw new Error(
            `${error.message}; clicked at ${JSON.stringify(centre)}; the page shows ${seen}`,
            { cause: error },
          );
        }
        await new Promise((resolve) => setTimeout(resolve, 600)); // let it play a little, as a listener would
      }
    }

    const results = {};
    for (const [name, engine] of Object.entries(engines)) {
      results[name] = (await engine.page.evaluate(() => window.__startProbe.done)).slice(warmUp);
    }
    const version = browser.browser()?.version() ?? '';
    const webkit = execFileSync('dpkg-query', ['-W', '-f', '${Version}', 'libwebkit2gtk-4.1-0'], {
      encoding: 'utf8',
    });
    const fixed = (v) => (v === null ? '–' : v.toFixed(0));
    console.log(
      uncached
        ? `${starts} starts per engine, click on a result row to the element's first "playing", each a track the engine had not played (full demo library)`
        : `${starts} starts per engine, click on a result row to the element's first "playing", ${rowCount} demo tracks in turn`,
    );
    if (Object.keys(windowEnv).length > 0)
      console.log(`window environment: ${JSON.stringify(windowEnv)}`);
    console.log(
      `real window: WebKitGTK ${webkit} under Xvfb; Chromium ${version} headless; load average ${fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`,
    );
    console.log('');
    console.log('| engine | median ms | p90 ms | min ms | max ms |');
    console.log('| --- | ---: | ---: | ---: | ---: |');
    for (const [name, samples] of Object.entries(results)) {
      const s = summary(samples.map((sample) => sample.total));
      console.log(
        `| ${name === 'window' ? 'real window (WebKitGTK)' : 'Chromium'} | ${fixed(s.median)} | ${fixed(s.p90)} | ${fixed(s.min)} | ${fixed(s.max)} |`,
      );
    }
    console.log('');
    console.log('| step (median of per-start differences, ms) | real window | Chromium |');
    console.log('| --- | ---: | ---: |');
    const steps = [
      ['click → manifest request sent', (s) => s.manifestSent],
      ['manifest request → received', (s) => s.manifestIn - s.manifestSent],
      ['manifest received → init segment request sent', (s) => s.initSent - s.manifestIn],
      ['init segment request → received', (s) => s.initIn - s.initSent],
      ['init received → first media segment request sent', (s) => s.mediaSent - s.initIn],
      ['first media segment request → received', (s) => s.mediaIn - s.mediaSent],
      ['first media segment received → "playing"', (s) => s.total - s.mediaIn],
    ];
    for (const [label, step] of steps) {
      const cell = (samples) =>
        fixed(
          summary(
            samples.map((s) => {
              const value = step(s);
              return Number.isFinite(value) ? value : null;
            }),
          ).median,
        );
      console.log(`| ${label} | ${cell(results.window)} | ${cell(results.chromium)} |`);
    }
    const windowMedian = summary(results.window.map((s) => s.total)).median;
    const chromiumMedian = summary(results.chromium.map((s) => s.total)).median;
    console.log('');
    console.log(
      `real window : Chromium median ratio ${(windowMedian / chromiumMedian).toFixed(2)} (goal <= 1.5): ${windowMedian <= 1.5 * chromiumMedian ? 'MET' : 'MISSED'}`,
    );
    console.log(
      `both medians under 250 ms: ${windowMedian < 250 && chromiumMedian < 250 ? 'MET' : 'MISSED'}`,
    );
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
