// A stand-in for the Discord client's local IPC socket, for end-to-end and desktop tests: it listens on
// <runtimeDir>/discord-ipc-0, records every frame it receives and answers each with a small JSON object,
// unless told to stay silent.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

const HEADER = 8;

export async function startFakeDiscord(runtimeDir) {
  const socketPath = path.join(runtimeDir, 'discord-ipc-0');
  fs.rmSync(socketPath, { force: true });
  const frames = [];
  const sockets = new Set();
  const waiters = [];
  let connections = 0;
  let closedConnections = 0;
  let silent = false;

  const settle = () => {
    for (const w of [...waiters]) {
      if (!w.ready()) continue;
      waiters.splice(waiters.indexOf(w), 1);
      clearTimeout(w.timer);
      w.resolve();
    }
  };

  const server = net.createServer((socket) => {
    const connection = connections++;
    sockets.add(socket);
    let pending = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      pending = Buffer.concat([pending, chunk]);
      while (pending.length >= HEADER) {
        const opcode = pending.readUInt32LE(0);
        const length = pending.readUInt32LE(4);
        if (pending.length < HEADER + length) break;
        const payload = pending.subarray(HEADER, HEADER + length).toString('utf8');
        pending = pending.subarray(HEADER + length);
        let json;
        try {
          json = JSON.parse(payload);
        } catch {
          json = undefined;
        }
        frames.push({ connection, opcode, payload, json });
        if (!silent) {
          const reply = Buffer.from(
            JSON.stringify({ cmd: opcode === 0 ? 'DISPATCH' : 'SET_ACTIVITY', data: null }),
          );
          const header = Buffer.alloc(HEADER);
          header.writeUInt32LE(1, 0);
          header.writeUInt32LE(reply.length, 4);
          socket.write(Buffer.concat([header, reply]));
        }
      }
      settle();
    });
    socket.on('error', () => {});
    socket.on('close', () => {
      sockets.delete(socket);
      closedConnections++;
      settle();
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(socketPath, resolve);
  });

  const waitUntil = (ready, what, timeoutMs) =>
    new Promise((resolve, reject) => {
      const w = { ready, resolve };
      w.timer = setTimeout(() => {
        waiters.splice(waiters.indexOf(w), 1);
        reject(
          new Error(
            `fake Discord: timed out waiting for ${what}; frames: ${JSON.stringify(frames)}`,
          ),
        );
      }, timeoutMs);
      waiters.push(w);
      settle();
    });

  return {
    path: socketPath,
    frames,
    get connections() {
      return connections;
    },
    get closedConnections() {
      return closedConnections;
    },
    // true: frames are still recorded but never answered.
    setSilent(value) {
      silent = value;
    },
    waitForFrames(count, timeoutMs = 10000) {
      return waitUntil(() => frames.length >= count, `${count} frames`, timeoutMs);
    },
    waitForClosedConnections(count, timeoutMs = 10000) {
      return waitUntil(() => closedConnections >= count, `${count} closed connections`, timeoutMs);
    },
    async close() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
      fs.rmSync(socketPath, { force: true });
    },
  };
}
