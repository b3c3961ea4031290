// Latency of the library's paged lists (/api/browse/...) on the synthetic library of 1,000,000 tracks in
// 100,000 releases: every list and order, first pages and pages deep inside the list (continued from
// cursors gathered by walking it first), the release filters (a common and a rare genre, a release type,
// a year range), from 1 client and from 16 clients at once, beside the floor of the same client and
// server on a trivial path (/api/version).
//
//   node bench/browse_bench.mjs [--write] [--data DIR] [PATH/TO/orvel-catalogue]
//     --data DIR   serve this synthesized data folder (made with `orvel-catalogue synthesize` when it does
//                  not exist yet, and kept); without it a temp folder is synthesized and removed at the end
//     --write      replace the browse figures in bench/README.md with this run's tables
// Settings (environment): BENCH_REQUESTS per kind and run (300), BENCH_CLIENTS for the parallel run (16).
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { binDir, repoDir } from '../tests/support/processes.mjs';

const args = process.argv.slice(2);
const writeReadme = args.includes('--write');
const dataIndex = args.indexOf('--data');
const dataArg = dataIndex >= 0 ? args.splice(dataIndex, 2)[1] : undefined;
const cataloguePath = args.find((a) => !a.startsWith('--')) || path.join(binDir, 'orvel-catalogue');
const perKind = Number(process.env.BENCH_REQUESTS || 300);
const clients = Number(process.env.BENCH_CLIENTS || 16);
const GOAL_P99_MS = 20;
const log = (text) => console.error(`[bench] ${text}`);

if (!fs.existsSync(cataloguePath)) {
  console.error(
    `browse_bench: no executable at ${cataloguePath} (build target orvel-catalogue first)`,
  );
  process.exit(1);
}
const dataDir = dataArg
  ? path.resolve(dataArg)
  : fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-browse-bench-'));
if (!fs.existsSync(path.join(dataDir, 'catalogue.db'))) {
  log(`synthesizing 1,000,000 tracks into ${dataDir}`);
  execFileSync(cataloguePath, ['synthesize', '--data', dataDir], {
    stdio: ['ignore', 'inherit', 'inherit'],
  });
}

const server = spawn(cataloguePath, ['serve', '--data', dataDir, '--listen', '127.0.0.1:0'], {
  stdio: ['ignore', 'pipe', 'ignore'],
});
const port = await new Promise((resolve, reject) => {
  let text = '';
  server.stdout.on('data', (chunk) => {
    text += chunk;
    const m = /Listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(text);
    if (m) resolve(Number(m[1]));
  });
  server.on('exit', (code) => reject(new Error(`orvel-catalogue exited with ${code}`)));
});
const cleanup = () => {
  server.kill('SIGTERM');
  if (!dataArg) fs.rmSync(dataDir, { recursive: true, force: true });
};
process.on('exit', cleanup);

const agent = new http.Agent({ keepAlive: true, maxSockets: 64 });
function get(target) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const req = http.get({ host: '127.0.0.1', port, path: target, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () =>
        resolve({
          status: res.statusCode,
          body: Buffer.concat(chunks).toString(),
          ms: Number(process.hrtime.bigint() - started) / 1e6,
        }),
      );
    });
    req.on('error', reject);
  });
}
const json = async (target) => {
  const reply = await get(target);
  if (reply.status !== 200) throw new Error(`${target}: ${reply.status} ${reply.body}`);
  return JSON.parse(reply.body);
};

// Cursors spread over a whole list: walk it 200 rows at a time and keep every few.
async function cursorsOf(target, wanted = 40) {
  const cursors = [];
  const glue = target.includes('?') ? '&' : '?';
  let page = await json(`${target}${glue}limit=200`);
  const total = page.total ?? 0;
  const every = Math.max(1, Math.floor(total / 200 / wanted));
  for (let n = 1; page.next && cursors.length < wanted; n++) {
    if (n % every === 0) cursors.push(page.next);
    page = await json(`${target}${glue}limit=200&cursor=${page.next}`);
  }
  return cursors;
}

log('gathering cursors');
const genres = (await json('/api/browse/genres?limit=200')).items.sort(
  (a, b) => b.albumCount - a.albumCount,
);
const common = genres[0].name;
const rare = genres[genres.length - 1].name;
const artistsFirst = await json('/api/browse/artists');
const kinds = [
  { name: 'floor: /api/version', targets: ['/api/version'] },
  { name: 'artists, first page (with index)', targets: ['/api/browse/artists'] },
  {
    name: 'artists, at a letter',
    targets: artistsFirst.index.map((l) => `/api/browse/artists?cursor=${l.cursor}`),
  },
  { name: 'genres', targets: ['/api/browse/genres'] },
];
for (const sort of ['name', 'artist', 'year', 'added', 'played']) {
  kinds.push({
    name: `albums sort=${sort}, first page`,
    targets: [`/api/browse/albums?sort=${sort}`],
  });
  const cursors = await cursorsOf(`/api/browse/albums?sort=${sort}`);
  kinds.push({
    name: `albums sort=${sort}, deep pages`,
    targets: cursors.map((c) => `/api/browse/albums?sort=${sort}&cursor=${c}`),
  });
}
const filters = [
  [`genre ${common} (most releases)`, `genre=${encodeURIComponent(common)}`],
  [`genre ${rare} (fewest releases)`, `genre=${encodeURIComponent(rare)}`],
  ['type=compilation', 'type=compilation'],
  ['years 1990-1999', 'yearFrom=1990&yearTo=1999'],
];
for (const [label, query] of filters) {
  for (const sort of ['name', 'year']) {
    const cursors = await cursorsOf(`/api/browse/albums?sort=${sort}&${query}`, 10);
    kinds.push({
      name: `albums sort=${sort}, ${label}`,
      targets: [
        `/api/browse/albums?sort=${sort}&${query}`,
        ...cursors.map((c) => `/api/browse/albums?sort=${sort}&${query}&cursor=${c}`),
      ],
    });
  }
}
kinds.push({ name: 'recent, first page', targets: ['/api/browse/recent'] });

function percentile(sorted, p) {
  if (!sorted.length) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function run(kind, parallel) {
  const times = [];
  let failed = 0;
  let next = 0;
  const worker = async () => {
    while (next < perKind) {
      const target = kind.targets[next++ % kind.targets.length];
      const reply = await get(target);
      if (reply.status !== 200) failed++;
      times.push(reply.ms);
    }
  };
  await Promise.all(Array.from({ length: parallel }, worker));
  times.sort((a, b) => a - b);
  return { p50: percentile(times, 50), p99: percentile(times, 99), failed };
}

const rows = [];
for (const kind of kinds) {
  await run(kind, 1); // warm
  const one = await run(kind, 1);
  const many = await run(kind, clients);
  rows.push({ kind: kind.name, one, many });
  log(
    `${kind.name}: 1 client p50 ${one.p50.toFixed(2)} p99 ${one.p99.toFixed(2)}; ${clients} clients p50 ${many.p50.toFixed(2)} p99 ${many.p99.toFixed(2)}`,
  );
}

const fmt = (v) => v.toFixed(2);
const lines = [];
const load = os
  .loadavg()
  .map((v) => v.toFixed(1))
  .join(', ');
const db = fs.statSync(path.join(dataDir, 'catalogue.db')).size;
lines.push(
  `Run on ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC, ${os.cpus().length} cores, load average ${load} at the end; ` +
    `Node ${process.version} client, ${perKind} requests per row and run, database ${(db / 1e6).toFixed(0)} MB.`,
);
lines.push('');
lines.push(
  `| request | 1 client p50 / p99 ms | ${clients} clients p50 / p99 ms | p99 ≤ ${GOAL_P99_MS} ms at ${clients} clients |`,
);
lines.push('| --- | ---: | ---: | --- |');
let failures = 0;
for (const r of rows) {
  // The floor's path answers 404 on a synthesized library (it has no version record), which is as cheap.
  if (!r.kind.startsWith('floor')) failures += r.one.failed + r.many.failed;
  const goal = r.kind.startsWith('floor') ? '' : r.many.p99 <= GOAL_P99_MS ? 'met' : 'missed';
  lines.push(
    `| ${r.kind} | ${fmt(r.one.p50)} / ${fmt(r.one.p99)} | ${fmt(r.many.p50)} / ${fmt(r.many.p99)} | ${goal} |`,
  );
}
lines.push('');
lines.push(`Replies that were not 200: ${failures}.`);
const table = lines.join('\n');
console.log(table);
if (writeReadme) {
  const readme = path.join(repoDir, 'bench', 'README.md');
  const text = fs.readFileSync(readme, 'utf8');
  const begin = '<!-- browse-figures:begin -->';
  const end = '<!-- browse-figures:end -->';
  const at = text.indexOf(begin);
  const stop = text.indexOf(end);
  if (at < 0 || stop < 0) throw new Error('bench/README.md has no browse figure markers');
  fs.writeFileSync(
    readme,
    text.slice(0, at + begin.length) + '\n\n' + table + '\n\n' + text.slice(stop),
  );
}
agent.destroy();
process.exit(0);
