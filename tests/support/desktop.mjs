// The real window under Xvfb: one X server and one private session bus per test file, the desktop
// program with a throw-away home, and the close request a window manager would send.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { after, before } from 'node:test';
import { binDir, buildDir, removeTempDir, startProcess, tempDir } from './processes.mjs';
import { connectToWindowPage, freePort, inspectorEnv } from './window-page.mjs';

// The private session bus of each display, so that programs of parallel test runs never meet there.
const sessionBuses = new Map();

// Reads the first line a child writes to its descriptor 3.
function firstLineOnFd3(child, what, errors) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`${what} did not start:\n${errors()}`)), 30000);
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    child.on('exit', () => {
      clearTimeout(timer);
      reject(new Error(`${what} exited:\n${errors()}`));
    });
  });
}

async function stopChild(child) {
  if (child && child.exitCode === null && child.signalCode === null) {
    const exited = new Promise((resolve) => child.on('exit', resolve));
    child.kill('SIGTERM');
    await exited;
  }
}

// Starts Xvfb on a display it picks itself (so parallel runs never share one), and a session bus of
// its own, before the file's tests and stops both after; returns a getter for the display name.
export function useXvfb() {
  let xvfb;
  let bus;
  let display;
  before(async () => {
    bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=3'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let busErrors = '';
    bus.stderr.on('data', (chunk) => (busErrors += chunk));
    const busAddress = await firstLineOnFd3(bus, 'dbus-daemon', () => busErrors);
    xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let errors = '';
    xvfb.stderr.on('data', (chunk) => (errors += chunk));
    display = `:${await firstLineOnFd3(xvfb, 'Xvfb', () => errors)}`;
    sessionBuses.set(display, busAddress);
  });
  after(async () => {
    sessionBuses.delete(display);
    await stopChild(xvfb);
    await stopChild(bus);
  });
  return () => display;
}

// The session bus address of `display`'s test file.
export function sessionBusOf(display) {
  return sessionBuses.get(display);
}

// build/bin/orvel on `display`, logging its requests, with its own home and runtime folders.
// Folders it made itself are removed once the program has ended.
export function startDesktop(display, env = {}) {
  const made = [];
  const home = env.HOME || made[made.push(tempDir('desktop-home')) - 1];
  const runtime = env.XDG_RUNTIME_DIR || made[made.push(tempDir('desktop-runtime')) - 1];
  const orvel = startProcess(path.join(binDir, 'orvel'), [], {
    env: {
      DISPLAY: display,
      ORVEL_PORT: '0',
      ORVEL_LOG_REQUESTS: '1',
      ORVEL_CATALOGUE_URL: 'http://127.0.0.1:9',
      DBUS_SESSION_BUS_ADDRESS: sessionBuses.get(display) || 'disabled:',
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      // GStreamer's plugin registry belongs to the machine, not the throw-away home: scanning the
      // plugins again for every start costs seconds.
      GST_REGISTRY: path.join(buildDir, 'gst-registry.bin'),
      XDG_RUNTIME_DIR: runtime,
      ...env,
    },
  });
  orvel.exited.then(() => Promise.all(made.map(removeTempDir))).catch(() => {});
  // The window is shown once the page can paint (or after a second), which may come a moment after the
  // page's script has loaded: a wait for that script also waits for the window to be on screen.
  const waitFor = orvel.waitFor.bind(orvel);
  orvel.waitFor = async (pattern, timeoutMs) => {
    const match = await waitFor(pattern, timeoutMs);
    if (pattern.source.includes('app\\.js')) await windowOnScreen(display, 20000);
    return match;
  };
  return orvel;
}

// Opens the window once for a test file, with its page reachable from the test (page.evaluate, through
// WebKit's inspector) and a throw-away home named after `name`; `prepare(home)` writes what the home needs
// before the start, `ready` is the request that marks the page as loaded. After the file's tests the
// window is closed (the program stopped if it does not end) and the home removed.
export function useWindowWithPage(display) {
  const opened = {};
  after(async () => {
    opened.page?.close();
    if (opened.orvel) {
      closeWindow(display());
      await Promise.race([
        opened.orvel.exited,
        new Promise((resolve) => setTimeout(resolve, 10000)),
      ]);
      await opened.orvel.stop('SIGKILL');
    }
    if (opened.home) await removeTempDir(opened.home);
  });
  return async function openWindowWithPage({
    name,
    env = {},
    prepare,
    ready = /GET \/scripts\/app\.js 200/,
  }) {
    opened.home = tempDir(name);
    if (prepare) await prepare(opened.home);
    const inspector = await freePort();
    opened.inspector = inspector; // to reach the page again after it reloads
    opened.orvel = startDesktop(display(), {
      HOME: opened.home,
      ...env,
      ...inspectorEnv(inspector),
    });
    await opened.orvel.waitFor(ready, 60000);
    opened.page = await connectToWindowPage(inspector);
    return { ...opened };
  };
}

// Polls `check` (which may be async) every 200 ms until it gives a truthy value, and returns it.
// `accept` decides instead, when given, what the polled value must be; a time-out names the last value.
export async function until(what, check, timeoutMs = 20000, accept = Boolean) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (accept(value)) return value;
    if (Date.now() > deadline)
      throw new Error(`timed out waiting for ${what} (last seen: ${JSON.stringify(value)})`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// Waits (at most `timeoutMs`) until a window titled Orvel is on screen.
export async function windowOnScreen(display, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Orvel$'], {
      env: { ...process.env, DISPLAY: display },
    });
    if (found.status === 0) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Asks the visible window titled "Orvel" to close; true when there was one.
export function closeWindow(display) {
  const result = spawnSync(path.join(binDir, 'orvel-close-window'), ['Orvel'], {
    env: { ...process.env, DISPLAY: display },
  });
  return result.status === 0;
}

// Points of the page at the window's opening size, 1024 x 768: the header's search field and the first
// row of the track results below the tabs.
const searchField = [630, 32];
const firstResultRow = [620, 210];

// Runs xdotool against `display` and gives back what it printed.
export function xdotool(display, ...args) {
  return execFileSync('xdotool', args, {
    env: { ...process.env, DISPLAY: display },
    encoding: 'utf8',
  });
}

// Types `query` into the window's search field the way a user would, and waits for the search to reach
// the host. The page wires the field only when its start-up has run, which no request marks, so the
// typing is repeated (field selected first) until a search goes out.
export async function searchInWindow(orvel, display, query) {
  await windowOnScreen(display, 20000);
  const windowId = xdotool(display, 'search', '--onlyvisible', '--name', '^Orvel$')
    .trim()
    .split('\n')[0];
  const sent = new RegExp(`GET /api/search\\?q=${encodeURIComponent(query)} 200`);
  for (let attempt = 1; ; attempt++) {
    xdotool(display, 'mousemove', '--window', windowId, ...searchField.map(String), 'click', '1');
    xdotool(display, 'key', 'ctrl+a');
    xdotool(display, 'type', '--delay', '40', query);
    try {
      await orvel.waitFor(sent, 8000);
      break;
    } catch (error) {
      if (attempt === 6) throw error;
    }
  }
  await orvel.waitFor(/GET \/api\/lyrics\?\S+ 200/, 30000); // the rows are drawn (their lyrics are prefetched)
  return windowId;
}

// Clicks the first row of the track results.
export function clickFirstResult(display, windowId) {
  xdotool(display, 'mousemove', '--window', windowId, ...firstResultRow.map(String), 'click', '1');
}

// Waits until the window's page has run its start-up: the entry module sets the search field's text.
export function pageWired(page) {
  return until(
    'the page to be wired',
    () =>
      page.evaluate(
        `document.getElementById('songSearch')?.placeholder === 'Search songs, artists...'`,
      ),
    60000,
  );
}

// Signs a new user up through the window's account dialog and waits until the page holds them.
export async function signUpInWindow(page, name, password = 'window-Pass-1234') {
  await page.evaluate(
    `(() => {
    document.getElementById('profileBtn').click();
    document.querySelector('.auth-tab[data-tab="signup"]').click();
    document.getElementById('signupUser').value = ${JSON.stringify(name)};
    document.getElementById('signupPass').value = ${JSON.stringify(password)};
    document.getElementById('signupPassConfirm').value = ${JSON.stringify(password)};
    document.querySelector('#signupForm .auth-submit').click();
  })()`,
    { asUser: true },
  );
  await until(
    'the new user signed in',
    () => page.evaluate(`localStorage.getItem('orvel_user') === ${JSON.stringify(name)}`),
    90000,
  );
}

// Looks windows up by name. A search walks every window of the display, and one that closes meanwhile
// (a tooltip, a list) fails it: it is tried again.
export function searchWindows(display, name) {
  for (let attempt = 1; ; attempt++) {
    try {
      return xdotool(display, 'search', '--onlyvisible', '--name', name)
        .trim()
        .split('\n')
        .filter(Boolean);
    } catch (error) {
      if (attempt === 5) throw error;
    }
  }
}

// The visible window titled Orvel: its X id and where it is on the screen.
export function orvelWindow(display) {
  const [id] = searchWindows(display, '^Orvel$');
  const [, x, y] = xdotool(display, 'getwindowgeometry', id).match(/Position: (-?\d+),(-?\d+)/);
  return { id, x: Number(x), y: Number(y) };
}
