// Each program answers --help, -h and --version, and refuses an unknown option or a file, before it
// opens anything: run under strace, with a display and a session bus at hand, none of them may
// create a socket (the window's X connection, the bus, the page's server and the catalogue's all
// start with one).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { sessionBusOf, useXvfb } from '../support/desktop.mjs';
import { binDir, removeTempDir, tempDir } from '../support/processes.mjs';

const display = useXvfb();

const programs = ['orvel', 'orvel-headless', 'orvel-catalogue'];
const cases = [
  { args: ['--help'], status: 0, stdout: (name) => new RegExp(`^usage:[^]*${name}[^]*--version`) },
  { args: ['-h'], status: 0, stdout: (name) => new RegExp(`^usage:[^]*${name}`) },
  {
    args: ['--version'],
    status: 0,
    stdout: (name) => new RegExp(`^${name} \\d+\\.\\d+\\.\\d+\\n$`),
  },
  {
    args: ['--no-such-option'],
    status: 2,
    stderr: (name) => new RegExp(`^${name}: unknown option --no-such-option\\n`),
  },
  { args: ['song.mp3'], status: 2, stderr: (name) => new RegExp(`^${name}: .*song\\.mp3`) },
];

test('help, version, an unknown option and a file argument: answered without a window or a socket', () => {
  const work = tempDir('command-line');
  try {
    for (const name of programs) {
      for (const { args, status, stdout, stderr } of cases) {
        const what = `${name} ${args.join(' ')}`;
        const trace = path.join(work, `${name}${args.join('')}.trace`);
        const run = spawnSync(
          'strace',
          ['-f', '-qq', '-e', 'trace=socket', '-o', trace, path.join(binDir, name), ...args],
          {
            encoding: 'utf8',
            timeout: 20000,
            env: {
              PATH: process.env.PATH,
              HOME: work,
              DISPLAY: display(),
              DBUS_SESSION_BUS_ADDRESS: sessionBusOf(display()),
              ORVEL_PORT: '0',
            },
          },
        );
        assert.equal(run.error, undefined, `${what}: ${run.error}`);
        assert.equal(run.status, status, `${what}: exit status\n${run.stderr}`);
        const sockets = fs
          .readFileSync(trace, 'utf8')
          .split('\n')
          .filter((line) => /socket\(.*= \d+$/.test(line));
        assert.deepEqual(sockets, [], `${what} opened a socket`);
        if (stdout) {
          assert.match(run.stdout, stdout(name), what);
          assert.equal(run.stderr, '', what);
        } else {
          assert.match(run.stderr, stderr(name), what);
          assert.match(run.stderr, new RegExp(`Try '${name} --help'`), what);
          assert.equal(run.stdout, '', what);
        }
      }
    }
  } finally {
    removeTempDir(work);
  }
});
