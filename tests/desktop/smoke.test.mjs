// The real desktop window under Xvfb: it opens at 1024 x 768 titled "Orvel" (then where it was
// closed), loads the page through the in-process server, ends with status 0 when the window is
// closed and with another when it cannot start, and runs once per desktop session.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';
import { closeWindow, startDesktop, useXvfb, xdotool } from '../support/desktop.mjs';
import { removeTempDir, tempDir } from '../support/processes.mjs';

const display = useXvfb();

test('the window loads the page and closing it ends the program with status 0', async () => {
  const orvel = startDesktop(display());
  try {
    await orvel.waitFor(/GET \/_orvel\/runtime\.js 200/, 60000);
    await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    const geometry = xdotool(
      display(),
      'search',
      '--onlyvisible',
      '--name',
      '^Orvel$',
      'getwindowgeometry',
    );
    assert.match(geometry, /Geometry: 1024x768/);
    assert.ok(closeWindow(display()));
    const { code, signal } = await orvel.exited;
    assert.equal(signal, null);
    assert.equal(code, 0);
  } finally {
    await orvel.stop('SIGKILL');
  }
});

test('with ORVEL_PORT naming a port another program holds, the program ends at once with a non-zero status and says why', async () => {
  const holder = net.createServer();
  await new Promise((resolve, reject) =>
    holder.once('error', reject).listen(0, '127.0.0.1', resolve),
  );
  const orvel = startDesktop(display(), { ORVEL_PORT: String(holder.address().port) });
  try {
    const { code, signal } = await orvel.exited;
    if (!orvel.child.stderr.readableEnded)
      await new Promise((resolve) => orvel.child.stderr.once('end', resolve));
    assert.equal(signal, null);
    assert.notEqual(code, 0);
    assert.match(
      orvel.output.stderr,
      /failed to start the page server: failed to bind 127\.0\.0\.1:\d+: Address already in use/,
    );
  } finally {
    await orvel.stop('SIGKILL');
    holder.close();
  }
});

test('the profile lives in folders named after the executable', async () => {
  const home = tempDir('desktop-profile');
  const orvel = startDesktop(display(), { HOME: home });
  try {
    await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    assert.ok(closeWindow(display()));
    assert.equal((await orvel.exited).code, 0);
    assert.ok(
      fs.existsSync(path.join(home, 'data', 'orvel')),
      'profile folder under XDG_DATA_HOME/orvel',
    );
    assert.deepEqual(fs.readdirSync(home).sort(), ['cache', 'config', 'data']);
    assert.deepEqual(
      fs.readdirSync(path.join(home, 'config')),
      ['orvel'],
      'only the window geometry under XDG_CONFIG_HOME/orvel',
    );
  } finally {
    await orvel.stop('SIGKILL');
    await removeTempDir(home);
  }
});

function windowGeometry(windowId) {
  const text = xdotool(display(), 'getwindowgeometry', windowId);
  const [, x, y] = text.match(/Position: (-?\d+),(-?\d+)/);
  const [, width, height] = text.match(/Geometry: (\d+)x(\d+)/);
  return { x: Number(x), y: Number(y), width: Number(width), height: Number(height) };
}

function visibleWindows() {
  const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Orvel$'], {
    env: { ...process.env, DISPLAY: display() },
    encoding: 'utf8',
  });
  return found.stdout.trim().split('\n').filter(Boolean);
}

test('a second start raises the running window and ends with status 0', async () => {
  const home = tempDir('desktop-single');
  const first = startDesktop(display(), { HOME: home });
  let second;
  try {
    await first.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    const [windowId] = visibleWindows();
    // The user has put the window away; starting Orvel again must bring it back, not open another.
    xdotool(display(), 'windowunmap', '--sync', windowId);
    assert.deepEqual(visibleWindows(), []);
    second = startDesktop(display(), { HOME: home });
    assert.deepEqual(await second.exited, { code: 0, signal: null });
    assert.doesNotMatch(second.output.stderr, /GET /, 'the second copy serves nothing');
    for (let i = 0; i < 50 && visibleWindows().length === 0; i++)
      await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(visibleWindows(), [windowId]);
    assert.equal(first.child.exitCode, null, 'the first copy runs on');
    assert.ok(closeWindow(display()));
    assert.deepEqual(await first.exited, { code: 0, signal: null });
  } finally {
    await first.stop('SIGKILL');
    await second?.stop('SIGKILL');
    await removeTempDir(home);
  }
});

test('the window opens where it was closed, with the same size', async () => {
  const home = tempDir('desktop-geometry');
  let orvel = startDesktop(display(), { HOME: home });
  try {
    await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    let [windowId] = visibleWindows();
    const opened = windowGeometry(windowId);
    assert.deepEqual([opened.width, opened.height], [1024, 768]);
    xdotool(display(), 'windowsize', '--sync', windowId, '900', '640');
    xdotool(display(), 'windowmove', '--sync', windowId, '120', '80');
    await new Promise((r) => setTimeout(r, 300));
    assert.ok(closeWindow(display()));
    assert.equal((await orvel.exited).code, 0);
    const keyFile = fs.readFileSync(path.join(home, 'config', 'orvel', 'window.ini'), 'utf8');
    assert.match(keyFile, /width=900\nheight=640\nx=120\ny=80\nmaximized=false/);

    orvel = startDesktop(display(), { HOME: home });
    await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    [windowId] = visibleWindows();
    assert.deepEqual(windowGeometry(windowId), { x: 120, y: 80, width: 900, height: 640 });
    assert.ok(closeWindow(display()));
    assert.equal((await orvel.exited).code, 0);
  } finally {
    await orvel.stop('SIGKILL');
    await removeTempDir(home);
  }
});

test('with the usual port held by another program, the window still opens and says what that means', async () => {
  // Holds the usual port if it is free; if another program holds it already, the outcome is the same.
  const holder = net.createServer();
  await new Promise((resolve) => holder.once('error', resolve).listen(43117, '127.0.0.1', resolve));
  const home = tempDir('desktop-port');
  const orvel = startDesktop(display(), { HOME: home, ORVEL_PORT: undefined });
  try {
    const [, port] = await orvel.waitFor(
      /Orvel runs on port (\d+) this time, so the queue, settings and other saved state of port 43117 are not visible in this run/,
      60000,
    );
    assert.ok(Number(port) > 43117 && Number(port) <= 43127);
    await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    assert.ok(closeWindow(display()));
    assert.equal((await orvel.exited).code, 0);
  } finally {
    await orvel.stop('SIGKILL');
    holder.close();
    await removeTempDir(home);
  }
});
