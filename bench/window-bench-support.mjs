// What the benchmarks that run the real window share: an X server of their own, the window on a
// catalogue with its page reachable through WebKit's remote inspector, polling and medians.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { binDir, buildDir, startProcess, tempDir } from '../tests/support/processes.mjs';
import { connectToWindowPage, freePort, inspectorEnv } from '../tests/support/window-page.mjs';

export function startXvfb() {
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

// build/bin/orvel on `display` against `catalogueUrl`, with a throw-away home; `page` runs script in it.
export async function startWindow(display, catalogueUrl, env = {}) {
  const home = tempDir('window-bench-home');
  const inspector = await freePort();
  const orvel = startProcess(path.join(binDir, 'orvel'), [], {
    env: {
      DISPLAY: display,
      ORVEL_PORT: '0',
      ORVEL_CATALOGUE_URL: catalogueUrl,
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_RUNTIME_DIR: home,
      GST_REGISTRY: path.join(buildDir, 'gst-registry.bin'),
      ...inspectorEnv(inspector),
      ...env,
    },
  });
  const page = await connectToWindowPage(inspector);
  return {
    page,
    async stop() {
      page.close();
      await orvel.stop('SIGKILL');
      await new Promise((resolve) => setTimeout(resolve, 500)); // WebKit's own processes let go of the home
      fs.rmSync(home, { recursive: true, force: true, maxRetries: 5 });
    },
  };
}

export async function until(check, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export function summary(values) {
  const sorted = values.filter((v) => v !== null && Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return { median: null, p90: null, min: null, max: null, count: 0 };
  const middle = sorted.length / 2;
  const median =
    sorted.length % 2 ? sorted[Math.floor(middle)] : (sorted[middle - 1] + sorted[middle]) / 2;
  return {
    median,
    p90: sorted[Math.min(sorted.length - 1, Math.floor(0.9 * sorted.length))],
    min: sorted[0],
    max: sorted.at(-1),
    count: sorted.length,
  };
}

export function loadAverage() {
  return fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
}
