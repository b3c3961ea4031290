// Time to first sound: from the page's playSong for a demo track to the audio element's first
// "playing" event, in headless Chromium on the page served by orvel-headless in front of
// orvel-catalogue (the small demo library). The shipped dashjs loads the manifest at
// /stream?id=ID&format=flac through the host, then the init and first media segments.
//
// Every start is cold: a new browser context (empty cache and storage) opens the page, waits until
// its network is quiet, then plays. In the same rounds, two references on the same element: a bare
// dashjs player on the same manifest (the page's own work left out) and the whole FLAC file
// (/stream?id=ID&format=flac&direct=1) as the source (dashjs left out), so that the page's share and
// dashjs's share stand apart from the browser's and the machine's. Component times come from the
// page's resource timing, the page's main-thread metrics and the catalogue's request log.
// (playback_start_bench.mjs times repeated starts in one open page instead.)
//
//   node bench/cold_start_bench.mjs [--write] [starts]      (default 20 starts of each kind, after 2 unrecorded)
//     --write   replace the cold start figures in bench/README.md with this run's tables
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromiumFlags } from '../tests/support/browser.mjs';
import { startCatalogue } from '../tests/support/catalogue.mjs';
import { repoDir, startHeadless, tempDir } from '../tests/support/processes.mjs';

const args = process.argv.slice(2);
const writeReadme = args.includes('--write');
const starts = Number(args.find((a) => !a.startsWith('--')) || 20);
if (!(starts >= 5 && starts <= 100)) {
  console.error('cold_start_bench: starts 5..100');
  process.exit(1);
}
const warmUps = 2;
const TARGET_MS = 250;
const log = (text) => console.error(`[bench] ${text}`);

const require = createRequire(path.join(repoDir, 'frontend', 'package.json'));
const { chromium } = require('playwright-core');

const catalogue = await startCatalogue();
const host = await startHeadless({ catalogueUrl: catalogue.url });
// Chromium's own temporary files (a copy of its icon at every start) go into a folder removed at the end.
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: chromiumFlags,
  env: { ...process.env, TMPDIR: tempDir('chromium-tmp') },
});
const stopAll = async () => {
  await browser.close().catch(() => {});
  await host.process.stop();
  await catalogue.process.stop();
  fs.rmSync(host.runtimeDir, { recursive: true, force: true });
};
process.on('SIGINT', () => stopAll().then(() => process.exit(130)));

// One cold start of `kind` ('dash': the page's playSong; 'file': the whole file as the element's
// source). Resolves with times in ms from the play request.
async function coldStart(kind, song) {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(host.url, { waitUntil: 'networkidle', timeout: 30000 });
    // The page fetches the DASH library at a user's first pointer or key press (or at the first start
    // without one) and makes its player when idle after that: a user reaches for the page before playing.
    await page.dispatchEvent('body', 'pointerdown');
    await page.waitForFunction(() => Boolean(window.dashjs), null, { timeout: 30000 });
    await page.waitForLoadState('networkidle');
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const mainThread = async () =>
      Object.fromEntries(
        (await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]),
      );
    const cpuBefore = descendantCpuMs();
    const threadBefore = await mainThread();
    const result = await page.evaluate(
      async ({ kind: how, song: s }) => {
        const { playSong, streamAddress } = await import('/scripts/player/audio-core.js');
        const audio = document.getElementById('audio');
        performance.setResourceTimingBufferSize(1000);
        let started = 0;
        const marks = {};
        const mark = (name) => {
          marks[name] ??= performance.now() - started;
        };
        for (const name of ['loadstart', 'loadedmetadata', 'canplay', 'playing'])
          audio.addEventListener(name, () => mark(name));
        // Notes when the page's dashjs player is made and initialised, without changing what it does. The
        // page makes its player once while idle, so a start normally finds it made and notes nothing here.
        const library = window.dashjs;
        const makeFactory = library.MediaPlayer;
        library.MediaPlayer = new Proxy(makeFactory, {
          apply(target, self, factoryArgs) {
            const factory = Reflect.apply(target, self, factoryArgs);
            const create = factory.create;
            factory.create = function createNoted(...createArgs) {
              mark('player create');
              const player = create.apply(this, createArgs);
              const initialize = player.initialize;
              player.initialize = function initializeNoted(...initArgs) {
                mark('player initialize');
                const value = initialize.apply(this, initArgs);
                mark('player initialized');
                return value;
              };
              return player;
            };
            return factory;
          },
        });
        const playing = new Promise((resolve, reject) => {
          audio.addEventListener('playing', resolve, { once: true });
          setTimeout(() => reject(new Error('no "playing" within 15 s')), 15000);
        });
        started = performance.now();
        if (how === 'dash') {
          playSong(s.videoId, s.title, s.thumb, s.channel, '', s.duration);
        } else if (how === 'bare') {
          // The same library, address and buffer settings as the page's start, nothing else.
          const player = window.dashjs.MediaPlayer().create();
          player.updateSettings({
            streaming: { buffer: { bufferTimeAtTopQuality: 1.5, bufferTimeDefault: 2.0 } },
          });
          player.initialize(audio, streamAddress(s.videoId), true);
        } else {
          audio.src = streamAddress(s.videoId, { direct: true });
          audio.play().catch(() => {});
        }
        await playing;
        const since = (t) => (t > 0 ? t - started : null);
        const resources = performance
          .getEntriesByType('resource')
          .filter((e) => e.startTime >= started && new URL(e.name).pathname.startsWith('/stream'))
          .map((e) => ({
            path: new URL(e.name).pathname + new URL(e.name).search,
            start: since(e.startTime),
            firstByte: since(e.responseStart),
            end: since(e.responseEnd),
          }));
        return { playing: marks.playing, marks, resources };
      },
      { kind, song },
    );
    const threadAfter = await mainThread();
    const cpuAfter = descendantCpuMs();
    result.cpu = Object.fromEntries(
      Object.keys(cpuAfter).map((k) => [k, cpuAfter[k] - cpuBefore[k]]),
    );
    result.cpu.mainThread = (threadAfter.TaskDuration - threadBefore.TaskDuration) * 1000;
    result.cpu.script = (threadAfter.ScriptDuration - threadBefore.ScriptDuration) * 1000;
    result.cpu.layout =
      (threadAfter.LayoutDuration +
        threadAfter.RecalcStyleDuration -
        threadBefore.LayoutDuration -
        threadBefore.RecalcStyleDuration) *
      1000;
    if (errors.length > 0)
      throw new Error(`page errors during a ${kind} start: ${errors.join('; ')}`);
    return result;
  } finally {
    await context.close();
  }
}

// CPU time (ms, user + system) used so far by orvel-headless and orvel-catalogue started by this process.
const ticksPerSecond =
  Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;
function descendantCpuMs() {
  const procs = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      procs.push({
        pid: Number(entry),
        ppid: Number(fields[1]),
        name,
        ms: ((Number(fields[11]) + Number(fields[12])) * 1000) / ticksPerSecond,
      });
    } catch {
      // the process ended while we looked
    }
  }
  const mine = new Set([process.pid]);
  for (let grown = true; grown;) {
    grown = false;
    for (const p of procs)
      if (!mine.has(p.pid) && mine.has(p.ppid)) {
        mine.add(p.pid);
        grown = true;
      }
  }
  const sums = { host: 0, catalogue: 0 };
  for (const p of procs) {
    if (!mine.has(p.pid) || p.pid === process.pid) continue;
    if (p.name.startsWith('orvel-headless')) sums.host += p.ms;
    else if (p.name.startsWith('orvel-catalogu')) sums.catalogue += p.ms;
  }
  return sums;
}

function percentile(values, p) {
  const sorted = values.filter((v) => typeof v === 'number').sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}
const fmt = (v) => (Number.isNaN(v) ? '–' : v.toFixed(0));

try {
  // The song record as the page's result lists make it from a search reply.
  const songs = await (async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(host.url, { waitUntil: 'load' });
    const found = await page.evaluate(async () => {
      const reply = await (await fetch('/api/recommendations')).json();
      return reply.items.map((t) => ({
        videoId: String(t.id),
        title: t.name,
        thumb: t.album_pic ?? '',
        channel: t.artist ?? '',
        duration: t.duration_formatted ?? '',
      }));
    });
    await context.close();
    return found;
  })();
  if (songs.length === 0) throw new Error('the demo catalogue suggests no tracks');
  const song = songs[0];
  log(
    `catalogue ${catalogue.url}, host ${host.url}, track ${song.videoId} "${song.title}" (${song.duration})`,
  );

  const kinds = ['dash', 'bare', 'file'];
  const runs = Object.fromEntries(kinds.map((k) => [k, []]));
  for (let round = 0; round < warmUps + starts; round += 1) {
    // Turn the order round each round, so that no kind always follows the same other.
    const order = kinds.map((_, i) => kinds[(i + round) % kinds.length]);
    for (const kind of order) {
      const logFrom = catalogue.process.output.stderr.length;
      const r = await coldStart(kind, song);
      // The catalogue logs a request when its answer is complete; give the last one a moment.
      await new Promise((resolve) => setTimeout(resolve, 100));
      r.served = [
        ...catalogue.process.output.stderr
          .slice(logFrom)
          .matchAll(/"GET (\/stream[^ "]*)" (\d+) (\d+) ([\d.]+)ms/g),
      ].map((m) => ({ path: m[1], status: Number(m[2]), bytes: Number(m[3]), ms: Number(m[4]) }));
      if (round >= warmUps) runs[kind].push(r);
      log(
        `${round < warmUps ? 'warm-up' : `start ${round - warmUps + 1}`} ${kind}: playing after ${r.playing.toFixed(0)} ms`,
      );
    }
  }

  // Component times of a DASH start, per run.
  const find = (r, test) => r.resources.find((e) => test(e.path));
  const isManifest = (p) =>
    p.startsWith('/stream?') && p.includes('format=flac') && !p.includes('direct=1');
  const isInit = (p) => p.endsWith('/init.mp4');
  const isFirstSegment = (p) => /seg-0*1\.m4s$/.test(p);
  const served = (r, test) => r.served.find((e) => test(e.path))?.ms;
  const between = (from, to) => (r) => {
    const a = from(r);
    const b = to(r);
    return typeof a === 'number' && typeof b === 'number' ? b - a : undefined;
  };
  const at = (test, field) => (r) => find(r, test)?.[field];
  const marked = (name) => (r) => r.marks[name];
  const dashColumns = [
    [
      "play request → manifest request sent (playSong's own steps, dashjs attaching the source)",
      between(() => 0, at(isManifest, 'start')),
    ],
    [
      'dashjs create + initialize during the start (synchronous; – when the player was made ahead)',
      between(marked('player create'), marked('player initialized')),
    ],
    [
      'manifest request → received (through the host)',
      between(at(isManifest, 'start'), at(isManifest, 'end')),
    ],
    [
      'manifest received → init segment request sent',
      between(at(isManifest, 'end'), at(isInit, 'start')),
    ],
    ['init segment request → received', between(at(isInit, 'start'), at(isInit, 'end'))],
    [
      'init segment received → first media segment request sent',
      between(at(isInit, 'end'), at(isFirstSegment, 'start')),
    ],
    [
      'first media segment request → received',
      between(at(isFirstSegment, 'start'), at(isFirstSegment, 'end')),
    ],
    [
      'first media segment received → "playing"',
      between(at(isFirstSegment, 'end'), marked('playing')),
    ],
    ['catalogue handler: manifest', (r) => served(r, isManifest)],
    ['catalogue handler: first media segment', (r) => served(r, isFirstSegment)],
  ];
  const firstSegmentBytes = runs.dash
    .map((r) => r.served.find((e) => isFirstSegment(e.path))?.bytes)
    .find((b) => b);
  const allPlaying = kinds.every((k) => runs[k].every((r) => Number.isFinite(r.playing)));

  const dashMs = runs.dash.map((r) => r.playing);
  const cpuCells = (list) =>
    ['mainThread', 'script', 'layout', 'host', 'catalogue']
      .map((k) =>
        fmt(
          percentile(
            list.map((r) => r.cpu[k]),
            50,
          ),
        ),
      )
      .join(' | ');
  const lines = [];
  lines.push(
    '| start | cold starts | median ms | p90 ms | min ms | max ms | page main thread busy ms | of it script ms | of it style + layout ms | orvel-headless CPU ms | orvel-catalogue CPU ms |',
  );
  lines.push('| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |');
  const labels = {
    dash: "playSong (the page's start: dashjs, manifest through the host)",
    bare: 'bare dashjs on the same manifest, same buffer settings',
    file: "reference: whole FLAC file as the element's source",
  };
  for (const kind of kinds) {
    const ms = runs[kind].map((r) => r.playing);
    lines.push(
      `| ${labels[kind]} | ${ms.length} | ${fmt(percentile(ms, 50))} | ${fmt(percentile(ms, 90))} | ` +
        `${fmt(Math.min(...ms))} | ${fmt(Math.max(...ms))} | ${cpuCells(runs[kind])} |`,
    );
  }
  lines.push('');
  lines.push(
    '| DASH start, component (each a median of per-start differences) | median ms | p90 ms |',
  );
  lines.push('| --- | ---: | ---: |');
  for (const [label, pick] of dashColumns) {
    const values = runs.dash.map(pick);
    lines.push(`| ${label} | ${fmt(percentile(values, 50))} | ${fmt(percentile(values, 90))} |`);
  }
  lines.push('');
  const median = percentile(dashMs, 50);
  lines.push('| target | measured | goal | result |');
  lines.push('| --- | ---: | ---: | --- |');
  lines.push(
    `| play request → "playing", median of ${dashMs.length} cold starts | ${fmt(median)} ms | ≤ ${TARGET_MS} ms | ${median <= TARGET_MS ? 'met' : 'MISSED'} |`,
  );
  lines.push('');
  const madeAhead = runs.dash.filter((r) => r.marks['player create'] === undefined).length;
  lines.push(
    `Track ${song.videoId} of the small demo library (${song.duration}); first media segment ${firstSegmentBytes ? `${(firstSegmentBytes / 1024).toFixed(0)} KB` : 'size unknown'}. ` +
      `${allPlaying ? 'Every start reached "playing".' : 'Some starts did not reach "playing".'} ` +
      `${madeAhead} of ${runs.dash.length} playSong starts found the page's dashjs player made ahead.`,
  );
  lines.push(
    `Busy and CPU columns: medians over the starts of the time from just before the play request until "playing" ` +
      `(the measurement's few set-up lines included): the page's main thread in tasks (Chromium's TaskDuration) and in script ` +
      `(ScriptDuration) and in style and layout, and user+system CPU of the host and the catalogue (10 ms ticks). ` +
      `Load average ${os
        .loadavg()
        .map((l) => l.toFixed(1))
        .join(', ')} at the end of the run.`,
  );
  const table = lines.join('\n');
  console.log(`\n${table}`);

  if (writeReadme) {
    const readme = path.join(repoDir, 'bench', 'README.md');
    const chromiumVersion = browser.version();
    const section = [
      '<!-- cold-start-figures:begin -->',
      `Run on ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC, ${os.cpus().length} cores (${os.cpus()[0]?.model.trim()}), ` +
        `shared with other work; Chromium ${chromiumVersion} headless.`,
      `Command: \`node bench/cold_start_bench.mjs --write${starts !== 20 ? ` ${starts}` : ''}\` (${starts} cold starts of each kind, interleaved, after ${warmUps} unrecorded rounds)`,
      '',
      table,
      '<!-- cold-start-figures:end -->',
    ].join('\n');
    const text = fs.readFileSync(readme, 'utf8');
    const updated = text.includes('<!-- cold-start-figures:begin -->')
      ? text.replace(
          /<!-- cold-start-figures:begin -->[\s\S]*?<!-- cold-start-figures:end -->/,
          () => section,
        )
      : `${text.trimEnd()}\n\n## Cold track start figures\n\n${section}\n`;
    fs.writeFileSync(readme, updated);
    log(`figures written to ${readme}`);
  }
} finally {
  await stopAll();
}
