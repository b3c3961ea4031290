// The play queue, the queue view and the back history in Chromium, through
// orvel-headless in front of orvel-catalogue with the small demo library: play
// next, the queue before the context and across a reload, a queue too long for
// its cookie, the queue view's labels, dragging, playing and removing, walking
// the history back, its limit, the views it never returns to, and the search
// results taken aside by the queue view and brought back.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { searchInPage, searchSongs, usePlayerStack } from '../support/player-stack.mjs';

const stack = usePlayerStack();

const wired = (page) =>
  page.waitForFunction(
    () => document.getElementById('songSearch').placeholder === 'Search songs, artists...',
  );

const openPlayer = () => stack.openFreshPage();

const queueCall = (page, name, ...args) =>
  page.evaluate(
    async ({ name: operation, args: values }) => {
      const queue = await import('/scripts/queue/queue-manager.js');
      queue[operation](...values);
    },
    { name, args },
  );

const readState = (page, keys) =>
  page.evaluate(async (k) => {
    const { state } = await import('/scripts/state.js');
    return JSON.parse(JSON.stringify(Object.fromEntries(k.map((key) => [key, state[key]]))));
  }, keys);

const queuedIds = async (page) =>
  (await readState(page, ['queue'])).queue.map((song) => song.videoId);

async function queueCookie(page) {
  const cookie = (await page.context().cookies(stack.host.url)).find(
    (entry) => entry.name === 'orvel_queue',
  );
  return cookie ? JSON.parse(decodeURIComponent(cookie.value)) : null;
}

function playing(page, title) {
  return page.waitForFunction(
    (expected) => {
      const audio = document.getElementById('audio');
      return (
        document.getElementById('currentTitle').textContent === expected &&
        !audio.paused &&
        audio.currentTime > 0
      );
    },
    title,
    { timeout: 20000 },
  );
}

const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
const hasClass = (page, selector, name) =>
  page.$eval(selector, (element, c) => element.classList.contains(c), name);
const shown = (page, selector) =>
  page.$eval(selector, (element) => element.style.display !== 'none');
const queueRowIds = (page) =>
  page.$$eval('#resultsGrid .queue-item', (rows) => rows.map((row) => row.dataset.videoId));
const ids = (songs) => songs.map((song) => song.videoId);

describe('play queue', () => {
  test('play next on A, B, C leaves C, B, A at the head of the queue and its cookie', async () => {
    const { page, errors } = await openPlayer();
    const [a, b, c, z] = await searchSongs(page, 'kestrel');
    await queueCall(page, 'addToQueue', z);
    for (const song of [a, b, c]) await queueCall(page, 'playNextInQueue', song);
    assert.equal(await text(page, '#toast'), `"${c.title}" will play next`);
    assert.deepEqual(await queuedIds(page), ids([c, b, a, z]));
    assert.deepEqual(ids(await queueCookie(page)), ids([c, b, a, z]));
    assert.equal(await hasClass(page, '#queueBtn', 'active'), true);
    assert.deepEqual(errors, []);
  });

  test('the queue plays before the context and survives a reload; then the context goes on', async () => {
    const { page, errors } = await openPlayer();
    await searchInPage(page, 'kestrel');
    const context = await page.$$eval('#resultsGrid .list-item', (rows) =>
      rows.map((row) => row.songRecord),
    );
    const extra = [
      ...(await searchSongs(page, 'wild')),
      ...(await searchSongs(page, 'midnight')),
    ].filter((song) => !ids(context).includes(song.videoId));
    assert.ok(
      context.length >= 2 && extra.length >= 2,
      'the demo library has tracks outside the context',
    );
    const [first, second] = extra;

    await page.click('#resultsGrid .list-item-wrap:nth-child(1) .list-num');
    await playing(page, context[0].title);
    await queueCall(page, 'addToQueue', first);
    await queueCall(page, 'addToQueue', second);
    await page.click('#nextBtn');
    await playing(page, first.title);
    assert.deepEqual(await queuedIds(page), [second.videoId]);

    await page.reload({ waitUntil: 'load' });
    await wired(page);
    assert.deepEqual(await queuedIds(page), [second.videoId]);
    assert.equal(await hasClass(page, '#queueBtn', 'active'), true);
    await page.click('#nextBtn');
    await playing(page, second.title);
    assert.deepEqual(await queuedIds(page), []);
    assert.equal(await queueCookie(page), null);
    await page.click('#nextBtn');
    await playing(page, context[1].title);
    assert.deepEqual(errors, []);
  });

  test('a queue too long for its cookie comes back whole after a reload', async () => {
    const { page, errors } = await openPlayer();
    const songs = await searchSongs(page, 'kestrel');
    const long = Array.from({ length: 40 }, (_, i) => ({
      ...songs[i % songs.length],
      title: `${songs[i % songs.length].title} ${'·'.repeat(40)} ${i}`,
    }));
    for (const song of long) await queueCall(page, 'addToQueue', song);
    const head = await queueCookie(page);
    assert.ok(
      head.length > 0 && head.length < long.length,
      `the cookie holds the head (${head.length} entries)`,
    );
    await page.reload({ waitUntil: 'load' });
    await wired(page);
    const restored = (await readState(page, ['queue'])).queue;
    assert.deepEqual(
      restored.map((song) => song.title),
      long.map((song) => song.title),
    );
    assert.deepEqual(errors, []);
  });
});

describe('queue view', () => {
  test('labels, reordering by dragging, playing an entry that is not the head, removing down to empty', async () => {
    const { page, errors } = await openPlayer();
    const songs = await searchSongs(page, 'kestrel');
    assert.ok(songs.length >= 4);
    const [a, b, c, d] = songs;
    const reopen = async () => {
      await page.click('#queueBtn');
      await page.click('#queueBtn');
    };

    await queueCall(page, 'addToQueue', a);
    await page.click('#queueBtn');
    assert.equal(await text(page, '#viewTitle'), 'Queue');
    assert.equal(await text(page, '#sectionLabel'), '1 song up next');
    await queueCall(page, 'addToQueue', b);
    await reopen();
    assert.equal(await text(page, '#sectionLabel'), '2 songs up next');

    await queueCall(page, 'addToQueue', c);
    await queueCall(page, 'addToQueue', d);
    await reopen();
    assert.deepEqual(await queueRowIds(page), ids([a, b, c, d]));
    const target = await page.$('#resultsGrid .queue-item:nth-child(3)');
    const box = await target.boundingBox();
    await page.dragAndDrop(
      '#resultsGrid .queue-item:nth-child(1) h4',
      '#resultsGrid .queue-item:nth-child(3)',
      { targetPosition: { x: box.width / 2, y: box.height - 4 } },
    );
    await page.waitForFunction(() => !document.querySelector('.queue-item.dragging'));
    assert.deepEqual(await queuedIds(page), ids([b, c, a, d]));
    assert.deepEqual(await queueRowIds(page), ids([b, c, a, d]));
    assert.deepEqual(ids(await queueCookie(page)), ids([b, c, a, d]));

    await page.click('#resultsGrid .queue-item:nth-child(3) h4');
    await playing(page, a.title);
    assert.deepEqual(await queuedIds(page), ids([b, c, d]));
    assert.deepEqual(await queueRowIds(page), ids([b, c, d]));
    assert.equal(await text(page, '#sectionLabel'), '3 songs up next');

    for (let left = 3; left > 0; left -= 1)
      await page.click('#resultsGrid .queue-item:nth-child(1) .q-remove');
    assert.equal(await text(page, '#sectionLabel'), 'Queue is empty');
    assert.match(await text(page, '#resultsGrid'), /^Add songs by right-clicking any track/);
    assert.equal(await queueCookie(page), null);
    assert.equal(await hasClass(page, '#queueBtn', 'active'), false);
    assert.deepEqual(errors, []);
  });

  test('opening and closing the queue view over search results brings back the same rows and the tab bar; the rows still play', async () => {
    const { page, errors } = await openPlayer();
    await searchInPage(page, 'kestrel');
    const titles = await page.$$eval('#resultsGrid .list-item', (rows) =>
      rows.map((row, i) => {
        row.ownMark = i;
        return row.querySelector('.list-title').textContent;
      }),
    );
    await page.click('#queueBtn');
    assert.equal(await text(page, '#viewTitle'), 'Queue');
    assert.equal(await page.$('#searchTabs'), null);
    assert.equal(await hasClass(page, '#navSearch', 'active'), true);
    await page.click('#queueBtn');
    assert.deepEqual(
      await page.$$eval('#resultsGrid .list-item', (rows) => rows.map((row) => row.ownMark)),
      titles.map((_, i) => i),
    );
    assert.equal(await text(page, '#sectionLabel'), 'Results for "kestrel"');
    assert.equal(await text(page, '#viewTitle'), 'Search');
    assert.ok(
      await page.$('#searchTabs .search-tab.active'),
      'the tab bar comes back with its tab',
    );
    await page.click('#resultsGrid .list-item-wrap:nth-child(2) .list-num');
    await playing(page, titles[1]);
    assert.equal(
      await hasClass(page, '#resultsGrid .list-item-wrap:nth-child(2) .list-item', 'active'),
      true,
    );
    assert.deepEqual(errors, []);
  });
});

describe('back history', () => {
  async function back(page) {
    await page.click('#headerBackBtn');
    await page.evaluate(async () => {
      const { state } = await import('/scripts/state.js');
      while (state._goingBack) await new Promise((resolve) => setTimeout(resolve, 10));
    });
  }
  const history = async (page) =>
    (await readState(page, ['navHistory'])).navHistory.map((entry) => entry.type);

  test('home, a search, Settings, then back to the results and back again to home', async () => {
    const { page, errors } = await openPlayer();
    assert.equal(await shown(page, '#headerBackBtn'), false);
    await page.click('#navHome');
    await searchInPage(page, 'kestrel');
    await page.click('#navSettings');
    assert.equal(await shown(page, '#settingsContent'), true);
    assert.deepEqual(await history(page), ['home', 'search']);

    await back(page);
    assert.equal(await shown(page, '#settingsContent'), false);
    assert.equal(await shown(page, '.main-area'), true);
    assert.equal(await text(page, '#sectionLabel'), 'Results for "kestrel"');
    assert.ok((await page.$$('#resultsGrid .list-item')).length > 0);
    assert.equal(await hasClass(page, '#navSearch', 'active'), true);
    assert.equal(await shown(page, '#headerBackBtn'), true);

    await back(page);
    assert.equal(await text(page, '#viewTitle'), 'Explore');
    assert.equal(await hasClass(page, '#navHome', 'active'), true);
    assert.equal(await shown(page, '#headerBackBtn'), false);
    assert.deepEqual(await history(page), []);
    assert.deepEqual(errors, []);
  });

  test('of more than 20 recorded navigations only the newest 20 can be gone back through', async () => {
    const { page, errors } = await openPlayer();
    await page.click('#navRecents'); // records the home view
    await page.click('#navCredits'); // records the recents view
    const alternate = ['#navSettings', '#navChangelog'];
    for (let i = 0; i < 23; i += 1) await page.click(alternate[i % 2]);
    // 25 recorded: home, recents, credits (counts as home), then settings and changelog in turn
    const recorded = [
      'home',
      'recents',
      'home',
      ...Array.from({ length: 22 }, (_, i) => (i % 2 === 0 ? 'settings' : 'changelog')),
    ];
    assert.deepEqual(await history(page), recorded.slice(-20));
    for (let i = 0; i < 20; i += 1) {
      assert.equal(await shown(page, '#headerBackBtn'), true, `back press ${i + 1}`);
      await back(page);
    }
    assert.equal(await shown(page, '#headerBackBtn'), false);
    assert.equal(await shown(page, '.main-area'), true);
    assert.deepEqual(errors, []);
  });

  test('back never returns to the Donate or Downloads view', async () => {
    const { page, errors } = await openPlayer();
    for (const unrecorded of ['#navDonate', '#navMobile']) {
      await page.click('#navRecents');
      await page.click(unrecorded);
      await page.click('#navSettings');
      await back(page);
      assert.equal(await shown(page, '#donateContent'), false);
      assert.equal(await shown(page, '#mobileContent'), false);
      assert.equal(await shown(page, '#settingsContent'), false);
      assert.equal(await shown(page, '.main-area'), true);
      assert.equal(await hasClass(page, '#navHome', 'active'), true);
    }
    for (let left = (await history(page)).length; left > 0; left -= 1) {
      await back(page);
      assert.equal(await shown(page, '#donateContent'), false);
      assert.equal(await shown(page, '#mobileContent'), false);
    }
    assert.deepEqual(errors, []);
  });
});
