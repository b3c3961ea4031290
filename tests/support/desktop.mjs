// The real window under Xvfb: one X server per test file, the desktop program with a throw-away home,
// and the close request a window manager would send.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before } from 'node:test';
import { binDir, startProcess, tempDir } from './processes.mjs';

// Starts Xvfb on a free display before the file's tests and stops it after; returns a getter.
export function useXvfb() {
  let xvfb;
  let display;
  before(async () => {
    for (let n = 90; n < 190 && !display; n++) {
      if (!fs.existsSync(`/tmp/.X11-unix/X${n}`) && !fs.existsSync(`/tmp/.X${n}-lock`)) display = `:${n}`;
    }
    xvfb = startProcess('Xvfb', [display, '-screen', '0', '1280x1024x24', '-nolisten', 'tcp']);
    for (let i = 0; i < 100 && !fs.existsSync(`/tmp/.X11-unix/X${display.slice(1)}`); i++) await new Promise((r) => setTimeout(r, 100));
  });
  after(async () => {
    await xvfb?.stop();
  });
  return () => display;
}

// build/bin/orvel on `display`, logging its requests, with its own home and runtime folders.
export function startDesktop(display, env = {}) {
  const home = env.HOME || tempDir('desktop-home');
  return startProcess(path.join(binDir, 'orvel'), [], {
    env: {
      DISPLAY: display,
      ORVEL_PORT: '0',
      ORVEL_LOG_REQUESTS: '1',
      ORVEL_CATALOGUE_URL: 'http://127.0.0.1:9',
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_RUNTIME_DIR: tempDir('desktop-runtime'),
      ...env,
    },
  });
}

// Asks the visible window titled "Orvel" to close; true when there was one.
export function closeWindow(display) {
  const result = spawnSync(path.join(binDir, 'orvel-close-window'), ['Orvel'], { env: { ...process.env, DISPLAY: display } });
  return result.status === 0;
}
