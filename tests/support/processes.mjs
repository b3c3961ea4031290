// Starting and stopping the project's programs for end-to-end and desktop tests.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = path.resolve(repoDir, process.env.ORVEL_BUILD_DIR || 'build');
export const binDir = path.join(buildDir, 'bin');

// Folders made by tempDir that are still there; whatever a test file left behind goes when its process
// ends, so that no run leaves folders in the temp directory.
const madeDirs = new Set();
process.once('exit', () => {
  for (const dir of madeDirs) {
    try {
      fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10 });
    } catch (error) {
      process.stderr.write(`failed to remove ${dir}: ${error.message}\n`);
    }
  }
});

export function tempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `orvel-${prefix}-`));
  madeDirs.add(dir);
  return dir;
}

// Removes a test's folder. The web view's helper processes can still be writing their caches for a
// moment after the program ended, so a folder that is not yet empty is tried again.
export async function removeTempDir(dir) {
  for (let attempt = 1; ; attempt++) {
    try {
      fs.rmSync(dir, { recursive: true, force: true });
      madeDirs.delete(dir);
      return;
    } catch (error) {
      if (attempt === 50) throw error;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
}

// Spawns `command` and keeps its output; `waitFor(pattern)` resolves with the first match in either stream.
export function startProcess(command, args = [], { env = {}, cwd = repoDir } = {}) {
  const child = spawn(command, args, {
    cwd,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = { stdout: '', stderr: '' };
  const waiters = [];
  const exited = new Promise((resolve) =>
    child.on('exit', (code, signal) => resolve({ code, signal })),
  );
  const check = () => {
    for (const w of [...waiters]) {
      const m = (output.stdout + output.stderr).match(w.pattern);
      if (m) {
        waiters.splice(waiters.indexOf(w), 1);
        clearTimeout(w.timer);
        w.resolve(m);
      }
    }
  };
  for (const stream of ['stdout', 'stderr']) {
    child[stream].setEncoding('utf8');
    child[stream].on('data', (chunk) => {
      output[stream] += chunk;
      check();
    });
  }
  exited.then(() => {
    for (const w of waiters.splice(0)) {
      clearTimeout(w.timer);
      w.reject(
        new Error(
          `${path.basename(command)} exited before printing ${w.pattern}:\n${output.stdout}${output.stderr}`,
        ),
      );
    }
  });
  return {
    child,
    output,
    exited,
    waitFor(pattern, timeoutMs = 30000) {
      return new Promise((resolve, reject) => {
        const w = { pattern, resolve, reject };
        w.timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(w), 1);
          reject(
            new Error(
              `timed out waiting for ${pattern} from ${path.basename(command)}:\n${output.stdout}${output.stderr}`,
            ),
          );
        }, timeoutMs);
        waiters.push(w);
        check();
      });
    },
    async stop(signal = 'SIGTERM') {
      if (child.exitCode === null && child.signalCode === null) child.kill(signal);
      return exited;
    },
  };
}

// orvel-headless on a free port. Resolves with { url, port, process, runtimeDir }.
export async function startHeadless({ catalogueUrl, env = {} } = {}) {
  const runtimeDir = env.XDG_RUNTIME_DIR || tempDir('runtime');
  const proc = startProcess(path.join(binDir, 'orvel-headless'), [], {
    env: {
      ORVEL_PORT: '0',
      XDG_RUNTIME_DIR: runtimeDir,
      ...(catalogueUrl ? { ORVEL_CATALOGUE_URL: catalogueUrl } : {}),
      ...env,
    },
  });
  const [, url, port] = await proc.waitFor(/Listening on (http:\/\/127\.0\.0\.1:(\d+)\/)/);
  return { url, port: Number(port), process: proc, runtimeDir };
}
