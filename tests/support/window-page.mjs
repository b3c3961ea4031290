// Reaches into the page of the real window through WebKit's remote inspector (the program is started
// with WEBKIT_INSPECTOR_HTTP_SERVER), to run a line of script in it as the page itself, the way a test
// in Chromium would use page.evaluate.
import { createRequire } from 'node:module';
import net from 'node:net';
import path from 'node:path';
import { repoDir } from './processes.mjs';

const require = createRequire(path.join(repoDir, 'frontend', 'package.json'));
const { ws: WebSocket } = require('playwright-core/lib/utilsBundle');

// A loopback port that was free a moment ago.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Environment that makes the window's page reachable on `port`.
export function inspectorEnv(port) {
  return { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` };
}

// Connects to the window's page once the inspector lists one whose address starts with `urlPrefix`.
export async function connectToWindowPage(
  port,
  urlPrefix = 'http://127.0.0.1:',
  timeoutMs = 60000,
) {
  const deadline = Date.now() + timeoutMs;
  let socketPath = null;
  while (!socketPath) {
    try {
      const html = await (await fetch(`http://127.0.0.1:${port}/`)).text();
      const rows = html.split('<tr>').filter((row) => row.includes(`targeturl">${urlPrefix}`));
      socketPath =
        rows.map((row) => row.match(/\/socket\/\d+\/\d+\/WebPage/)?.[0]).find(Boolean) || null;
    } catch {
      // the inspector server is not up yet
    }
    if (!socketPath) {
      if (Date.now() > deadline)
        throw new Error(`no page at ${urlPrefix} in the window's inspector`);
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
  const socket = new WebSocket(`ws://127.0.0.1:${port}${socketPath}`);
  const pending = new Map();
  let nextId = 1;
  let targetId = null;
  const targetReady = new Promise((resolve) => {
    socket.on('message', (data) => {
      const message = JSON.parse(String(data));
      if (message.method === 'Target.targetCreated' && message.params.targetInfo.type === 'page') {
        targetId = message.params.targetInfo.targetId;
        resolve();
      } else if (message.method === 'Target.dispatchMessageFromTarget') {
        const inner = JSON.parse(message.params.message);
        const waiter = pending.get(inner.id);
        if (waiter) {
          pending.delete(inner.id);
          waiter(inner);
        }
      }
    });
  });
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  await targetReady;

  const send = (method, params) =>
    new Promise((resolve) => {
      const id = nextId++;
      pending.set(id, resolve);
      socket.send(
        JSON.stringify({
          id: 100000 + id,
          method: 'Target.sendMessageToTarget',
          params: { targetId, message: JSON.stringify({ id, method, params }) },
        }),
      );
    });

  return {
    // Runs `expression` (awaited when it is a promise) in the page and gives its JSON value;
    // `asUser` runs it as if from a click, as the page's own handlers run.
    async evaluate(expression, { asUser = false } = {}) {
      const wrapped = `Promise.resolve((async () => (${expression}))()).then((v) => JSON.stringify(v === undefined ? null : v))`;
      const started = await send('Runtime.evaluate', {
        expression: wrapped,
        objectGroup: 'tests',
        emulateUserGesture: asUser,
      });
      if (started.error || started.result.wasThrown)
        throw new Error(`evaluate failed: ${JSON.stringify(started)}`);
      const settled = await send('Runtime.awaitPromise', {
        promiseObjectId: started.result.result.objectId,
        returnByValue: true,
      });
      if (settled.error || settled.result.wasThrown) {
        throw new Error(
          `${expression} failed: ${JSON.stringify(settled.error || settled.result.result)}`,
        );
      }
      return JSON.parse(settled.result.result.value);
    },
    close() {
      socket.close();
    },
  };
}
