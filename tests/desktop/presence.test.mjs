// The real desktop window under Xvfb: closing it while a Discord activity is shown clears the activity
// before the program ends with status 0.
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { test } from 'node:test';
import { closeWindow, startDesktop, useXvfb } from '../support/desktop.mjs';
import { startFakeDiscord } from '../support/fake-discord.mjs';
import { tempDir } from '../support/processes.mjs';

const display = useXvfb();

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

function request(port, { method = 'GET', path: target, headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => (text += chunk));
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

// Makes the call the page's bridge makes for window.App.UpdateDiscordPresence(...args): same origin,
// same per-process secret (read from the runtime script the window loaded).
async function updateAsThePage(port, args) {
  const runtime = await request(port, { path: '/_orvel/runtime.js' });
  const secret = runtime.text.match(/const secret = "([0-9a-f]+)"/)?.[1];
  assert.ok(secret, 'the runtime script carries the call secret');
  return request(port, {
    method: 'POST',
    path: '/_orvel/call',
    headers: {
      'Content-Type': 'application/json',
      Origin: `http://127.0.0.1:${port}`,
      'X-Orvel-Call-Secret': secret,
    },
    body: JSON.stringify({ object: 'App', method: 'UpdateDiscordPresence', args }),
  });
}

test('closing the window while connected clears the activity before the program ends', async () => {
  const runtimeDir = tempDir('desktop-presence-runtime');
  const discord = await startFakeDiscord(runtimeDir);
  const port = await freePort();
  const orvel = startDesktop(display(), { ORVEL_PORT: String(port), XDG_RUNTIME_DIR: runtimeDir });
  try {
    await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    const update = await updateAsThePage(port, ['Song', 'Artist', 200, 50, '', '', '']);
    assert.deepEqual([update.status, JSON.parse(update.text)], [200, { ok: true }]);
    await discord.waitForFrames(2);
    assert.deepEqual(
      discord.frames.map((f) => f.opcode),
      [0, 1],
    );

    assert.ok(closeWindow(display()));
    const { code, signal } = await orvel.exited;
    assert.equal(signal, null);
    assert.equal(code, 0);
    // The program waits for Discord's answer to its clear, so the frame is here by the time it has ended.
    assert.equal(discord.frames.length, 3);
    assert.equal(discord.frames[2].json.args.activity, null);
    await discord.waitForClosedConnections(1);
  } finally {
    await orvel.stop('SIGKILL');
    await discord.close();
  }
});
