// Search latency of orvel-catalogue on a large catalogue: /api/search?q= over loopback with a mix of
// the queries people type (whole track and album titles, artist names, words being typed, one or two
// letters, misses), from one client and from several clients at once, beside the floor of the same
// client and server on a trivial path (/api/version).
//
// The catalogue (BENCH_TRACKS tracks, a fifth as many releases, a twentieth as many artists; metadata
// only) is generated from a fixed seed at run time into a temp dir, loaded through `orvel-catalogue
// load` and served on 127.0.0.1; the temp dir is removed on exit. Latency is client-side, from sending
// the request to the last byte of the reply; the server's own handler time is read from its request log.
//
// The server runs pinned to BENCH_CORES (taskset). Beside every run, on the same cores, the floor:
// catalogue_sql_floor (bench/catalogue_sql_floor.cpp) runs the same requests through the server's own
// statements straight on the database from as many threads as there are clients, without HTTP.
// Besides search, the home view's suggestions, related tracks (?id=) and the most prolific artist's
// page are measured the same way. Rounds alternate server and floor; tables show medians.
//
//   taskset -c 4-15 node bench/search_bench.mjs [--write] [PATH/TO/orvel-catalogue]
//     --write      replace the search figures in bench/README.md with this run's tables
//     --keep DIR   load into DIR (must not exist) and leave it there, for profiling by hand
//     --data DIR   serve DIR (a folder --keep left) instead of generating and loading a catalogue
// Settings (environment): BENCH_TRACKS (100000), BENCH_REQUESTS per run (2000), BENCH_CLIENTS (16),
// BENCH_SECONDS cap per run (60), BENCH_CORES (0-3), BENCH_ROUNDS (3).
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { binDir, repoDir } from '../tests/support/processes.mjs';

const args = process.argv.slice(2);
const writeReadme = args.includes('--write');
const keepIndex = args.indexOf('--keep');
const keepArg = keepIndex >= 0 ? args.splice(keepIndex, 2)[1] : undefined;
const keepDir = keepArg ? path.resolve(keepArg) : null;
const dataIndex = args.indexOf('--data');
const dataArg = dataIndex >= 0 ? args.splice(dataIndex, 2)[1] : undefined;
const cataloguePath = args.find((a) => !a.startsWith('--')) || path.join(binDir, 'orvel-catalogue');
const requests = Number(process.env.BENCH_REQUESTS || 2000);
const clients = Number(process.env.BENCH_CLIENTS || 16);
const trackCount = Number(process.env.BENCH_TRACKS || 100000);
const cores = process.env.BENCH_CORES || '0-3';
const rounds = Number(process.env.BENCH_ROUNDS || 3);
const floorPath = path.join(path.dirname(cataloguePath), 'catalogue_sql_floor');
const capSeconds = Number(process.env.BENCH_SECONDS || 60);
if (!(
  requests >= 100 &&
  requests <= 20000 &&
  clients >= 2 &&
  clients <= 64 &&
  trackCount >= 1000 &&
  trackCount <= 2000000 &&
  rounds >= 1 &&
  rounds <= 9 &&
  capSeconds >= 5 &&
  capSeconds <= 300
)) {
  console.error(
    'search_bench: BENCH_REQUESTS 100..20000, BENCH_CLIENTS 2..64, BENCH_SECONDS 5..300, BENCH_TRACKS 1000..2000000, BENCH_ROUNDS 1..9',
  );
  process.exit(1);
}
if (keepIndex >= 0 && (!keepDir || fs.existsSync(keepDir))) {
  console.error('search_bench: --keep needs a folder that does not exist yet');
  process.exit(1);
}
if (!fs.existsSync(cataloguePath)) {
  console.error(
    `search_bench: no executable at ${cataloguePath} (build target orvel-catalogue first)`,
  );
  process.exit(1);
}

const SIZES = {
  tracks: trackCount,
  releases: Math.round(trackCount / 5),
  artists: Math.round(trackCount / 20),
};
const SEED = 20261215;
const log = (text) => console.error(`[bench] ${text}`);

// ---- deterministic catalogue ---------------------------------------------------------------------
function randomSource(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (lo, hi) => lo + Math.floor(next() * (hi - lo + 1)),
    pick: (list) => list[Math.floor(next() * list.length)],
    weighted(weights) {
      const total = weights.reduce((a, [, w]) => a + w, 0);
      let r = next() * total;
      for (const [value, w] of weights) if ((r -= w) < 0) return value;
      return weights[weights.length - 1][0];
    },
  };
}

// Draws ranks 0..n-1 with probability proportional to 1/(rank+1)^s: a few words are in many titles.
function zipf(random, n, s) {
  const cumulative = new Float64Array(n);
  let sum = 0;
  for (let i = 0; i < n; i += 1) cumulative[i] = sum += 1 / (i + 1) ** s;
  return () => {
    const r = random.next() * sum;
    let lo = 0;
    let hi = n - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (cumulative[mid] < r) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
}

const COMMON_WORDS =
  `love night heart time day life world dream light home fire rain blue girl baby way away
  eyes soul sky sun moon star stars gold summer winter road city river ocean wind song dance back down
  out one little young wild free lost old new last first never forever tonight tomorrow yesterday morning
  midnight shadow shadows ghost angel devil heaven paradise fever dreams lights hearts lover friends
  stranger honey sugar sweet bitter cold hot electric golden silver crystal broken burning falling rising
  running waiting calling talking dancing crying flying shine glow echo silence thunder storm waves tide
  island desert mountain valley garden highway street avenue station train ride drive money diamond
  queen king kingdom empire war peace hope faith truth lies secret secrets memory memories story letter
  midnight paper glass stone velvet neon satellite rocket space planet orbit signal radio machine
  mirror window door house room bed wall fall spring morning evening sunset sunrise daylight twilight
  promise miracle wonder magic mystery desire danger trouble freedom heartbeat pulse rhythm blues soul
  black white red green purple golden`
    .split(/\s+/)
    .filter(Boolean);

function makeVocabulary(random, size) {
  const syllables = [
    'ka',
    'lo',
    'ri',
    'men',
    'ta',
    'vor',
    'sen',
    'dra',
    'el',
    'mi',
    'no',
    'sa',
    'bel',
    'tor',
    'qu',
    'an',
    'is',
    'ver',
    'lu',
    'ne',
    'mar',
    'cor',
    'di',
    'fa',
    'gan',
    'ho',
    'jin',
    'ral',
    'ste',
    'wyn',
    'zo',
    'pe',
  ];
  const words = [...new Set(COMMON_WORDS)];
  const seen = new Set(words);
  while (words.length < size) {
    const count = random.weighted([
      [2, 5],
      [3, 4],
      [4, 1],
    ]);
    let word = '';
    for (let i = 0; i < count; i += 1) word += random.pick(syllables);
    if (!seen.has(word)) {
      seen.add(word);
      words.push(word);
    }
  }
  return words;
}

const capitalise = (word) => word[0].toUpperCase() + word.slice(1);

function generateLibrary(seed) {
  const random = randomSource(seed);
  const vocabulary = makeVocabulary(random, 4000);
  const wordRank = zipf(random, vocabulary.length, 1.0);
  const phrase = (lengths) => {
    const count = random.weighted(lengths);
    return Array.from({ length: count }, () => capitalise(vocabulary[wordRank()])).join(' ');
  };

  const firstNames =
    `Ada Alma Arlo Bea Cal Cleo Dara Eli Esme Finn Gia Hal Ines Ivo Juno Kai Lena Leo Lila Mara
    Milo Nia Noor Omar Otto Pia Quinn Rae Remy Rosa Sami Saul Tess Theo Una Vera Wade Wren Yara Zane Anouk Bram
    Cora Dex Edda Faye Gus Hedy Ilse Jonas Kit Lux Mona Nils Oona Pell Rhea Soren Tova Ulla`
      .split(/\s+/)
      .filter(Boolean);
  const lastNames =
    `Abbott Acker Bell Blake Brandt Carver Cole Crane Dahl Drake Ellis Engel Falk Frost Gale Grey Hale
    Hart Holm Ivers Jansen Keane Kerr Lind Lowe Marsh Moss Nash Noble Orr Park Pike Quill Reed Rowe Sable Sand
    Shaw Stone Thorn Vance Voss Ward West Wilde Wolfe York Young Zell Amsel Birk Cray Dunn Eck Fenn Gold Hume
    Iles Judd Kell Lark Mott Nye Oakes Penn Rusk Sitt Tull Urs Vale Wick Yates`
      .split(/\s+/)
      .filter(Boolean);
  const artistNames = [];
  const taken = new Set();
  while (artistNames.length < SIZES.artists) {
    const form = random.weighted([
      ['person', 5],
      ['band', 3],
      ['word', 2],
    ]);
    let name;
    if (form === 'person') name = `${random.pick(firstNames)} ${random.pick(lastNames)}`;
    else if (form === 'band')
      name = `The ${capitalise(vocabulary[wordRank()])} ${capitalise(random.pick(vocabulary.slice(0, 600)))}s`;
    else
      name = `${capitalise(random.pick(vocabulary))}${random.next() < 0.5 ? ` ${capitalise(random.pick(vocabulary))}` : ''}`;
    if (!taken.has(name.toLowerCase())) {
      taken.add(name.toLowerCase());
      artistNames.push(name);
    }
  }
  const artists = artistNames.map((name, i) => ({ key: `a${i}`, name }));
  const artistRank = zipf(random, artists.length, 0.7);

  // Release kinds and track counts, then evened out so that the totals are exact.
  const releases = [];
  let trackTotal = 0;
  for (let i = 0; i < SIZES.releases; i += 1) {
    const kind = random.weighted([
      ['album', 65],
      ['single', 20],
      ['ep', 15],
    ]);
    const count =
      kind === 'single' ? random.int(1, 2) : kind === 'ep' ? random.int(4, 6) : random.int(6, 12);
    releases.push({ kind, count, artist: i < artists.length ? i : artistRank() });
    trackTotal += count;
  }
  for (let i = 0; trackTotal !== SIZES.tracks; i = (i + 1) % releases.length) {
    const r = releases[i];
    if (r.kind !== 'album') continue;
    if (trackTotal > SIZES.tracks && r.count > 3) {
      r.count -= 1;
      trackTotal -= 1;
    } else if (trackTotal < SIZES.tracks && r.count < 20) {
      r.count += 1;
      trackTotal += 1;
    }
  }

  const trackTitles = [];
  const library = {
    artists,
    releases: releases.map(({ kind, count, artist }) => {
      const title = phrase([
        [1, 3],
        [2, 4],
        [3, 2],
      ]);
      const main = artists[artist].key;
      return {
        title,
        kind,
        year: random.int(1962, 2026),
        artists: [main],
        tracks: Array.from({ length: count }, (_, n) => {
          const name =
            count === 1 && kind === 'single'
              ? title
              : phrase([
                  [1, 20],
                  [2, 35],
                  [3, 30],
                  [4, 15],
                ]) +
                (random.next() < 0.04
                  ? random.pick([' (Live)', ' (Acoustic)', ' (Remix)', ' - Remastered'])
                  : '');
          trackTitles.push(name);
          const guest = random.next() < 0.08 ? artists[artistRank()].key : null;
          return {
            title: name,
            artists: guest && guest !== main ? [main, guest] : [main],
            durationMs: random.int(90, 420) * 1000 + n,
            popularity: Math.floor(100 * random.next() ** 3),
          };
        }),
      };
    }),
  };
  library.site = {
    changelog: '',
    donationTotal: 0,
    version: { versionCode: 1, versionName: '1.0.0', apkUrl: '' },
  };
  return {
    library,
    vocabulary,
    trackTitles,
    albumTitles: library.releases.map((r) => r.title),
    artistNames,
  };
}

// ---- the query mix -------------------------------------------------------------------------------
const MIX = [
  ['whole track title', 25],
  ['whole album title', 10],
  ['artist name', 20],
  ['word being typed', 25],
  ['one or two letters', 5],
  ['miss', 15],
];

function makeQueries(data, count, seed) {
  const random = randomSource(seed);
  const prefixes = new Set();
  for (const word of data.vocabulary)
    for (let i = 1; i <= word.length; i += 1) prefixes.add(word.slice(0, i));
  for (const name of data.artistNames)
    for (const word of name.toLowerCase().split(' ')) {
      for (let i = 1; i <= word.length; i += 1) prefixes.add(word.slice(0, i));
    }
  const missWord = () => {
    for (;;) {
      const letters = 'bcdfghjklmnpqrstvwxz';
      let word = '';
      for (let i = random.int(5, 8); i > 0; i -= 1) word += random.pick(letters);
      if (!prefixes.has(word.slice(0, 2))) return word;
    }
  };
  const queries = [];
  for (let i = 0; i < count; i += 1) {
    const kind = random.weighted(MIX);
    let text;
    if (kind === 'whole track title') text = random.pick(data.trackTitles);
    else if (kind === 'whole album title') text = random.pick(data.albumTitles);
    else if (kind === 'artist name') text = random.pick(data.artistNames);
    else if (kind === 'word being typed') {
      // A title typed in lower case and caught mid-word, as the page searches while one types.
      const words = random.pick(data.trackTitles).toLowerCase().split(' ');
      const upTo = random.int(0, words.length - 1);
      const last = words[upTo];
      const cut = last.length <= 3 ? last : last.slice(0, random.int(3, last.length - 1));
      text = [...words.slice(0, upTo), cut].join(' ');
    } else if (kind === 'one or two letters')
      text = random.pick(data.vocabulary).slice(0, random.int(1, 2));
    else text = random.next() < 0.5 ? missWord() : `${random.pick(data.vocabulary)} ${missWord()}`;
    queries.push({ kind, text });
  }
  return queries;
}

// ---- processes -----------------------------------------------------------------------------------
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-search-bench-'));
let server = null;
async function cleanUp() {
  if (server && server.exitCode === null && server.signalCode === null) {
    server.kill('SIGTERM');
    await new Promise((resolve) => {
      const timer = setTimeout(() => {
        server.kill('SIGKILL');
        resolve();
      }, 5000);
      server.once('exit', () => {
        clearTimeout(timer);
        resolve();
      });
    });
  }
  fs.rmSync(work, { recursive: true, force: true });
}
process.on('SIGINT', () => cleanUp().then(() => process.exit(130)));
process.on('SIGTERM', () => cleanUp().then(() => process.exit(143)));

function runCatalogue(argv) {
  return new Promise((resolve, reject) => {
    const child = spawn(cataloguePath, argv, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => {
      output += d;
    });
    child.stderr.on('data', (d) => {
      output += d;
    });
    child.on('exit', (code, signal) =>
      code === 0
        ? resolve(output)
        : reject(new Error(`orvel-catalogue ${argv[0]} failed (${signal || code}): ${output}`)),
    );
  });
}

// Serves the data folder; the request log goes to a file so that this process only reads it later.
function serve(dataDir, logFile) {
  return new Promise((resolve, reject) => {
    const logFd = fs.openSync(logFile, 'w');
    server = spawn(
      'taskset',
      ['-c', cores, cataloguePath, 'serve', '--data', dataDir, '--listen', '127.0.0.1:0'],
      { stdio: ['ignore', 'pipe', logFd] },
    );
    fs.closeSync(logFd);
    let out = '';
    const timer = setTimeout(
      () => reject(new Error('orvel-catalogue printed no address within 30 s')),
      30000,
    );
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/Listening on http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    server.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`orvel-catalogue exited (${code}): ${fs.readFileSync(logFile, 'utf8')}`));
    });
  });
}

// ---- client --------------------------------------------------------------------------------------
function get(agent, port, target) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const req = http.get({ host: '127.0.0.1', port, path: target, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () =>
        resolve({
          ms: Number(process.hrtime.bigint() - started) / 1e6,
          status: res.statusCode,
          body: Buffer.concat(chunks),
        }),
      );
      res.on('error', reject);
    });
    req.setTimeout(10000, () => req.destroy(new Error(`no answer within 10 s for ${target}`)));
    req.on('error', reject);
  });
}

// Runs `queries` from `clientCount` keep-alive connections that take the next query as they finish,
// until all are done or the time cap passes. Each result keeps its query's index.
async function run(port, queries, clientCount, targetOf) {
  const deadline = Date.now() + capSeconds * 1000;
  const results = [];
  let next = 0;
  const started = process.hrtime.bigint();
  await Promise.all(
    Array.from({ length: clientCount }, async () => {
      const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
      while (next < queries.length && Date.now() < deadline) {
        const index = next++;
        const reply = await get(agent, port, targetOf(queries[index]));
        results.push({ index, ...reply });
      }
      agent.destroy();
    }),
  );
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  return { results, seconds, cut: results.length < queries.length };
}

const searchTarget = (q) => `/api/search?q=${encodeURIComponent(q.text)}`;

function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = Float64Array.from(values).sort();
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

// User and system CPU time of the server so far, in ms.
function serverCpuMs() {
  const fields = fs
    .readFileSync(`/proc/${server.pid}/stat`, 'utf8')
    .replace(/^.*\) /, '')
    .split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / ticksPerSecond;
}
const ticksPerSecond =
  Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;

// Handler times (ms) of the search lines the server logged from byte `from` on.
function loggedSearchTimes(logFile, from) {
  const text = fs.readFileSync(logFile, 'utf8').slice(from);
  const times = [];
  for (const m of text.matchAll(/"GET \/api\/search\?q=[^"]*" \d+ \d+ ([\d.]+)ms/g))
    times.push(Number(m[1]));
  return times;
}

// ---- the floor ----------------------------------------------------------------------------------
// The same requests through the server's statements on the same cores, without HTTP.
function runFloor(dataDir, lines, threads) {
  const input = path.join(work, 'floor-requests.txt');
  fs.writeFileSync(input, `${lines.join('\n')}\n`);
  const out = execFileSync('taskset', ['-c', cores, floorPath, dataDir, String(threads)], {
    input: fs.readFileSync(input),
    maxBuffer: 256 * 1024 * 1024,
    encoding: 'utf8',
  });
  const reply = JSON.parse(out);
  return { ms: reply.ms, seconds: reply.seconds, count: reply.requests };
}

const median = (values) => percentile(values, 50);

// ---- main ----------------------------------------------------------------------------------------
try {
  const cpuModel = os.cpus()[0]?.model.trim() ?? 'unknown CPU';
  const loadAtStart = os
    .loadavg()
    .map((l) => l.toFixed(1))
    .join(', ');
  if (!fs.existsSync(floorPath))
    throw new Error(`no floor at ${floorPath} (build target catalogue_sql_floor first)`);
  log(
    `generating ${SIZES.tracks} tracks, ${SIZES.releases} releases, ${SIZES.artists} artists (seed ${SEED})`,
  );
  const data = generateLibrary(SEED);
  let librarySha = '';
  let loadSeconds = NaN;
  let dataDir;
  if (dataArg) {
    dataDir = path.resolve(dataArg);
    log(`serving ${dataDir} as it is (it must hold this generated catalogue)`);
  } else {
    const libraryText = JSON.stringify(data.library);
    const libraryFile = path.join(work, 'library.json');
    fs.writeFileSync(libraryFile, libraryText);
    librarySha = crypto.createHash('sha256').update(libraryText).digest('hex').slice(0, 16);
    dataDir = keepDir || path.join(work, 'data');
    const loadStarted = Date.now();
    log(
      `loading through ${path.relative(repoDir, cataloguePath) || cataloguePath} load: ${(await runCatalogue(['load', '--data', dataDir, libraryFile])).trim()}`,
    );
    loadSeconds = (Date.now() - loadStarted) / 1000;
    fs.rmSync(libraryFile);
  }
  const dbBytes = fs
    .readdirSync(dataDir)
    .filter((f) => f.startsWith('catalogue.db'))
    .reduce((sum, f) => sum + fs.statSync(path.join(dataDir, f)).size, 0);

  const logFile = path.join(work, 'requests.log');
  const port = await serve(dataDir, logFile);
  log(
    `serving on 127.0.0.1:${port} (cores ${cores}); database ${(dbBytes / 1048576).toFixed(0)} MB`,
  );

  // Warm-up with other queries of the same mix: opens the pooled connections, fills the page cache.
  const warmUp = makeQueries(data, 300, SEED + 1);
  await run(port, warmUp, clients, searchTarget);

  // The artist with the most tracks, whose page has the longest lists.
  const tracksOf = new Map();
  for (const release of data.library.releases)
    for (const t of release.tracks)
      for (const key of t.artists) tracksOf.set(key, (tracksOf.get(key) || 0) + 1);
  const [prolificKey, prolificTracks] = [...tracksOf].sort((a, b) => b[1] - a[1])[0];
  const prolific = data.library.artists.find((a) => a.key === prolificKey).name;

  const idRandom = randomSource(SEED + 3);
  const relatedIds = Array.from({ length: requests }, () => idRandom.int(1, SIZES.tracks));
  const queries = makeQueries(data, requests, SEED + 2);
  const paths = [
    {
      name: 'search mix',
      items: queries,
      target: searchTarget,
      line: (q) => `search ${q.text}`,
    },
    {
      name: 'home view suggestions',
      items: relatedIds.map(() => null),
      target: () => '/api/recommendations',
      line: () => 'suggestions',
    },
    {
      name: 'related tracks (?id=)',
      items: relatedIds,
      target: (id) => `/api/recommendations?id=${id}`,
      line: (id) => `related ${id}`,
    },
    {
      name: `prolific artist's page (${prolificTracks} tracks)`,
      items: relatedIds.slice(0, Math.min(requests, 200)).map(() => prolific),
      target: (name) => `/api/artist/${encodeURIComponent(name)}`,
      line: (name) => `artist ${name}`,
    },
  ];

  const floor = await run(
    port,
    Array.from({ length: Math.min(requests, 1000) }, () => null),
    1,
    () => '/api/version',
  );
  let failed = floor.results.filter((r) => r.status !== 200).length;
  let titleFirst = 0;
  let titleAsked = 0;

  // Each server run: its latencies, the handler times the server logged and the server's CPU time.
  const measure = async (entry, clientCount) => {
    const logOffset = fs.statSync(logFile).size;
    const cpuBefore = serverCpuMs();
    const result = await run(port, entry.items, clientCount, entry.target);
    result.cpuMs = serverCpuMs() - cpuBefore;
    await new Promise((r) => setTimeout(r, 200));
    result.server = entry === paths[0] ? loggedSearchTimes(logFile, logOffset) : [];
    return result;
  };

  const measured = [];
  for (const entry of paths) {
    for (const clientCount of [1, clients]) {
      const row = { entry, clientCount, server: [], floor: [] };
      for (let round = 0; round < rounds; round += 1) {
        log(`${entry.name}, ${clientCount} client(s), round ${round + 1} of ${rounds}`);
        const result = await measure(entry, clientCount);
        for (const r of result.results) {
          if (r.status !== 200) {
            failed += 1;
            continue;
          }
          if (entry !== paths[0]) continue;
          const q = queries[r.index];
          const reply = JSON.parse(r.body);
          if (
            !Array.isArray(reply.tracks) ||
            !Array.isArray(reply.artists) ||
            !Array.isArray(reply.albums)
          )
            failed += 1;
          if (q.kind === 'whole track title') {
            titleAsked += 1;
            if (reply.tracks[0]?.name.toLowerCase() === q.text.toLowerCase()) titleFirst += 1;
          }
        }
        row.server.push({
          ms: result.results.map((r) => r.ms),
          byIndex: result.results.map((r) => [r.index, r.ms]),
          perSecond: result.results.length / result.seconds,
          cpuPerRequest: result.cpuMs / result.results.length,
          handler: result.server,
          cut: result.cut,
        });
        const f = runFloor(dataDir, entry.items.map(entry.line), clientCount);
        row.floor.push({ ms: f.ms, perSecond: f.count / f.seconds });
      }
      measured.push(row);
    }
  }

  const fmt = (v) => (Number.isNaN(v) ? '–' : v.toFixed(2));
  const med = (list, f) => median(list.map(f));
  const summary = (row) => ({
    perSecond: med(row.server, (r) => r.perSecond),
    floorPerSecond: med(row.floor, (r) => r.perSecond),
    p50: med(row.server, (r) => percentile(r.ms, 50)),
    p99: med(row.server, (r) => percentile(r.ms, 99)),
    max: med(row.server, (r) => Math.max(...r.ms)),
    floorP50: med(row.floor, (r) => percentile(r.ms, 50)),
    floorP99: med(row.floor, (r) => percentile(r.ms, 99)),
    cpu: med(row.server, (r) => r.cpuPerRequest),
  });
  const lines = [];
  const floorMs = floor.results.map((r) => r.ms);
  lines.push(
    `Floor of the HTTP path alone: /api/version from 1 client, p50 ${fmt(percentile(floorMs, 50))} ms, ` +
      `p99 ${fmt(percentile(floorMs, 99))} ms, ${(floor.results.length / floor.seconds).toFixed(0)} requests/s.`,
  );
  lines.push('');
  lines.push(
    '| path | clients | server requests/s | floor requests/s | server ÷ floor | server p50 / p99 / max ms | floor p50 / p99 ms | server CPU ms per request |',
  );
  lines.push('| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |');
  for (const row of measured) {
    const m = summary(row);
    lines.push(
      `| ${row.entry.name} | ${row.clientCount} | ${m.perSecond.toFixed(0)} | ${m.floorPerSecond.toFixed(0)} | ` +
        `${fmt(m.perSecond / m.floorPerSecond)} | ${fmt(m.p50)} / ${fmt(m.p99)} / ${fmt(m.max)} | ` +
        `${fmt(m.floorP50)} / ${fmt(m.floorP99)} | ${fmt(m.cpu)} |`,
    );
  }
  lines.push('');
  // Search by kind of query, from the last round of each.
  const searchRows = measured.filter((row) => row.entry === paths[0]);
  lines.push(
    `| query kind (share) | ${searchRows.map((r) => `${r.clientCount} client(s): p50 / p99 ms`).join(' | ')} |`,
  );
  lines.push(`| --- | ${searchRows.map(() => '---:').join(' | ')} |`);
  for (const [kind, share] of MIX) {
    const cells = searchRows.map((row) => {
      const last = row.server[row.server.length - 1];
      const ms = last.byIndex.filter(([i]) => queries[i].kind === kind).map(([, ms]) => ms);
      return `${fmt(percentile(ms, 50))} / ${fmt(percentile(ms, 99))}`;
    });
    lines.push(`| ${kind} (${share} %) | ${cells.join(' | ')} |`);
  }
  lines.push('');
  const at = (entry, clientCount) =>
    summary(measured.find((r) => r.entry === entry && r.clientCount === clientCount));
  const goal = (label, value, limit, atMost, unit = '') =>
    `| ${label} | ${fmt(value)}${unit} | ${atMost ? '≤' : '≥'} ${limit}${unit} | ${(atMost ? value <= limit : value >= limit) ? 'met' : 'MISSED'} |`;
  lines.push(`| target (${SIZES.tracks} tracks, cores ${cores}) | measured | goal | result |`);
  lines.push('| --- | ---: | ---: | --- |');
  const searchMany = at(paths[0], clients);
  lines.push(
    goal(
      `search requests/s ÷ floor, ${clients} clients`,
      searchMany.perSecond / searchMany.floorPerSecond,
      0.95,
      false,
    ),
  );
  lines.push(goal(`search p99, ${clients} clients`, searchMany.p99, 25, true, ' ms'));
  lines.push(goal('search p50, 1 client', at(paths[0], 1).p50, 2, true, ' ms'));
  for (const entry of paths.slice(1))
    lines.push(
      goal(`${entry.name} p99, ${clients} clients`, at(entry, clients).p99, 20, true, ' ms'),
    );
  lines.push('');
  const cut = measured.some((row) => row.server.some((r) => r.cut));
  lines.push(
    `Replies checked: ${failed} failed or malformed; a whole track title found a track of that title first in ` +
      `${titleFirst} of ${titleAsked} cases.` +
      (cut ? ` Some runs were cut short by the ${capSeconds} s cap.` : ''),
  );
  const table = lines.join('\n');
  console.log(`\n${table}`);

  if (writeReadme) {
    const readme = path.join(repoDir, 'bench', 'README.md');
    const cmd = `node bench/search_bench.mjs --write${args.find((a) => !a.startsWith('--')) ? ` ${path.relative(repoDir, cataloguePath)}` : ''}`;
    const section = [
      '<!-- search-figures:begin -->',
      `Run on ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC, ${os.cpus().length} cores (${cpuModel}), server and floor pinned to cores ${cores}, shared with other work ` +
        `(load average ${loadAtStart} at the start, ${os
          .loadavg()
          .map((l) => l.toFixed(1))
          .join(', ')} at the end);`,
      `Node ${process.version} client. Command: \`${cmd}\` (BENCH_TRACKS=${SIZES.tracks} BENCH_REQUESTS=${requests} BENCH_CLIENTS=${clients} BENCH_ROUNDS=${rounds} BENCH_SECONDS=${capSeconds})`,
      `Catalogue: ${SIZES.tracks} tracks, ${SIZES.releases} releases, ${SIZES.artists} artists` +
        (librarySha
          ? ` (library sha256 ${librarySha}…), loaded in ${loadSeconds.toFixed(1)} s`
          : '') +
        `, database ${(dbBytes / 1048576).toFixed(0)} MB. Medians of ${rounds} rounds, server and floor in turn.`,
      '',
      table,
      '<!-- search-figures:end -->',
    ].join('\n');
    const text = fs.readFileSync(readme, 'utf8');
    const updated = text.includes('<!-- search-figures:begin -->')
      ? text.replace(
          /<!-- search-figures:begin -->[\s\S]*?<!-- search-figures:end -->/,
          () => section,
        )
      : `${text.trimEnd()}\n\n## Catalogue search figures\n\n${section}\n`;
    fs.writeFileSync(readme, updated);
    log(`figures written to ${readme}`);
  }
} finally {
  await cleanUp();
}
