// Start of the desktop window as a user sees it: from starting the process to the first frame the
// window shows that is not one plain colour (the page painted), in the real window under Xvfb, and how
// long the window stood visible but blank before that. Side by side in the same rounds:
//   floor          a bare GTK + WebKitGTK window (bench/bare_webview.c) loading a one-line page from a
//                  loopback server, drawn without GPU compositing as the window is: what any WebKitGTK
//                  window drawn that way costs on this machine
//   floor, compositing on  the same with WebKit's default compositing (the earlier floor, for
//                  information)
//   orvel warm     build/bin/orvel with a profile that has run before
//   orvel fresh    build/bin/orvel with an empty profile (its data and cache folders new), on a machine
//                  whose own caches are warm, as on any first start of Orvel on a used desktop
//   orvel new home build/bin/orvel with an empty home: the machine's per-user caches (Mesa's shader
//                  cache above all) are empty too, as on a brand-new user account (for information)
// The kinds take turns, so load on this shared machine hits them alike; each start has its own
// session bus (one running Orvel per bus) and no catalogue (nothing but the page is needed to paint).
//
//   node bench/first_paint_bench.mjs [rounds]      (default 7 rounds, after 1 unrecorded)
import { execFile, execFileSync, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import fs from 'node:fs';
import os from 'node:os';
import http from 'node:http';
import path from 'node:path';
import { binDir, buildDir, tempDir } from '../tests/support/processes.mjs';
import { loadAverage } from './window-bench-support.mjs';

const rounds = Number(process.argv[2] || 7);
const execFileAsync = promisify(execFile);
const log = (text) => console.error(`[bench] ${text}`);

// The two helpers are small C programs, built here with the system compiler.
const tools = path.join(buildDir, 'bench-tools');
fs.mkdirSync(tools, { recursive: true });
const flags = (pkgs) =>
  execFileSync('pkg-config', ['--cflags', '--libs', ...pkgs], { encoding: 'utf8' })
    .trim()
    .split(/\s+/);
const here = path.dirname(new URL(import.meta.url).pathname);
execFileSync('cc', [
  '-O2',
  '-o',
  path.join(tools, 'first-paint-probe'),
  path.join(here, 'first_paint_probe.c'),
  ...flags(['x11']),
]);
execFileSync('cc', [
  '-O2',
  '-o',
  path.join(tools, 'bare-webview'),
  path.join(here, 'bare_webview.c'),
  ...flags(['gtk+-3.0', 'webkit2gtk-4.1']),
]);

function startChild(command, args, fd3 = false) {
  return spawn(command, args, { stdio: ['ignore', 'ignore', 'pipe', ...(fd3 ? ['pipe'] : [])] });
}

async function firstLine(stream) {
  let text = '';
  for await (const chunk of stream) {
    text += chunk;
    if (text.includes('\n')) return text.trim();
  }
  throw new Error('stream ended');
}

const xvfb = startChild(
  'Xvfb',
  ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
  true,
);
const display = `:${await firstLine(xvfb.stdio[3])}`;
const page = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end('<p>Orvel</p>\n');
});
await new Promise((resolve) => page.listen(0, '127.0.0.1', resolve));
const floorUrl = `http://127.0.0.1:${page.address().port}/`;

const warmHome = tempDir('bench-warm');
const homes = [warmHome];

// The machine's per-user caches, shared by every start but the new home's: GStreamer's plugin registry
// and Mesa's shader cache (both under ~/.cache, neither is the profile's).
const machineCaches = {
  GST_REGISTRY: path.join(tools, 'gst-registry.bin'),
  MESA_SHADER_CACHE_DIR: path.join(warmHome, 'cache', 'mesa_shader_cache'),
};

async function probe(title, command, args, home, caches = machineCaches) {
  const bus = startChild(
    'dbus-daemon',
    ['--session', '--nofork', '--nopidfile', '--print-address=3'],
    true,
  );
  const address = await firstLine(bus.stdio[3]);
  try {
    // Not a synchronous call: this process also serves the floor's page.
    const { stdout: output } = await execFileAsync(
      path.join(tools, 'first-paint-probe'),
      [title, '120000', command, ...args],
      {
        encoding: 'utf8',
        env: {
          ...process.env,
          DISPLAY: display,
          DBUS_SESSION_BUS_ADDRESS: address,
          ORVEL_PORT: '0',
          ORVEL_CATALOGUE_URL: 'http://127.0.0.1:9',
          ...caches,
          HOME: home,
          XDG_DATA_HOME: path.join(home, 'data'),
          XDG_CACHE_HOME: path.join(home, 'cache'),
          XDG_CONFIG_HOME: path.join(home, 'config'),
        },
      },
    );
    const [, mapped, painted, blank] = output
      .match(/mapped_ms=([\d.]+) painted_ms=([\d.]+) blank_ms=([\d.-]+)/)
      .map(Number);
    return { mapped, painted, blank };
  } finally {
    bus.kill('SIGTERM');
  }
}

const kinds = {
  floor: () =>
    probe('Bare', path.join(tools, 'bare-webview'), ['--no-compositing', floorUrl], warmHome),
  'floor, compositing on (information)': () =>
    probe('Bare', path.join(tools, 'bare-webview'), [floorUrl], warmHome),
  'orvel warm': () => probe('Orvel', path.join(binDir, 'orvel'), [], warmHome),
  'orvel fresh': () => probe('Orvel', path.join(binDir, 'orvel'), [], newHome('bench-fresh')),
  'orvel new home': () => {
    const home = newHome('bench-new-home');
    return probe('Orvel', path.join(binDir, 'orvel'), [], home, {
      GST_REGISTRY: machineCaches.GST_REGISTRY,
    });
  },
};
function newHome(name) {
  const home = tempDir(name);
  homes.push(home);
  return home;
}
const loadAtStart = loadAverage();
const results = Object.fromEntries(Object.keys(kinds).map((k) => [k, []]));
try {
  for (let round = 0; round <= rounds; round++) {
    for (const [kind, run] of Object.entries(kinds)) {
      const r = await run();
      if (round > 0) results[kind].push(r);
      log(
        `round ${round} ${kind}: painted ${r.painted.toFixed(0)} ms, blank ${r.blank.toFixed(0)} ms`,
      );
    }
  }
} finally {
  xvfb.kill('SIGTERM');
  page.close();
  for (const home of homes) fs.rmSync(home, { recursive: true, force: true });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const floor = median(results.floor.map((r) => r.painted));
console.log(
  `Load average ${loadAtStart} at the start, ${loadAverage()} at the end; priority ${os.getPriority()}.\n`,
);
console.log(
  `| start (${rounds} rounds, medians) | window mapped | first paint | visible but blank | ratio to floor |`,
);
console.log('|---|---|---|---|---|');
for (const [kind, list] of Object.entries(results)) {
  const painted = median(list.map((r) => r.painted));
  console.log(
    `| ${kind} | ${median(list.map((r) => r.mapped)).toFixed(0)} ms | ${painted.toFixed(0)} ms | ${median(list.map((r) => r.blank)).toFixed(0)} ms | ${(painted / floor).toFixed(2)} |`,
  );
}
