// The offline store in Chromium, through orvel-headless in front of orvel-catalogue with the small
// demo library: two tracks downloaded, the catalogue stopped, both played from the store and one
// removed; the server's list of offline songs as the library shows it; a download cut off by the
// network leaves nothing behind and goes through when tried again; a full storage quota is told.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';
import { restartCatalogue } from '../support/catalogue.mjs';
import { startHeadless } from '../support/processes.mjs';
import {
  searchInPage,
  searchSongs,
  signUpInPage,
  usePlayerStack,
} from '../support/player-stack.mjs';

const stack = usePlayerStack();
const PASSWORD = 'pass-Word-1234';
let userNumber = 0;
const newUserName = () => `off${process.pid % 10000}_${Date.now() % 100000}_${++userNumber}`;

async function openSignedIn(url = stack.host.url) {
  const page = await stack.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(
    () => document.getElementById('songSearch').placeholder === 'Search songs, artists...',
  );
  const name = newUserName();
  await signUpInPage(page, name, PASSWORD);
  // The pages of one origin share the offline database: each test starts from an empty one.
  await page.evaluate(async () => {
    const db = await import('/scripts/library/offline-db.js');
    const { refreshDownloadedIds } = await import('/scripts/library/offline.js');
    await db.inTransaction(['tracks', 'queue', 'files'], 'readwrite', (stores) =>
      Object.values(stores).forEach((store) => store.clear()),
    );
    await refreshDownloadedIds();
  });
  return { page, errors, name };
}

const offline = (page, body, arg) =>
  page.evaluate(`(async (arg) => {
  const { state } = await import('/scripts/state.js');
  const store = await import('/scripts/library/offline.js');
  const db = await import('/scripts/library/offline-db.js');
  ${body}
})(${JSON.stringify(arg ?? null)})`);

const storedIds = (page) =>
  offline(
    page,
    `return {
  tracks: (await db.dbGetAll('tracks')).map((t) => t.videoId),
  files: (await db.dbGetAll('files')).map((f) => [f.filename, f.data.size]),
  marks: [...state.downloadedIds].sort(),
};`,
  );

const jobs = (page) =>
  offline(
    page,
    `return (await db.dbGetAll('queue')).map((j) => ({ id: j.videoId, status: j.status, error: j.error }));`,
  );

// Asks `read()` again until `predicate` holds for its answer; answers that answer.
async function until(read, predicate, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  let value;
  for (;;) {
    value = await read();
    if (predicate(value)) return value;
    if (Date.now() > deadline) throw new Error(`never ${what}: ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
}

const waitForJobs = (page, predicate) => until(() => jobs(page), predicate, 'the jobs expected');
const marks = (page) => offline(page, 'return [...state.downloadedIds].sort();');
const offlineSongIds = (page) => offline(page, 'return state.offlineSongs.map((s) => s.videoId);');

async function openLibraryTab(page, tab) {
  await page.click('#navLibrary');
  await page.waitForSelector('#resultsGrid .search-tab[data-tab="playlists"].active');
  await page.click(`#resultsGrid .search-tab[data-tab="${tab}"]`);
}

const listTexts = (page) =>
  page.$$eval('#downloadQueueList > *', (nodes) => nodes.map((node) => node.textContent));

// The element plays a blob address and the position moves on.
const playingFromStore = (page, title) =>
  page.waitForFunction(
    (t) => {
      const audio = document.getElementById('audio');
      return (
        document.getElementById('currentTitle').textContent === t &&
        audio.src.startsWith('blob:') &&
        !audio.paused &&
        audio.currentTime > 0.5
      );
    },
    title,
    { timeout: 20000 },
  );

describe('downloads', () => {
  test('two tracks download, play from the store with the catalogue stopped, and one is removed', async () => {
    const { page, errors } = await openSignedIn();
    const [first, second] = await searchSongs(page, 'a');
    // The player bar's button queues the track in the deck; a song record from a list works too.
    await page.evaluate(async (song) => {
      const { playSong } = await import('/scripts/player/audio-core.js');
      playSong(song.videoId, song.title, song.thumb, song.channel, '', song.duration);
    }, first);
    await page.waitForFunction(
      (t) => document.getElementById('currentTitle').textContent === t,
      first.title,
    );
    await page.click('#downloadBtn');
    await offline(page, 'await store.startOfflineDownload(arg);', second);
    await until(
      () => marks(page),
      (ids) => ids.length === 2,
      'both tracks downloaded',
      60000,
    );
    const stored = await storedIds(page);
    assert.deepEqual(stored.tracks.sort(), [first.videoId, second.videoId].sort());
    assert.ok(
      stored.files.every(([, size]) => size > 1000),
      'whole files are stored',
    );
    assert.deepEqual(
      (await jobs(page)).map((job) => job.status),
      ['completed', 'completed'],
    );
    assert.equal(
      await offline(
        page,
        'await store.startOfflineDownload(arg); return document.getElementById("toast").textContent;',
        first,
      ),
      'Already downloaded',
    );

    await openLibraryTab(page, 'downloads');
    await page.waitForFunction(
      () =>
        document.querySelector('#downloadQueueList .offline-section-header')?.textContent ===
        'Downloaded (2)',
    );
    await page.waitForFunction(
      () => document.querySelectorAll('#downloadQueueList .offline-item').length === 2,
    );

    await stack.catalogue.process.stop();
    try {
      // Through the engine, as any list's row starts it.
      await page.evaluate(async (song) => {
        const { playSong } = await import('/scripts/player/audio-core.js');
        playSong(song.videoId, song.title, song.thumb, song.channel, '', song.duration);
      }, first);
      await playingFromStore(page, first.title);
      const firstAddress = await page.$eval('#audio', (audio) => audio.src);

      // From the downloads list: the first file's address is let go before the second is made.
      await page.locator('#downloadQueueList .offline-item', { hasText: second.title }).click();
      await playingFromStore(page, second.title);
      const released = await page.evaluate(
        (address) =>
          fetch(address).then(
            () => false,
            () => true,
          ),
        firstAddress,
      );
      assert.equal(released, true, 'the first stored file is no longer held');
      assert.equal(await offline(page, 'return state.offlinePlaybackMode;'), true);

      await page
        .locator('#downloadQueueList .offline-item', { hasText: first.title })
        .locator('.offline-item-del')
        .click();
      await page.waitForFunction(
        () =>
          document.querySelector('#downloadQueueList .offline-section-header')?.textContent ===
          'Downloaded (1)',
      );
      const left = await storedIds(page);
      assert.deepEqual(left.tracks, [second.videoId]);
      assert.deepEqual(left.marks, [second.videoId]);
      assert.equal(left.files.length, 1);
      assert.equal(
        await page.$eval('#audio', (audio) => audio.src.startsWith('blob:') && !audio.paused),
        true,
        'the playing track goes on',
      );
    } finally {
      stack.catalogue = await restartCatalogue(stack.catalogue);
    }
    // A removed track streams again.
    await page.evaluate(async (song) => {
      const { playSong } = await import('/scripts/player/audio-core.js');
      playSong(song.videoId, song.title, song.thumb, song.channel, '', song.duration);
    }, first);
    await page.waitForFunction(
      () => {
        const audio = document.getElementById('audio');
        return !audio.paused && audio.currentTime > 0.2;
      },
      null,
      { timeout: 20000 },
    );
    assert.equal(await offline(page, 'return state.offlinePlaybackMode;'), false);
    assert.deepEqual(errors, []);
  });

  test("the track menu's Save for offline stores the right-clicked row's track", async () => {
    const { page, errors } = await openSignedIn();
    await searchInPage(page, 'kestrel');
    const song = await page.$eval(
      '#resultsGrid .list-item-wrap:nth-child(2) .list-item',
      (row) => row.songRecord,
    );
    await page.click('#resultsGrid .list-item-wrap:nth-child(2) .list-title', { button: 'right' });
    await page.click('#ctxSaveOffline');
    await page.waitForFunction(
      (text) => document.getElementById('toast').textContent === text,
      `Queued "${song.title}" for download`,
    );
    await until(
      () => marks(page),
      (ids) => ids.length === 1,
      'the track stored',
      60000,
    );
    assert.deepEqual(await marks(page), [song.videoId]);
    // The row on screen carries the downloaded mark.
    await page.waitForSelector(
      '#resultsGrid .list-item-wrap:nth-child(2) .list-title .downloaded-icon',
    );
    assert.deepEqual(errors, []);
  });

  test('an album saved from its page plays from the store with the catalogue stopped', async () => {
    const { page, errors } = await openSignedIn();
    const album = await page.evaluate(async () => {
      const { items } = await (await fetch('/api/browse/albums?limit=50')).json();
      return items.sort((a, b) => b.trackCount - a.trackCount)[0];
    });
    assert.ok(album.trackCount >= 2, 'the demo library has an album of several tracks');
    await page.evaluate(() => {
      window.progressSeen = [];
      window.addEventListener('downloadprogress', (event) =>
        window.progressSeen.push(event.detail),
      );
    });
    await page.evaluate((id) => {
      location.hash = `#album/${id}`;
    }, album.id);
    await page.waitForSelector('.album-track-row');
    const rows = await page.$$eval('.album-track-row', (nodes) =>
      nodes.map((node) => node.dataset.videoId),
    );
    await page.click('.album-save-offline');
    await page.waitForFunction(
      (text) => document.getElementById('toast').textContent === text,
      `Saving ${rows.length} songs of "${album.title}" for offline`,
    );
    await until(
      () => marks(page),
      (ids) => ids.length === rows.length,
      'the whole album stored',
      90000,
    );
    assert.deepEqual(await marks(page), [...rows].sort());
    // The download queue was told how far each file had come, out of the size the reply gave.
    const progress = await page.evaluate(() => window.progressSeen);
    assert.ok(progress.length >= rows.length, JSON.stringify(progress));
    assert.ok(progress.every((step) => step.total > 0 && step.received <= step.total));
    // Every row of the page on screen carries the downloaded mark now.
    await page.waitForFunction(
      (count) => document.querySelectorAll('.album-track-row .downloaded-icon').length === count,
      rows.length,
    );
    await page.click('.album-save-offline');
    await page.waitForFunction(
      (text) => document.getElementById('toast').textContent === text,
      `"${album.title}" is already saved for offline`,
    );
    assert.equal((await jobs(page)).length, rows.length, 'nothing was queued twice');

    await stack.catalogue.process.stop();
    try {
      await page.click('.album-track-row >> nth=0');
      const firstTitle = await page.$eval('.album-track-row .album-track-title', (n) =>
        n.textContent.trim(),
      );
      await playingFromStore(page, firstTitle);
      // The album is what plays: next takes its second track, from the store as well.
      const secondTitle = await page.$eval(
        '.album-track-row:nth-child(2) .album-track-title',
        (n) => n.textContent.trim(),
      );
      await page.click('#nextBtn');
      await playingFromStore(page, secondTitle);
    } finally {
      stack.catalogue = await restartCatalogue(stack.catalogue);
    }
    assert.deepEqual(errors, []);
  });

  test('the offline songs list follows the server', async () => {
    const { page, errors, name } = await openSignedIn();
    const [song] = await searchSongs(page, 'kestrel');
    await openLibraryTab(page, 'offline');
    await page.waitForFunction(
      () =>
        document.querySelector('#resultsGrid .dim-message')?.textContent ===
        'No offline songs yet.',
    );

    await offline(page, 'await store.startOfflineDownload(arg);', song);
    await until(
      () => offlineSongIds(page),
      (ids) => ids.includes(song.videoId),
      'the song in the server list',
      60000,
    );
    await openLibraryTab(page, 'offline');
    await page.locator('#resultsGrid .song-card', { hasText: 'Offline Songs' }).click();
    await page.waitForFunction(
      (t) => document.querySelector('#resultsGrid .list-item .list-title')?.textContent === t,
      song.title,
    );

    // Another page of the same user reads the list at log-in.
    const other = await stack.browser.newPage();
    await other.goto(stack.host.url, { waitUntil: 'load' });
    await until(
      () => offlineSongIds(other),
      (ids) => ids.includes(song.videoId),
      'the list read at log-in',
    );
    await other.close();

    await offline(page, 'await store.deleteOfflineTrack(arg);', song.videoId);
    await until(
      () => offlineSongIds(page),
      (ids) => ids.length === 0,
      'the list emptied',
    );
    const server = await page.evaluate(
      async (n) => (await fetch(`/offline-songs?username=${n}`)).json(),
      name,
    );
    assert.deepEqual(server.songs, []);
    await openLibraryTab(page, 'offline');
    await page.waitForFunction(
      () =>
        document.querySelector('#resultsGrid .dim-message')?.textContent ===
        'No offline songs yet.',
    );
    assert.deepEqual(errors, []);
  });

  test('a database of the first version is brought up to date and loses its migration marker', async () => {
    const { page, errors } = await stack.openPage('', (p) =>
      p.addInitScript(() => {
        indexedDB.deleteDatabase('orvel_offline_db');
        const open = indexedDB.open('orvel_offline_db', 1);
        open.onupgradeneeded = () => {
          const tracks = open.result.createObjectStore('tracks', { keyPath: 'videoId' });
          tracks.put({ videoId: '_migration_v2' });
          tracks.put({ videoId: 'kept', title: 'Kept' });
        };
        open.onsuccess = () => open.result.close();
      }),
    );
    const opened = await until(
      () =>
        offline(
          page,
          `const handle = await db.openOfflineDB();
      return { version: handle.version, stores: [...handle.objectStoreNames].sort(), tracks: (await db.dbGetAll('tracks')).map((t) => t.videoId),
        marks: [...state.downloadedIds] };`,
        ),
      (value) => value.marks.length === 1,
      'the downloaded set read at start',
    );
    assert.deepEqual(opened, {
      version: 2,
      stores: ['files', 'queue', 'settings', 'tracks'],
      tracks: ['kept'],
      marks: ['kept'],
    });
    assert.deepEqual(errors, []);
  });

  test('a full storage quota is reported and stores nothing', async () => {
    // The page's other name is an origin of its own, whose storage nothing has used yet: its usage
    // figure is exact, so the quota below leaves room for a job but not for a track.
    const url = stack.host.url.replace('127.0.0.1', 'localhost');
    const { page, errors } = await openSignedIn(url);
    const [song] = await searchSongs(page, 'kestrel');
    const session = await page.context().newCDPSession(page);
    const origin = new URL(url).origin;
    const { usage } = await page.evaluate(() => navigator.storage.estimate());
    await session.send('Storage.overrideQuotaForOrigin', { origin, quotaSize: usage + 20000 });
    try {
      await offline(page, 'await store.startOfflineDownload(arg);', song);
      await waitForJobs(page, (jobs) =>
        jobs.some((job) => job.status !== 'queued' && job.status !== 'downloading'),
      );
      assert.deepEqual(await jobs(page), [
        { id: song.videoId, status: 'error', error: 'Not enough storage space for offline tracks' },
      ]);
      assert.equal(
        await page.$eval('#toast', (toast) => toast.textContent),
        `Failed to download "${song.title}": Not enough storage space for offline tracks`,
      );
      assert.deepEqual(await storedIds(page), { tracks: [], files: [], marks: [] });
    } finally {
      await session.send('Storage.overrideQuotaForOrigin', { origin });
    }
    assert.deepEqual(errors, []);
  });
});

describe('a download cut off by the network', () => {
  // Between the host and the catalogue: while `cut` is set, an offline download's reply
  // stops half-way and its connection breaks; everything else passes through.
  let relay;
  let host;
  let cut = true;
  before(async () => {
    relay = http.createServer((req, res) => {
      const target = new URL(stack.catalogue.url);
      const upstream = http.request(
        {
          host: target.hostname,
          port: target.port,
          path: req.url,
          method: req.method,
          headers: req.headers,
        },
        (reply) => {
          res.writeHead(reply.statusCode, reply.headers);
          if (!(cut && req.url.startsWith('/offline/download-stream'))) {
            reply.pipe(res);
            return;
          }
          const half = Number(reply.headers['content-length']) / 2;
          let sent = 0;
          reply.on('data', (chunk) => {
            if (sent >= half) return;
            res.write(chunk.subarray(0, Math.max(0, half - sent)));
            sent += chunk.length;
            if (sent >= half) setTimeout(() => res.socket.destroy(), 100);
          });
        },
      );
      upstream.on('error', () => res.destroy());
      req.pipe(upstream);
    });
    await new Promise((resolve) => relay.listen(0, '127.0.0.1', resolve));
    host = await startHeadless({ catalogueUrl: `http://127.0.0.1:${relay.address().port}` });
  });
  after(async () => {
    await host?.process.stop();
    relay?.closeAllConnections();
    await new Promise((resolve) => relay?.close(resolve) ?? resolve());
  });

  test('leaves no half track in the store and goes through when tried again', async () => {
    const { page, errors } = await openSignedIn(host.url);
    const [song] = await searchSongs(page, 'kestrel');
    await offline(page, 'await store.startOfflineDownload(arg);', song);
    await waitForJobs(page, (jobs) => jobs.some((job) => job.status === 'error'));
    const [failed] = await jobs(page);
    assert.equal(failed.status, 'error');
    assert.match(failed.error, /Connection lost during download|Download incomplete/);
    assert.deepEqual(await storedIds(page), { tracks: [], files: [], marks: [] });

    await openLibraryTab(page, 'downloads');
    await page.waitForFunction(
      () =>
        document.querySelector('#downloadQueueList .offline-errored-header')?.textContent ===
        'Errored (1)Clear Errored',
    );
    cut = false;
    await page.click('#downloadQueueList .offline-item-retry');
    await page.waitForFunction(
      () =>
        document.querySelector('#downloadQueueList .offline-section-header')?.textContent ===
        'Downloaded (1)',
      null,
      { timeout: 30000 },
    );
    const stored = await storedIds(page);
    assert.deepEqual(stored.tracks, [song.videoId]);
    const [[, size]] = stored.files;
    const record = await offline(page, 'return db.dbGet("tracks", arg);', song.videoId);
    assert.equal(size, record.fileSize, 'the whole file is stored');
    assert.deepEqual(
      (await jobs(page)).map((job) => job.status),
      ['completed'],
      'the failed job made way for the new one',
    );
    assert.deepEqual(await listTexts(page).then((texts) => texts.length), 2);
    assert.deepEqual(errors, []);
  });
});
