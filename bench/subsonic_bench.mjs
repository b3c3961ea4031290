// Subsonic API latency of orvel-catalogue on the synthetic 1,000,000-track library: search3,
// getAlbumList2 and getCoverArt, from 1 client and from 16 at once, beside the floor of the same
// client, server and authentication on ping. Latency is client-side, from sending the request to the
// last byte of the reply, over loopback with keep-alive connections.
//
//   taskset -c 4-15 node bench/subsonic_bench.mjs [--write] [--data DIR]
//     --data DIR   serve DIR (a library `orvel-catalogue synthesize` made) instead of making one
//     --write      replace the figures in bench/README.md with this run's table
// Settings (environment): BENCH_TRACKS (1000000), BENCH_REQUESTS per run (2000), BENCH_CORES for the
// server (0-3).
//
// The synthetic library has no pictures; every album is given one cover (640 and 160 pixels, made
// with ffmpeg) so that getCoverArt reads and sends a real file.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { binDir, repoDir } from '../tests/support/processes.mjs';

const args = process.argv.slice(2);
const writeReadme = args.includes('--write');
const dataIndex = args.indexOf('--data');
const givenData = dataIndex >= 0 ? path.resolve(args[dataIndex + 1]) : null;
const tracks = Number(process.env.BENCH_TRACKS || 1_000_000);
const requests = Number(process.env.BENCH_REQUESTS || 2000);
const cores = process.env.BENCH_CORES || '0-3';
const catalogue = path.join(binDir, 'orvel-catalogue');

function run(command, commandArgs) {
  execFileSync(command, commandArgs, { stdio: ['ignore', 'ignore', 'inherit'] });
}

function prepareLibrary() {
  if (givenData) return { dataDir: givenData, cleanup: () => {} };
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'subsonic-bench-'));
  const dataDir = path.join(dir, 'data');
  const started = Date.now();
  run(catalogue, [
    'synthesize',
    '--data',
    dataDir,
    '--tracks',
    String(tracks),
    '--albums',
    String(tracks / 10),
  ]);
  console.log(`synthesized ${tracks} tracks in ${((Date.now() - started) / 1000).toFixed(0)} s`);
  return { dataDir, cleanup: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

// One cover for every album, written the way imported artwork is kept.
function giveCovers(dataDir) {
  const full = path.join(dataDir, 'images', 'bench-cover.jpg');
  const small = path.join(dataDir, 'images', 'bench-cover.160.jpg');
  fs.mkdirSync(path.dirname(full), { recursive: true });
  for (const [file, size] of [
    [full, 640],
    [small, 160],
  ]) {
    run('ffmpeg', [
      '-nostdin',
      '-y',
      '-loglevel',
      'error',
      '-f',
      'lavfi',
      '-i',
      `testsrc=size=${size}x${size}`,
      '-frames:v',
      '1',
      file,
    ]);
  }
  const script = `import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT OR REPLACE INTO images (id, file, content_type) VALUES ('bench-cover', 'images/bench-cover.jpg', 'image/jpeg')")
db.execute("UPDATE albums SET cover_id = 'bench-cover'")
db.commit()`;
  run('python3', ['-c', script, path.join(dataDir, 'catalogue.db')]);
}

function serve(dataDir) {
  const proc = spawn(
    'taskset',
    ['-c', cores, catalogue, 'serve', '--data', dataDir, '--listen', '127.0.0.1:0'],
    {
      stdio: ['ignore', 'pipe', 'ignore'],
    },
  );
  return new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (piece) => {
      out += piece;
      const found = out.match(/Listening on (http:\/\/127\.0\.0\.1:\d+)\//);
      if (found) resolve({ url: found[1], proc });
    });
    proc.on('exit', (code) => reject(new Error(`orvel-catalogue exited ${code}`)));
  });
}

const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });

function get(url) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    http
      .get(url, { agent }, (res) => {
        const pieces = [];
        res.on('data', (piece) => pieces.push(piece));
        res.on('end', () => {
          const ms = Number(process.hrtime.bigint() - started) / 1e6;
          resolve({
            status: res.statusCode,
            type: res.headers['content-type'],
            body: Buffer.concat(pieces),
            ms,
          });
        });
      })
      .on('error', reject);
  });
}

async function postJson(url, body, cookie) {
  const reply = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(cookie ? { Cookie: cookie } : {}) },
    body: JSON.stringify(body),
  });
  return reply;
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

// Runs `count` requests from `clients` connections; checks each reply with `check`.
async function measure(makeUrl, clients, count, check) {
  const times = [];
  let next = 0;
  const started = Date.now();
  await Promise.all(
    Array.from({ length: clients }, async () => {
      while (next < count) {
        const i = next++;
        const reply = await get(makeUrl(i));
        check(reply);
        times.push(reply.ms);
      }
    }),
  );
  times.sort((a, b) => a - b);
  return {
    p50: percentile(times, 50),
    p99: percentile(times, 99),
    perSecond: (count / (Date.now() - started)) * 1000,
  };
}

function okJson(reply) {
  if (reply.status !== 200) throw new Error(`status ${reply.status}`);
  const body = JSON.parse(reply.body)['subsonic-response'];
  if (body.status !== 'ok') throw new Error(JSON.stringify(body.error));
  return body;
}

const { dataDir, cleanup } = prepareLibrary();
let server;
try {
  giveCovers(dataDir);
  server = await serve(dataDir);
  const name = `bench${Date.now()}`;
  const signedUp = await postJson(`${server.url}/api/register`, {
    username: name,
    password: 'bench password',
  });
  const cookie = signedUp.headers.get('set-cookie').split(';')[0];
  const key = (
    await (await postJson(`${server.url}/api/apikeys`, { name: 'bench' }, cookie)).json()
  ).key;
  const rest = (method, params) =>
    `${server.url}/rest/${method}?${new URLSearchParams({ apiKey: key, f: 'json', v: '1.16.1', c: 'bench', ...params })}`;

  // Query words and ids drawn from the library itself, from a fixed walk through it.
  const sample = okJson(
    await get(
      rest('search3', {
        query: '',
        songCount: 500,
        albumCount: 500,
        songOffset: 400000,
        albumOffset: 40000,
      }),
    ),
  );
  const words = sample.searchResult3.song
    .flatMap((s) => s.title.split(' '))
    .filter((w) => /^\p{L}{3,}$/u.test(w));
  const albumIds = sample.searchResult3.album.map((a) => a.id);
  const genres = okJson(await get(rest('getGenres', {}))).genres.genre.map((g) => g.value);
  const listTypes = [
    { type: 'newest' },
    { type: 'alphabeticalByName' },
    { type: 'alphabeticalByArtist' },
    { type: 'random' },
    { type: 'byYear', fromYear: 1990, toYear: 2000 },
    { type: 'byGenre', genre: genres[3] },
    { type: 'frequent' },
  ];

  const cases = [
    ['ping (floor)', () => rest('ping', {}), okJson],
    [
      'search3',
      (i) =>
        rest('search3', {
          query:
            i % 3 === 0
              ? `${words[i % words.length]} ${words[(i * 7) % words.length]}`
              : words[i % words.length],
        }),
      okJson,
    ],
    [
      'getAlbumList2',
      (i) =>
        rest('getAlbumList2', {
          ...listTypes[i % listTypes.length],
          size: 50,
          offset: (i * 37) % 2000,
        }),
      (reply) => {
        if (!okJson(reply).albumList2) throw new Error('no list');
      },
    ],
    [
      'getCoverArt',
      (i) =>
        rest('getCoverArt', {
          id: `al-${albumIds[i % albumIds.length]}`,
          ...(i % 2 ? { size: 160 } : {}),
        }),
      (reply) => {
        if (reply.status !== 200 || reply.type !== 'image/jpeg')
          throw new Error(`cover: ${reply.status} ${reply.type}`);
      },
    ],
  ];
  const rows = [];
  let floor;
  for (const [label, makeUrl, check] of cases) {
    const row = { label };
    for (const clients of [1, 16]) {
      await measure(makeUrl, clients, 100, check); // warm-up
      row[clients] = await measure(makeUrl, clients, requests, check);
    }
    if (!floor) floor = row;
    rows.push(row);
  }
  const f = (n) => n.toFixed(2);
  const load = os
    .loadavg()
    .map((n) => n.toFixed(1))
    .join(', ');
  const lines = [
    `Run on ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC, ${os.cpus().length} cores, server pinned to cores ${cores}, load average ${load}; ${tracks.toLocaleString('en')} tracks, ${requests} requests per cell.`,
    '',
    '| call | 1 client p50 / p99 ms | × floor (p50) | 16 clients p50 / p99 ms | × floor (p50) | 16 clients req/s |',
    '|---|---|---|---|---|---|',
    ...rows.map(
      (r) =>
        `| ${r.label} | ${f(r[1].p50)} / ${f(r[1].p99)} | ${(r[1].p50 / floor[1].p50).toFixed(1)} | ${f(r[16].p50)} / ${f(r[16].p99)} | ${(r[16].p50 / floor[16].p50).toFixed(1)} | ${r[16].perSecond.toFixed(0)} |`,
    ),
  ];
  console.log(lines.join('\n'));
  if (writeReadme) {
    const readme = path.join(repoDir, 'bench/README.md');
    const text = fs.readFileSync(readme, 'utf8');
    const begin = '<!-- subsonic-figures:begin -->';
    const end = '<!-- subsonic-figures:end -->';
    const start = text.indexOf(begin);
    const stop = text.indexOf(end);
    if (start < 0 || stop < 0) throw new Error('bench/README.md has no subsonic figure markers');
    fs.writeFileSync(
      readme,
      `${text.slice(0, start + begin.length)}\n\n${lines.join('\n')}\n\n${text.slice(stop)}`,
    );
  }
} finally {
  server?.proc.kill('SIGTERM');
  agent.destroy();
  cleanup();
}
