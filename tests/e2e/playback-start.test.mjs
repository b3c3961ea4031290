// Starting tracks in Chromium through orvel-headless in front of orvel-catalogue (small demo library),
// the way a user does it: a start that fails while the catalogue is down says so and gives Play back,
// and Play starts the track once the catalogue is up again; Play with nothing loaded; the playing
// mark on the row of the playing track only, whatever else is on screen; the next track standing by
// and taking over at the end with no gap.
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';
import { launchBrowser } from '../support/browser.mjs';
import { restartCatalogue, startCatalogue } from '../support/catalogue.mjs';
import { recordElementSwitch, secondBeganBeforeFirstEnded } from '../support/element-switch.mjs';
import { startHeadless } from '../support/processes.mjs';

let catalogue;
let host;
let browser;
const openPages = [];

before(async () => {
  catalogue = await startCatalogue();
  host = await startHeadless({ catalogueUrl: catalogue.url });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await host?.process.stop();
  await catalogue?.process.stop();
});
afterEach(async () => {
  for (const page of openPages.splice(0)) await page.close();
  await browser.clearCookies();
});

async function openPlayer() {
  const page = await browser.newPage();
  openPages.push(page);
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(host.url, { waitUntil: 'load' });
  return { page, errors };
}

// Types the query into the header's search field and waits for the result rows.
async function search(page, query) {
  await page.fill('#songSearch', query);
  await page.waitForSelector('#resultsGrid .list-item');
  return page.$$eval('#resultsGrid .list-item', (rows) =>
    rows.map((row) => ({
      id: row.dataset.videoId,
      title: row.querySelector('.list-title').textContent,
    })),
  );
}

const deck = (page) =>
  page.evaluate(() => {
    const shown = (id) =>
      getComputedStyle(document.getElementById(id)).display === 'none' ? 'none' : 'flex';
    return {
      title: document.getElementById('currentTitle').textContent,
      status: document.getElementById('currentStatus').textContent,
      play: shown('playBtn'),
      pause: shown('pauseBtn'),
      toast: document.getElementById('toast')?.textContent ?? '',
      windowTitle: document.title,
    };
  });

// Resolves once `title` is in the deck and the element's time moves past `seconds`.
function timeMoves(page, title, seconds = 0.5) {
  return page.waitForFunction(
    ([expected, past]) => {
      const audio = document.getElementById('audio');
      return (
        document.getElementById('currentTitle').textContent === expected &&
        !audio.paused &&
        audio.currentTime > past
      );
    },
    [title, seconds],
    { timeout: 20000 },
  );
}

test('a start while the catalogue is down says so and gives Play back; Play starts it once the catalogue is up', async () => {
  const { page, errors } = await openPlayer();
  const rows = await search(page, 'kestrel');
  await catalogue.process.stop();
  try {
    await page.click('#resultsGrid .list-item >> nth=1');
    await page.waitForFunction(
      () =>
        document.getElementById('currentStatus').textContent === 'Unavailable, try again shortly',
      null,
      { timeout: 20000 },
    );
    const failed = await deck(page);
    assert.equal(failed.title, rows[1].title);
    assert.equal(failed.toast, 'Unavailable, try again shortly');
    assert.deepEqual([failed.play, failed.pause], ['flex', 'none']);
    assert.equal(failed.windowTitle, 'Orvel');
    assert.equal(await page.evaluate(() => document.getElementById('audio').paused), true);
  } finally {
    catalogue = await restartCatalogue(catalogue);
  }

  const manifests = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname === '/stream') manifests.push(url.searchParams.get('id'));
  });
  await page.click('#playBtn');
  await timeMoves(page, rows[1].title);
  assert.equal(manifests[0], rows[1].id, 'Play asked for the same track again'); // then the next one is fetched ahead
  const shown = await deck(page);
  assert.deepEqual([shown.play, shown.pause], ['none', 'flex']);
  assert.notEqual(shown.status, 'Unavailable, try again shortly');
  assert.deepEqual(errors, []);
});

test('Play with nothing loaded starts the first result, and does nothing without a list', async () => {
  const { page, errors } = await openPlayer();
  const streams = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname.startsWith('/stream')) streams.push(request.url());
  });
  await page.click('#playBtn');
  await new Promise((resolve) => setTimeout(resolve, 500));
  const idle = await deck(page);
  assert.deepEqual([idle.play, idle.pause, idle.windowTitle], ['flex', 'none', 'Orvel']);
  assert.equal(await page.evaluate(() => document.getElementById('audio').paused), true);
  assert.deepEqual(streams, []);

  const rows = await search(page, 'kestrel');
  await page.click('#playBtn');
  await timeMoves(page, rows[0].title);
  const shown = await deck(page);
  assert.deepEqual(
    [shown.play, shown.pause, shown.windowTitle],
    ['none', 'flex', `${rows[0].title} - Orvel`],
  );
  assert.deepEqual(
    await page.$$eval('#resultsGrid .list-item.active', (marked) =>
      marked.map((row) => row.dataset.videoId),
    ),
    [rows[0].id],
  );
  assert.deepEqual(errors, []);
});

test("the playing mark stays on the playing track's row when another list is on screen", async () => {
  const { page, errors } = await openPlayer();
  const rows = await search(page, 'a');
  assert.ok(rows.length >= 3, 'the demo library answers three tracks or more');
  await page.click('#resultsGrid .list-item >> nth=1');
  await timeMoves(page, rows[1].title, 0.1);

  // The albums of the same search take the grid; the next track starts while they show.
  await page.click('#searchTabs .search-tab[data-tab="albums"]');
  await page.waitForSelector('#resultsGrid .song-card');
  await page.click('#nextBtn');
  await timeMoves(page, rows[2].title, 0.1);
  assert.deepEqual(
    await page.$$eval('#resultsGrid .song-card.active', (cards) => cards.length),
    0,
    "no album card is marked for sharing the playing track's position",
  );

  await page.click('#searchTabs .search-tab[data-tab="tracks"]');
  await page.waitForSelector('#resultsGrid .list-item');
  assert.deepEqual(
    await page.$$eval('#resultsGrid .list-item.active', (marked) =>
      marked.map((row) => row.dataset.videoId),
    ),
    [rows[2].id],
  );
  assert.deepEqual(errors, []);
});

test('while a track plays the next one stands by on the second element, and takes over with no gap at the end', async () => {
  const { page, errors } = await openPlayer();
  const rows = await search(page, 'a');
  const segments = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname.startsWith('/stream/')) segments.push({ path: url.pathname, at: Date.now() });
  });
  await page.click('#resultsGrid .list-item >> nth=0');
  await timeMoves(page, rows[0].title, 0.1);
  await page.evaluate(async () => {
    window.__preload = await import('/scripts/player/preload.js');
  });
  const preloaded = await page.waitForFunction(
    () => {
      const track = window.__preload.preloadedTrack();
      return track?.done ? track.id : null;
    },
    null,
    { timeout: 20000 },
  );
  assert.equal(await preloaded.jsonValue(), rows[1].id);
  const fetchedAhead = segments.length;
  assert.ok(
    fetchedAhead >= 3,
    `the first track's and the next one's segments: ${JSON.stringify(segments)}`,
  );
  // Near its end the next track stands by on the second element.
  await page.evaluate(async () => {
    window.__standby = await import('/scripts/player/standby.js');
  });
  const standing = await page.waitForFunction(
    () => window.__standby.standbyState()?.ready && window.__standby.standbyState().id,
    null,
    { timeout: 60000 },
  );
  assert.equal(await standing.jsonValue(), rows[1].id);
  await page.evaluate(recordElementSwitch);

  // No input: the end of the first track starts the preloaded one, on the element it stood by on, before
  // the first has run out; the first plays to its end.
  await timeMoves(page, rows[1].title, 0.1);
  const log = await page.waitForFunction(
    () => window.switchLog.includes('ended first') && window.switchLog,
  );
  assert.equal(await page.evaluate(() => document.getElementById('audio').dataset.role), 'second');
  const events = await log.jsonValue();
  assert.ok(secondBeganBeforeFirstEnded(events), events.join(', '));

  // Switched off in the audio settings, nothing stands by any more: the track after is only fetched ahead.
  await page.click('#navSettings');
  await page.click('[data-settings-tab="audio"]');
  await page.click('#gaplessSwitchToggle + .slider');
  const fetched = await page.waitForFunction(
    () => {
      const track = window.__preload.preloadedTrack();
      return window.__standby.standbyState() === null && track?.done ? track.id : null;
    },
    null,
    { timeout: 20000 },
  );
  assert.equal(await fetched.jsonValue(), rows[2].id);
  assert.equal(await page.evaluate(() => document.getElementById('audioStandby').paused), true);
  assert.deepEqual(
    await page.$$eval('#resultsGrid .list-item.active', (marked) =>
      marked.map((row) => row.dataset.videoId),
    ),
    [rows[1].id],
  );
  assert.deepEqual(errors, []);
});

test('with DASH switched off the next track is fetched ahead at the whole-file address its start reads', async () => {
  const page = await browser.newPage();
  openPages.push(page);
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.addInitScript(() => localStorage.setItem('orvel_disable_dash', 'true'));
  await page.goto(host.url, { waitUntil: 'load' });
  const streams = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname.startsWith('/stream')) streams.push(`${url.pathname}${url.search}`);
  });
  const rows = await search(page, 'a');
  await page.click('#resultsGrid .list-item >> nth=0');
  await timeMoves(page, rows[0].title, 0.1);
  await page.evaluate(async () => {
    window.__preload = await import('/scripts/player/preload.js');
  });
  await page.waitForFunction(() => window.__preload.preloadedTrack()?.done, null, {
    timeout: 20000,
  });
  const ofNext = (list) => list.filter((address) => address.includes(`id=${rows[1].id}&`));
  const preloaded = ofNext(streams);
  assert.equal(preloaded.length, 1, JSON.stringify(streams));
  assert.match(preloaded[0], /&direct=1$/);

  const before = streams.length;
  await page.click('#nextBtn');
  await timeMoves(page, rows[1].title, 0.1);
  assert.deepEqual(
    ofNext(streams.slice(before)),
    preloaded,
    'the start reads what was fetched ahead',
  );
  assert.deepEqual(errors, []);
});

test('a slow start shows the new track from 0:00, with its length and artwork, as loading; a failed one leaves no bar', async () => {
  const { page, errors } = await openPlayer();
  const rows = await search(page, 'a');
  const listed = await page.$$eval('#resultsGrid .list-item', (items) =>
    items.map((item) => ({
      length: item.querySelector('.list-duration').textContent,
      thumb: item.songRecord.thumb,
    })),
  );
  await page.click('#resultsGrid .list-item >> nth=0');
  await timeMoves(page, rows[0].title, 2.2);

  // Every stream request answers 3 s late, as from a slow catalogue; then not at all.
  let failing = false;
  await page.route(
    (url) => url.pathname.startsWith('/stream'),
    async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 3000));
      if (failing) await route.fulfill({ status: 503, body: 'busy' });
      else await route.continue().catch(() => {}); // the page may have moved on meanwhile
    },
  );
  const shownDeck = () =>
    page.evaluate(() => {
      const deckElement = document.querySelector('.player-deck');
      return {
        time: document.getElementById('currentTime').textContent,
        length: document.getElementById('duration').textContent,
        fill: document.getElementById('miniBarFill').style.width,
        loading: deckElement.classList.contains('loading') && deckElement.ariaBusy === 'true',
        artwork: document.getElementById('trackThumb').style.backgroundImage,
      };
    });
  const artworkOf = (thumb) =>
    page.evaluate(async (address) => {
      const { cssUrl } = await import('/scripts/player/deck-view.js');
      const { thumbnailAddress } = await import('/scripts/utils/helpers.js');
      return address ? cssUrl(thumbnailAddress(address)) : '';
    }, thumb);

  // Not the next track: that one may already stand by, loaded.
  await page.click('#resultsGrid .list-item >> nth=2');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const starting = await shownDeck();
  assert.deepEqual(starting, {
    time: '0:00',
    length: listed[2].length,
    fill: '0%',
    loading: true,
    artwork: await artworkOf(listed[2].thumb),
  });
  // Loading ends once it plays (until then the track before may still be heard for a moment).
  await page.waitForFunction(
    () => !document.querySelector('.player-deck').classList.contains('loading'),
    null,
    { timeout: 20000 },
  );
  await timeMoves(page, rows[2].title, 0.2);

  failing = true;
  await page.click('#resultsGrid .list-item >> nth=0');
  await page.waitForFunction(
    () => getComputedStyle(document.getElementById('playBtn')).display !== 'none',
    null,
    { timeout: 30000 },
  );
  const failed = await shownDeck();
  assert.deepEqual(
    [failed.time, failed.length, failed.fill, failed.loading],
    ['0:00', '0:00', '0%', false],
  );
  await page.unroute((url) => url.pathname.startsWith('/stream'));
  assert.deepEqual(errors, []);
});
