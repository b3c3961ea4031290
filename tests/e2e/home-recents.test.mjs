// The home view and the Recents view in Chromium, through orvel-headless in front of
// orvel-catalogue with the small demo library: the first-start welcome, the
// sections that follow from a few plays, the recently played list, and a catalogue
// whose recommendations fail.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { searchInPage, usePlayerStack } from '../support/player-stack.mjs';

const stack = usePlayerStack();

const FAILURE_TEXT =
  'Could not load recommendations. Please click the home button again or try again later.';

const freshPlayer = (prepare) => stack.openFreshPage({ prepare });

// Plays the first result of each query until its time moves; answers the song records, oldest first.
async function playFirstResults(page, queries) {
  const played = [];
  for (const query of queries) {
    await searchInPage(page, query);
    const song = await page.$eval('#resultsGrid .list-item', (row) => row.songRecord);
    await page.click('#resultsGrid .list-item .list-title');
    await page.waitForFunction(
      (id) => {
        const audio = document.getElementById('audio');
        return (
          document.querySelector('#resultsGrid .list-item.active')?.dataset.videoId === id &&
          audio.currentTime > 0
        );
      },
      song.videoId,
      { timeout: 20000 },
    );
    played.push(song);
  }
  return played;
}

const headings = (page) =>
  page.$$eval('#resultsGrid .home-section-title', (nodes) => nodes.map((node) => node.textContent));

async function openHome(page) {
  await page.click('#navHome');
  await page.waitForFunction(
    () =>
      document.querySelector('#resultsGrid .home-section-title') &&
      !document.querySelector('#resultsGrid .song-card.loading'),
  );
}

describe('home and recents', () => {
  test('a first start welcomes the user and offers a way in', async () => {
    const { page, errors } = await freshPlayer();
    await page.waitForFunction(() => document.querySelector('#resultsGrid .home-welcome h1'));
    assert.equal(await page.textContent('#resultsGrid .home-welcome h1'), 'Hi! Welcome to Orvel!');
    assert.equal(
      await page.textContent('#resultsGrid .section-empty'),
      "It looks like you're new here! Search for songs to get started!",
    );
    await page.waitForSelector('#resultsGrid .scroll-row .song-card');
    assert.deepEqual(await headings(page), ['Start listening']);

    // A card of the opening selection plays; the search button leads into search.
    const first = await page.$eval(
      '#resultsGrid .scroll-row .song-card',
      (card) => card.dataset.videoId,
    );
    await page.click('#resultsGrid .scroll-row .song-card h3');
    await page.waitForFunction(
      (id) => {
        const { currentTime } = document.getElementById('audio');
        return (
          currentTime > 0 &&
          document
            .querySelector(`#resultsGrid .song-card[data-video-id="${id}"]`)
            ?.classList.contains('active')
        );
      },
      first,
      { timeout: 20000 },
    );
    await page.click('#resultsGrid .welcome-search-btn');
    await page.waitForFunction(() =>
      document.getElementById('navSearch').classList.contains('active'),
    );
    assert.deepEqual(errors, []);
  });

  test('after three plays, home follows them and Recents lists them newest first', async () => {
    const { page, errors } = await freshPlayer();
    const played = await playFirstResults(page, ['kestrel', 'wild', 'midnight']);
    await openHome(page);
    await page.waitForFunction(() =>
      [...document.querySelectorAll('#resultsGrid .home-section-title')].some(
        (node) => node.textContent === 'Recently Played',
      ),
    );
    const titles = await headings(page);
    assert.deepEqual(
      titles.filter((title) => title !== 'Jump back in'),
      ['Recents', 'Based on your listening', 'Recently Viewed Artists', 'Recently Played'],
    );

    const playedIds = played.map((song) => song.videoId);
    const sections = await page.$$eval('#resultsGrid .home-section-head', (heads) =>
      heads.map((head) => {
        const row = head.nextElementSibling;
        return {
          title: head.textContent,
          ids: [...(row?.querySelectorAll('.song-card') ?? [])].map(
            (card) => card.dataset.videoId ?? '',
          ),
          artists: [...(row?.querySelectorAll('.song-card h3 + p') ?? [])].map(
            (line) => line.textContent,
          ),
        };
      }),
    );
    const listening = sections.find((section) => section.title === 'Based on your listening');
    assert.ok(listening.ids.length > 0 && listening.ids.length <= 8);
    assert.ok(
      listening.ids.every((id) => !playedIds.includes(id)),
      'nothing already played is recommended',
    );
    const playedArtists = new Set(
      played.flatMap((song) => song.channel.split(',').map((name) => name.trim())),
    );
    assert.ok(
      listening.artists.some((line) =>
        line.split(',').some((name) => playedArtists.has(name.trim())),
      ),
      `related to the plays: ${listening.artists} vs ${[...playedArtists]}`,
    );
    // Plays the song cache already knew come first (emptying the search box between searches drew home and
    // filled the cache), so only the members are fixed here; the Recents view below checks the order.
    const recentlyPlayed = sections.find((section) => section.title === 'Recently Played');
    assert.deepEqual([...recentlyPlayed.ids].sort(), [...playedIds].sort());
    const quick = await page.$$eval('#resultsGrid .recent-quick-card', (cards) =>
      cards.map((card) => card.dataset.type),
    );
    assert.deepEqual(quick.slice(0, 3), ['song', 'song', 'song']);

    await page.click('#navRecents');
    await page.waitForFunction(
      () => document.querySelectorAll('#resultsGrid .list-item').length === 3,
    );
    assert.equal(await page.textContent('#viewTitle'), 'Recents');
    const rows = await page.$$eval('#resultsGrid .list-item', (items) =>
      items.map((row) => [row.querySelector('.list-num').textContent, row.dataset.videoId]),
    );
    assert.deepEqual(
      rows,
      [...playedIds].reverse().map((id, i) => [String(i + 1), id]),
    );

    // Playing the last row keeps the rows where they are until the view is shown again.
    await page.click('#resultsGrid .list-item-wrap:nth-child(3) .list-title');
    await page.waitForFunction(
      (id) => document.querySelector('#resultsGrid .list-item.active')?.dataset.videoId === id,
      playedIds[0],
    );
    assert.deepEqual(
      await page.$$eval('#resultsGrid .list-item', (items) =>
        items.map((row) => row.dataset.videoId),
      ),
      [...playedIds].reverse(),
    );
    await page.click('#navHome');
    await page.click('#navRecents');
    await page.waitForFunction(
      (id) => document.querySelector('#resultsGrid .list-item')?.dataset.videoId === id,
      playedIds[0],
    );
    assert.deepEqual(errors, []);
  });

  test('a catalogue that fails recommendations shows the failure text, and Recents still works', async () => {
    const { page, errors } = await freshPlayer((p) =>
      p.route('**/api/recommendations**', (route) => route.fulfill({ status: 503, body: 'down' })),
    );
    await page.waitForFunction(
      (text) => document.querySelector('#resultsGrid .dim-message')?.textContent === text,
      FAILURE_TEXT,
    );
    const [song] = await playFirstResults(page, ['kestrel']);
    await openHome(page);
    await page.waitForFunction(() =>
      [...document.querySelectorAll('#resultsGrid .home-section-title')].some(
        (node) => node.textContent === 'Recently Played',
      ),
    );
    assert.equal(await page.textContent('#resultsGrid .dim-message'), FAILURE_TEXT);
    await page.click('#navRecents');
    await page.waitForFunction(
      (id) => document.querySelector('#resultsGrid .list-item')?.dataset.videoId === id,
      song.videoId,
    );
    assert.deepEqual(errors, []);
  });
});
